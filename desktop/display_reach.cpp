/*
 * Works out which Qt platforms would be tried and probes each in turn until one can open. The
 * input is a DisplayEnvironment snapshot and a pair of probe functions, so the decision in
 * unreachableDisplays reads no process state and opens no connection itself.
 * currentDisplayEnvironment and systemDisplayProbes supply the real snapshot and probes. The first
 * platform that answers, or that is neither X nor Wayland, ends the search with nullopt; otherwise
 * the failures come back in the order tried.
 */
#include "desktop/display_reach.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace platform {

namespace {

// The value of the last `option` among the toolkit's arguments (Qt takes
// each with one dash or two), empty when it is not there.
std::string lastValueOf(const std::vector<std::string>& arguments, std::string_view option) {
    std::string value;
    // The bound leaves out the last argument, since an option there has no value after it.
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        if (argument.starts_with("--")) {
            argument.remove_prefix(1);
        }
        if (argument == option) {
            // Stepping over the value keeps it from being read as an option itself. A later
            // occurrence replaces an earlier one, even with an empty value.
            value = arguments[++i];
        }
    }
    return value;
}

// The platforms Qt tries, in its order, by their names without arguments
// ("xcb" of "xcb:option").
std::vector<std::string> platformsToTry(const DisplayEnvironment& environment) {
    std::string list = lastValueOf(environment.toolkitArguments, "-platform");
    if (list.empty()) {
        list = environment.qpaPlatform;
    }
    if (list.empty()) {
        const bool wayland = environment.waylandDisplaySet || environment.sessionType == "wayland";
        list = wayland ? "wayland;xcb" : "xcb";
    }
    std::vector<std::string> names;
    std::size_t from = 0;
    // With "wayland;xcb", `from` goes 0, 8, 12 and the loop ends past size 11. The last entry has
    // no ';', so the min turns npos into the list's end. Empty entries are dropped below.
    while (from <= list.size()) {
        const std::size_t to = std::min(list.find(';', from), list.size());
        const std::string entry = list.substr(from, to - from);
        const std::string name = entry.substr(0, entry.find(':'));
        if (!name.empty()) {
            names.push_back(name);
        }
        from = to + 1;
    }
    return names;
}

// The Wayland socket's path as the Wayland client library finds it:
// WAYLAND_DISPLAY, "wayland-0" when it is unset, in XDG_RUNTIME_DIR unless
// it is a path itself.
std::string waylandSocketPath(const DisplayEnvironment& environment, const std::string& name) {
    if (name.starts_with('/')) {
        return name;
    }
    // An empty result means there is no path to try; the caller then counts the display as
    // unreachable without probing.
    return environment.runtimeDir.empty() ? std::string() : environment.runtimeDir + "/" + name;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

std::optional<std::vector<UnreachableDisplay>> unreachableDisplays(const DisplayEnvironment& environment,
                                                                   const DisplayProbes& probes) {
    std::vector<UnreachableDisplay> tried;
    for (const std::string& platform : platformsToTry(environment)) {
        if (platform == "xcb") {
            std::string display = lastValueOf(environment.toolkitArguments, "-display");
            if (display.empty()) {
                display = environment.x11Display;
            }
            // With no name from the option or DISPLAY, nothing is probed and the failure is
            // recorded with an empty name.
            if (!display.empty() && probes.x11(display)) {
                return std::nullopt;
            }
            tried.push_back({"X", display});
        } else if (platform.starts_with("wayland")) {
            if (!environment.waylandSocket.empty()) {
                return std::nullopt;  // a connection already made, handed over
            }
            const std::string name = environment.waylandDisplay.empty() ? "wayland-0" : environment.waylandDisplay;
            const std::string path = waylandSocketPath(environment, name);
            if (!path.empty() && probes.wayland(path)) {
                return std::nullopt;
            }
            tried.push_back({"Wayland", name});
        } else {
            // This holds even after earlier failures: "xcb;offscreen" with no X server gives
            // nullopt.
            return std::nullopt;  // needs no display, or one Qt alone knows
        }
    }
    // A list such as ";" yields no platforms; nullopt keeps a returned list from ever being empty.
    if (tried.empty()) {
        return std::nullopt;
    }
    return tried;
}

DisplayEnvironment currentDisplayEnvironment(const std::vector<std::string>& toolkitArguments) {
    DisplayEnvironment e;
    e.qpaPlatform = environment("QT_QPA_PLATFORM");
    e.waylandDisplay = environment("WAYLAND_DISPLAY");
    e.waylandSocket = environment("WAYLAND_SOCKET");
    e.runtimeDir = environment("XDG_RUNTIME_DIR");
    e.sessionType = environment("XDG_SESSION_TYPE");
    e.x11Display = environment("DISPLAY");
    // The strings above read the same for unset and empty, so the flags are taken from getenv
    // directly. platformsToTry needs the difference: an empty but set WAYLAND_DISPLAY still puts
    // Wayland first.
    e.x11DisplaySet = std::getenv("DISPLAY") != nullptr;
    e.waylandDisplaySet = std::getenv("WAYLAND_DISPLAY") != nullptr;
    e.toolkitArguments = toolkitArguments;
    return e;
}

DisplayProbes systemDisplayProbes() {
    DisplayProbes probes;
    probes.x11 = [](const std::string& name) {
        xcb_connection_t* connection = xcb_connect(name.c_str(), nullptr);
        // xcb_connect returns a connection object even on failure, so the error is asked for
        // separately and the object is released either way.
        const bool connected = xcb_connection_has_error(connection) == 0;
        xcb_disconnect(connection);
        return connected;
    };
    probes.wayland = [](const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // A path that exactly fills sun_path is refused too, because the copy below also needs
        // room for the terminating NUL.
        if (path.size() >= sizeof address.sun_path) {
            return false;
        }
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return false;
        }
        const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    };
    return probes;
}

}  // namespace platform
