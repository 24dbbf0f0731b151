// Which display the window starts on, on a Wayland desktop.
//
// A compositor that draws the title bars of its Wayland clients itself (it
// offers the xdg decoration manager: KDE's kwin, sway and the other wlroots
// ones) frames the native window as its own, with the whole title and no
// maximise for a fixed window, and shows it sharp at any scale; through
// XWayland the same window is scaled up and blurred there. GNOME's compositor
// draws no title bars for native clients, and no native client can place
// itself; there the desktop's XWayland frames, centres and titles the window
// exactly as on X11, sharp as long as the compositor lays its outputs out in
// device pixels (integer scales, as GNOME has them by default). Laid out in
// logical pixels at a scale above 1 (GNOME's fractional scaling), it draws
// every X client at 1x and scales it up, blurred; there the native window,
// sharp, with a title bar of the program's own, is the better one. So when
// both a Wayland and an X display are there and the user has chosen neither,
// the compositor is asked, once, before the toolkit starts; when it cannot
// be asked, the window starts on the X display.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/compositor_offer.h"

namespace platform {

// The environment and arguments the choice is made from.
struct DisplaySetting {
    std::string qpaPlatform;     // QT_QPA_PLATFORM
    std::string waylandDisplay;  // WAYLAND_DISPLAY
    std::string sessionType;     // XDG_SESSION_TYPE
    std::string x11Display;      // DISPLAY
    std::vector<std::string> arguments;
};

// The platform list to give Qt, or empty to leave Qt's own choice, unless
// QT_QPA_PLATFORM or -platform says otherwise: on a Wayland session with an X
// display, "wayland;xcb" (native, the X display if the compositor cannot be
// reached) where the compositor draws title bars, or draws none but scales X
// clients up; else "xcb;wayland" (the X display, the native way if it cannot
// be reached). `ask` is called only on such a session, at most once.
std::string chosenPlatform(const DisplaySetting& setting, const std::function<CompositorAnswer()>& ask);

// Before the application object exists: applies chosenPlatform() to this
// process's environment and the program's arguments. Gives the compositor's
// answer when it was asked, so that nothing asks it again.
std::optional<CompositorAnswer> chooseDisplay(int argc, char** argv);

}  // namespace platform
