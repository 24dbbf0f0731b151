// Whether the window has a display to open on, asked before the toolkit
// starts: Qt ends the program with an abort (a core dump's status) when no
// platform it tries can connect, so the program looks first and says so in
// its own words.
//
// The platforms Qt would try are worked out as Qt does: -platform, else
// QT_QPA_PLATFORM (as the display choice has left it), else Wayland on a
// Wayland session or with WAYLAND_DISPLAY, and X with DISPLAY, X when there
// is neither. An X display counts when it takes a connection, a Wayland one
// when its socket does; any other platform (offscreen, minimal, vnc, ...)
// needs no display and is left to Qt.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The environment and the toolkit's own arguments the answer is made from.
struct DisplayEnvironment {
    std::string qpaPlatform;     // QT_QPA_PLATFORM
    std::string waylandDisplay;  // WAYLAND_DISPLAY
    std::string waylandSocket;   // WAYLAND_SOCKET (a descriptor handed over)
    std::string runtimeDir;      // XDG_RUNTIME_DIR
    std::string sessionType;     // XDG_SESSION_TYPE
    std::string x11Display;      // DISPLAY
    std::vector<std::string> toolkitArguments;  // -platform NAME, -display NAME, ...
    bool x11DisplaySet = false;      // DISPLAY is set, even empty
    bool waylandDisplaySet = false;  // WAYLAND_DISPLAY is set, even empty
};

// How a display is tried: an X display by its name, a Wayland socket by
// its path; true when it takes the connection.
struct DisplayProbes {
    std::function<bool(const std::string& name)> x11;
    std::function<bool(const std::string& socketPath)> wayland;
};

// A display that was tried and did not answer.
struct UnreachableDisplay {
    std::string kind;  // "X" or "Wayland"
    std::string name;  // ":0", "wayland-0"; empty for X when no display is named at all
};

// Nothing when the window can open (or its platform needs no display);
// otherwise the displays tried, in Qt's order, none of which answered.
std::optional<std::vector<UnreachableDisplay>> unreachableDisplays(const DisplayEnvironment& environment,
                                                                   const DisplayProbes& probes);

// This process's environment, with the toolkit's options given.
DisplayEnvironment currentDisplayEnvironment(const std::vector<std::string>& toolkitArguments);

// The real probes: a connection to the X server (libxcb), a connect() on
// the Wayland socket; each closed again at once.
DisplayProbes systemDisplayProbes();

}  // namespace platform
