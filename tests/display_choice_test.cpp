// The display the window starts on: on a Wayland desktop with XWayland, the
// native way where the compositor draws title bars or scales X clients up,
// and the X display where it does neither or cannot be asked, unless the user
// has chosen; Qt's own choice elsewhere. And the question itself, against
// sockets that answer nothing.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "desktop/compositor_offer.h"
#include "launch/display_choice.h"
#include "tests/support/files.h"

namespace {

using platform::CompositorAnswer;
using platform::CompositorOffer;

struct Case {
    const char* what;
    platform::DisplaySetting setting;
    CompositorAnswer answer;
    const char* chosen;
    // Whether the compositor has to be consulted at all. Rows settled by the user's own choice, by
    // a missing X display or by an X11 session expect false, even though they carry an answer.
    bool asked;
};

TEST(DisplayChoice, ByWhatTheCompositorOffersUnlessTheUserChose) {
    // The compositor's answer: title bars, and X clients scaled up or not.
    constexpr CompositorAnswer Drawn{CompositorOffer::Decorations, false};
    constexpr CompositorAnswer NotDrawn{CompositorOffer::NoDecorations, false};
    constexpr CompositorAnswer Unknown{CompositorOffer::Unknown, false};
    constexpr CompositorAnswer DrawnScaled{CompositorOffer::Decorations, true};
    // Scaling turns the order round here: NotDrawn gives "xcb;wayland", while the same answer with
    // scaling gives "wayland;xcb".
    constexpr CompositorAnswer NotDrawnScaled{CompositorOffer::NoDecorations, true};
    // Without an answer on title bars the scaling flag changes nothing: this expects
    // "xcb;wayland", just as Unknown does.
    constexpr CompositorAnswer UnknownScaled{CompositorOffer::Unknown, true};
    // The strings in each setting are, in order, the QT_QPA_PLATFORM value, the Wayland display,
    // the session type and the X display; the program's arguments come last.
    const Case cases[] = {
        {"KDE or sway: the compositor draws title bars", {"", "wayland-0", "wayland", ":0", {}}, Drawn,
         "wayland;xcb", true},
        {"GNOME: the compositor draws none", {"", "wayland-0", "wayland", ":0", {}}, NotDrawn, "xcb;wayland", true},
        {"the compositor could not be asked", {"", "wayland-0", "wayland", ":0", {}}, Unknown, "xcb;wayland", true},
        {"GNOME, fractional: X clients scaled up", {"", "wayland-0", "wayland", ":0", {}}, NotDrawnScaled,
         "wayland;xcb", true},
        {"KDE, fractional", {"", "wayland-0", "wayland", ":0", {}}, DrawnScaled, "wayland;xcb", true},
        {"scaled, but no answer on title bars", {"", "wayland-0", "wayland", ":0", {}}, UnknownScaled, "xcb;wayland",
         true},
        {"a Wayland display without a session type", {"", "wayland-0", "", ":1", {}}, Drawn, "wayland;xcb", true},
        {"a Wayland session, its display by default", {"", "", "wayland", ":0", {}}, NotDrawn, "xcb;wayland", true},
        {"a file among the arguments", {"", "wayland-0", "wayland", ":0", {"/tmp/SETUP.EX_"}}, NotDrawn,
         "xcb;wayland", true},
        {"no XWayland", {"", "wayland-0", "wayland", "", {}}, Drawn, "", false},
        {"no XWayland, no title bars", {"", "wayland-0", "wayland", "", {}}, NotDrawn, "", false},
        {"an X11 session", {"", "", "x11", ":0", {}}, Drawn, "", false},
        {"no display at all", {"", "", "", "", {}}, Unknown, "", false},
        {"the user's QT_QPA_PLATFORM", {"xcb", "wayland-0", "wayland", ":0", {}}, Drawn, "", false},
        {"the user's QT_QPA_PLATFORM, GNOME fractional", {"xcb", "wayland-0", "wayland", ":0", {}}, NotDrawnScaled, "",
         false},
        {"the user's -platform", {"", "wayland-0", "wayland", ":0", {"-platform", "xcb"}}, Drawn, "", false},
        {"the user's --platform", {"", "wayland-0", "wayland", ":0", {"--platform", "wayland"}}, NotDrawn, "",
         false},
    };
    for (const Case& c : cases) {
        // A count rather than a flag, so that asking twice fails the row too.
        int asked = 0;
        // The lambda takes the place of the real question, so the table needs no compositor and
        // shows whether the question was put.
        const std::string chosen = platform::chosenPlatform(c.setting, [&] {
            ++asked;
            return c.answer;
        });
        // An empty string means that no choice is made and Qt is left to its own.
        EXPECT_EQ(chosen, c.chosen) << c.what;
        EXPECT_EQ(asked, c.asked ? 1 : 0) << c.what;
    }
}

// A listening Unix socket at `path` that accepts connections and never
// answers, as a compositor that hangs.
class SilentServer {
public:
    explicit SilentServer(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        // Zeroed first, because strncpy below copies at most one byte less than the array and may
        // add no terminator itself. The path has to fit in that space.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        // The chain stops at the first failure and leaves the result false, which the test reads
        // through listening(). No accept() is needed: the kernel completes connections and queues
        // them, so a client connects and then hears nothing.
        listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(fd_, 4) == 0;
    }
    // Closing ends the listening but leaves the socket's name in the file system.
    ~SilentServer() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same descriptor a second time.
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    bool listening() const { return listening_; }

private:
    int fd_;
    bool listening_ = false;
};

TEST(AskCompositor, NoAnswerIsUnknown) {
    const testsupport::ScratchDir scratch("display-choice");
    // Absolute names need no XDG_RUNTIME_DIR.
    const CompositorAnswer refused = platform::askCompositor((scratch.path() / "nobody-listens").string());
    // Nothing is bound at that path, so the connection fails at once.
    EXPECT_EQ(refused.decorations, CompositorOffer::Unknown) << "connection refused";
    EXPECT_FALSE(refused.scalesXClients) << "connection refused";
    const std::string hanging = (scratch.path() / "hangs").string();
    const SilentServer server(hanging);
    // Without a listening server the next call would only repeat the failed connection above and
    // pass without testing silence.
    ASSERT_TRUE(server.listening());
    // The server outlives this call, so the connection stays open without a reply and
    // askCompositor has to give up by itself.
    const CompositorAnswer silent = platform::askCompositor(hanging, 50);
    EXPECT_EQ(silent.decorations, CompositorOffer::Unknown) << "a compositor that never answers";
    EXPECT_FALSE(silent.scalesXClients) << "a compositor that never answers";
}

}  // namespace
