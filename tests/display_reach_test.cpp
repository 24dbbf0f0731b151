// Whether the window has a display to open on, decided before the toolkit
// starts: the platforms Qt would try, each tried as Qt's plugin would.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/window_start.h"
#include "desktop/display_reach.h"
#include "tests/support/files.h"

namespace {

using platform::DisplayEnvironment;

// Probes that answer from a list of displays that are up, and note what
// they were asked.
struct FakeDisplays {
    // Entries carry the kind as a prefix, such as "X :5" or "Wayland /run/user/7/wayland-1", so
    // one set serves both probes.
    std::set<std::string> up;
    std::vector<std::string> asked;
    // Both lambdas capture this, so the object must stay alive and in place for as long as the
    // probes are in use.
    platform::DisplayProbes probes() {
        return {[this](const std::string& name) {
                    // Noted before the answer is looked up, so a display that refuses is recorded
                    // too.
                    asked.push_back("X " + name);
                    return up.count("X " + name) > 0;
                },
                [this](const std::string& path) {
                    asked.push_back("Wayland " + path);
                    return up.count("Wayland " + path) > 0;
                }};
    }
};

// Runs unreachableDisplays on each row with fake probes and checks three things: whether a display
// was found, which displays were asked and in what order, and which ones are reported as
// unreachable.
TEST(DisplayReach, TriesWhatQtWouldTry) {
    struct Row {
        const char* condition;
        DisplayEnvironment environment;
        std::set<std::string> up;
        bool reachable;
        // The exact sequence of probes. A display that answers ends the search, so the ones after
        // it must not appear here.
        std::vector<std::string> asked;
        std::vector<std::string> tried;  // "X :0" for each display told as unreachable
    };
    DisplayEnvironment none;
    DisplayEnvironment x;
    x.x11Display = ":5";
    x.x11DisplaySet = true;
    DisplayEnvironment wayland;
    wayland.waylandDisplay = "wayland-1";
    wayland.waylandDisplaySet = true;
    wayland.runtimeDir = "/run/user/7";
    // With no platform chosen, the rows expect Wayland to be asked before X when both are set.
    DisplayEnvironment both = wayland;
    both.x11Display = ":5";
    both.x11DisplaySet = true;
    DisplayEnvironment chosenXFirst = both;
    chosenXFirst.qpaPlatform = "xcb;wayland";  // as the display choice leaves it
    // Neither display variable is set here, only the session type; the rows expect the socket name
    // to fall back to wayland-0.
    DisplayEnvironment session = none;
    session.sessionType = "wayland";
    session.runtimeDir = "/run/user/7";
    // Takes the environment by value, so the shared bases above stay unchanged from row to row. An
    // empty qpa leaves the platform as the base has it.
    const auto with = [](DisplayEnvironment e, std::vector<std::string> arguments, std::string qpa = {}) {
        e.toolkitArguments = std::move(arguments);
        if (!qpa.empty()) {
            e.qpaPlatform = qpa;
        }
        return e;
    };
    // Without a runtime folder a bare socket name gives no path: nothing is probed, yet the
    // display is still told as unreachable.
    DisplayEnvironment noRuntime = wayland;
    noRuntime.runtimeDir.clear();
    // The runtime folder is still set, but an absolute path must be probed as it stands, without
    // the folder in front.
    DisplayEnvironment absolute = wayland;
    absolute.waylandDisplay = "/tmp/wl.sock";
    DisplayEnvironment handedOver = wayland;
    handedOver.waylandSocket = "3";
    // For example, when X is chosen first and both refuse, the probes see ":5" and then the full
    // socket path, while the report gives the Wayland display by its short name, wayland-1.
    const Row rows[] = {
        {"no display at all", none, {}, false, {}, {"X "}},
        {"an X display that answers", x, {"X :5"}, true, {"X :5"}, {}},
        {"an X display that refuses", x, {}, false, {"X :5"}, {"X :5"}},
        {"-display names the X display", with(none, {"-display", ":9"}), {"X :9"}, true, {"X :9"}, {}},
        {"a Wayland display", wayland, {"Wayland /run/user/7/wayland-1"}, true, {"Wayland /run/user/7/wayland-1"}, {}},
        {"a Wayland display that refuses, no X", wayland, {}, false, {"Wayland /run/user/7/wayland-1"},
         {"Wayland wayland-1", "X "}},
        {"Wayland refuses, X answers", both, {"X :5"}, true, {"Wayland /run/user/7/wayland-1", "X :5"}, {}},
        {"X first as chosen, X answers", chosenXFirst, {"X :5"}, true, {"X :5"}, {}},
        {"X first as chosen, both refuse", chosenXFirst, {}, false, {"X :5", "Wayland /run/user/7/wayland-1"},
         {"X :5", "Wayland wayland-1"}},
        {"a Wayland session without WAYLAND_DISPLAY", session, {}, false, {"Wayland /run/user/7/wayland-0"},
         {"Wayland wayland-0", "X "}},
        {"no runtime folder for the socket", noRuntime, {}, false, {}, {"Wayland wayland-1", "X "}},
        {"an absolute socket path", absolute, {"Wayland /tmp/wl.sock"}, true, {"Wayland /tmp/wl.sock"}, {}},
        {"a connection handed over", handedOver, {}, true, {}, {}},
        {"offscreen by the environment", with(none, {}, "offscreen"), {}, true, {}, {}},
        {"offscreen by -platform", with(none, {"-platform", "offscreen"}), {}, true, {}, {}},
        {"minimal by --platform", with(none, {"--platform", "minimal"}), {}, true, {}, {}},
        {"vnc with its options", with(none, {}, "vnc:size=800x600"), {}, true, {}, {}},
        {"-platform over the environment", with(x, {"-platform", "xcb"}, "offscreen"), {}, false, {"X :5"},
         {"X :5"}},
        {"the environment's list, X refused then offscreen", with(x, {}, "xcb;offscreen"), {}, true, {"X :5"}, {}},
        {"xcb with its options", with(x, {}, "xcb:nograb"), {"X :5"}, true, {"X :5"}, {}},
        {"wayland-egl is Wayland", with(wayland, {}, "wayland-egl"), {}, false, {"Wayland /run/user/7/wayland-1"},
         {"Wayland wayland-1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.condition);
        // Made anew for each row, so the record of what was asked starts empty.
        FakeDisplays displays{row.up, {}};
        const auto tried = platform::unreachableDisplays(row.environment, displays.probes());
        // No value means that a display can be reached; a value holds the list of those that
        // failed.
        EXPECT_EQ(!tried.has_value(), row.reachable);
        EXPECT_EQ(displays.asked, row.asked);
        std::vector<std::string> told;
        // A reachable row has no list, so value_or gives an empty one and told stays empty.
        for (const platform::UnreachableDisplay& display : tried.value_or(std::vector<platform::UnreachableDisplay>{})) {
            // An empty name leaves a trailing space, which is why the rows write "X " for an X
            // display that was never named.
            told.push_back(display.kind + " " + display.name);
        }
        EXPECT_EQ(told, row.tried);
    }
}

// The wording follows the list: one unnamed X display means that nothing is set, and one named
// display is quoted.
TEST(DisplayReach, OneItalianLine) {
    EXPECT_EQ(startup::noDisplayText({{"X", ""}}),
              "impossibile aprire la finestra: nessuno schermo (né DISPLAY né WAYLAND_DISPLAY è impostata); "
              "senza schermo si espande con 'farvelo -x FILE'");
    EXPECT_EQ(startup::noDisplayText({{"X", ":99"}}),
              "impossibile aprire la finestra: lo schermo X ':99' non accetta la connessione; "
              "senza schermo si espande con 'farvelo -x FILE'");
    // The unnamed X entry is left out of the text when a named display comes before it.
    EXPECT_EQ(startup::noDisplayText({{"Wayland", "wayland-1"}, {"X", ""}}),
              "impossibile aprire la finestra: lo schermo Wayland 'wayland-1' non accetta la connessione; "
              "senza schermo si espande con 'farvelo -x FILE'");
    // Two named displays are joined by "né ... né" in the order given.
    EXPECT_EQ(startup::noDisplayText({{"X", ":5"}, {"Wayland", "wayland-1"}}),
              "impossibile aprire la finestra: né lo schermo X ':5' né lo schermo Wayland 'wayland-1' accetta la "
              "connessione; senza schermo si espande con 'farvelo -x FILE'");
}

// The real Wayland probe: a socket that listens answers; one bound with no
// listener, and a path with nothing at it, refuse.
TEST(DisplayReach, WaylandProbeConnectsToTheSocket) {
    testsupport::ScratchDir dir{"wayland-probe"};
    // Binds a socket file in the scratch folder and returns its descriptor, which the caller must
    // keep open while probing and then close.
    const auto bound = [&](const std::string& name, bool listening) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (dir / name).string();
        // The structure starts zeroed and the copy stops one byte short, so the path always ends
        // in a null.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        // EXPECT and not ASSERT, since ASSERT returns without a value and would not compile in a
        // lambda that returns int.
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        if (listening) {
            // The kernel completes a connection to a listening socket without an accept, so the
            // probe can succeed though this same thread never accepts.
            EXPECT_EQ(::listen(fd, 1), 0);
        }
        return fd;
    };
    const int listening = bound("up", true);
    // Its socket file exists but nobody listens, so a check for the file alone would wrongly pass;
    // connecting is refused.
    const int deaf = bound("deaf", false);
    const platform::DisplayProbes probes = platform::systemDisplayProbes();
    EXPECT_TRUE(probes.wayland((dir / "up").string()));
    EXPECT_FALSE(probes.wayland((dir / "deaf").string()));
    EXPECT_FALSE(probes.wayland((dir / "nothing").string()));
    EXPECT_FALSE(probes.wayland(std::string(200, 'x')));  // longer than a socket's path can be
    ::close(listening);
    ::close(deaf);
}

}  // namespace
