// Which display the window starts on, on a Wayland desktop.
//
// GNOME's compositor draws no title bars for native Wayland clients, so Qt
// draws its own (cut title, a maximise button, a frame unlike the desktop's),
// and no native Wayland client can place itself, so the centred start-up is
// lost. Through the desktop's XWayland the same window is framed and placed
// by the desktop's own window manager, exactly as on X11. So when both a
// Wayland and an X display are there and the user has chosen neither, the
// window starts on the X display.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The environment and arguments the choice is made from.
struct DisplaySetting {
    std::string qpaPlatform;     // QT_QPA_PLATFORM
    std::string waylandDisplay;  // WAYLAND_DISPLAY
    std::string sessionType;     // XDG_SESSION_TYPE
    std::string x11Display;      // DISPLAY
    std::vector<std::string> arguments;
};

// The platform list to give Qt, or empty to leave Qt's own choice: "xcb;wayland"
// (the X display, the native way if it cannot be reached) on a Wayland
// session with an X display, unless QT_QPA_PLATFORM or -platform says
// otherwise.
std::string chosenPlatform(const DisplaySetting& setting);

// Before the application object exists: applies chosenPlatform() to this
// process's environment and the program's arguments.
void chooseDisplay(int argc, char** argv);

}  // namespace platform
