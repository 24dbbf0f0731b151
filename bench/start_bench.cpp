// Time to the window: from starting the program to its window being mapped
// on the X server, against a bare Qt 6 window of the same size (bare_window,
// beside this program), each a fresh process.
//
// The X server is the one DISPLAY names, else a private Xvfb with openbox
// (as the window benchmarks'). Both programs are watched the same way: this
// program listens on the root window for windows being mapped and takes the
// first one that holds a window of the started process (_NET_WM_PID); the
// time runs from just before the process is spawned to that notification.
// Then the process is ended and the machine left idle (its host takes freed
// memory back after about 2 s). The two alternate within each round, the
// order turning every round, after one untimed start of each. Prints the
// medians, their spread and the ratio.
//
// Usage: start_bench [--rounds N] [--idle SECONDS] [--verbose] [--also PROGRAM]...
//        (default: 9 rounds, 2.5 s; --also times other programs in the same
//        rounds, for trials)
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/processes.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

using Clock = std::chrono::steady_clock;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> reply(T* value) {
    return Reply<T>(value, &std::free);
}

// A connection of our own to the X server that hears of every window mapped
// on the root.
class MapWatch {
public:
    explicit MapWatch(const std::string& display) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection_)) {
            die("cannot connect to the X server " + display);
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        const char name[] = "_NET_WM_PID";
        auto atom = reply(xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr));
        if (!atom) {
            die("cannot look up _NET_WM_PID");
        }
        pidAtom_ = atom->atom;
    }
    ~MapWatch() { xcb_disconnect(connection_); }
    MapWatch(const MapWatch&) = delete;
    MapWatch& operator=(const MapWatch&) = delete;

    // Forgets the notifications so far.
    void drain() {
        roundTrip();
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            std::free(event);
        }
    }

    // Waits for a window of process `pid` to be mapped on the root (directly
    // or inside a window manager's frame); the moment of its notification,
    // or nothing after `timeout` or when `gone` says the process ended.
    template <typename Gone>
    std::optional<Clock::time_point> waitForMap(pid_t pid, std::chrono::seconds timeout, Gone gone) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const Clock::time_point at = Clock::now();
                const bool mapped = (event->response_type & 0x7F) == XCB_MAP_NOTIFY;
                const xcb_window_t window =
                    mapped ? reinterpret_cast<xcb_map_notify_event_t*>(event)->window : 0;
                std::free(event);
                if (mapped && holdsWindowOf(window, pid, 3)) {
                    return at;
                }
            }
            if (xcb_connection_has_error(connection_)) {
                die("the connection to the X server broke");
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || gone()) {
                return std::nullopt;
            }
            pollfd p{xcb_get_file_descriptor(connection_), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 100)));
        }
    }

private:
    // Everything the server had to say before now has arrived.
    void roundTrip() {
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    bool holdsWindowOf(xcb_window_t window, pid_t pid, int depth) {
        auto property = reply(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1),
            nullptr));
        if (property && xcb_get_property_value_length(property.get()) == 4 &&
            *static_cast<const std::uint32_t*>(xcb_get_property_value(property.get())) ==
                static_cast<std::uint32_t>(pid)) {
            return true;
        }
        if (depth == 0) {
            return false;
        }
        auto tree = reply(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
        if (!tree) {
            return false;
        }
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            if (holdsWindowOf(children[i], pid, depth - 1)) {
                return true;
            }
        }
        return false;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t pidAtom_ = 0;
};

struct Program {
    std::string name;
    std::string path;
    std::vector<double> seconds;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One start of the program to its window on the screen, in seconds; the
// process is ended afterwards.
double timeToWindow(MapWatch& watch, const Program& program) {
    watch.drain();
    const Clock::time_point start = Clock::now();
    Child child({program.path}, {"QT_QPA_PLATFORM=xcb"});
    const pid_t pid = child.pid();
    bool ended = false;
    const auto gone = [&] {
        ended = ended || ::waitpid(pid, nullptr, WNOHANG) == pid;
        return ended;
    };
    const std::optional<Clock::time_point> mapped = watch.waitForMap(pid, std::chrono::seconds(30), gone);
    if (!mapped) {
        die(program.name + (ended ? " ended before its window was mapped" : ": no window within 30 s"));
    }
    ::kill(pid, SIGTERM);
    child.wait();
    return std::chrono::duration<double>(*mapped - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 9;
    double idle = 2.5;
    bool verbose = false;
    std::vector<std::string> also;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--idle" && i + 1 < argc) {
            idle = std::max(0.0, std::atof(argv[++i]));
        } else if (arg == "--verbose") {
            verbose = true;
        } else if (arg == "--also" && i + 1 < argc) {
            also.emplace_back(argv[++i]);
        } else {
            die("usage: start_bench [--rounds N] [--idle SECONDS] [--verbose] [--also PROGRAM]...");
        }
    }
    const fs::path here = fs::canonical("/proc/self/exe").parent_path();
    std::vector<Program> programs = {
        {"farvelo", (here.parent_path() / "farvelo").string(), {}},
        {"bare Qt window", (here / "bare_window").string(), {}},
    };
    for (const std::string& path : also) {
        programs.push_back({fs::path(path).filename().string(), fs::absolute(path).string(), {}});
    }
    for (const Program& program : programs) {
        if (!fs::exists(program.path)) {
            die(program.path + " is missing: build it first");
        }
    }

    const XServer display;
    MapWatch watch(display.name());
    const auto rest = [&] { std::this_thread::sleep_for(std::chrono::duration<double>(idle)); };
    for (const Program& program : programs) {
        timeToWindow(watch, program);
        rest();
    }
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < programs.size(); ++k) {
            Program& program = programs[(k + static_cast<std::size_t>(round)) % programs.size()];
            const double seconds = timeToWindow(watch, program);
            program.seconds.push_back(seconds);
            if (verbose) {
                std::fprintf(stderr, "round %d %s %.1f ms\n", round + 1, program.name.c_str(), seconds * 1e3);
            }
            rest();
        }
    }

    std::printf("time from the start of the process to its window mapped; %s\n",
                display.description().c_str());
    std::printf("%d rounds, alternating, %.1f s idle before each start; medians (min-max)\n\n", rounds, idle);
    for (const Program& program : programs) {
        const auto [low, high] = std::minmax_element(program.seconds.begin(), program.seconds.end());
        std::printf("  %-16s %6.1f ms (%.1f-%.1f)\n", program.name.c_str(), median(program.seconds) * 1e3,
                    *low * 1e3, *high * 1e3);
    }
    std::printf("  farvelo / bare: %.2f\n", median(programs[0].seconds) / median(programs[1].seconds));
    return 0;
}
