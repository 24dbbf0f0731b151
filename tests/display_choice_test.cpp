// The display the window starts on: the X display of a Wayland desktop
// (its XWayland) unless the user has chosen, and Qt's own choice elsewhere.
#include <gtest/gtest.h>

#include "platform/display_choice.h"

namespace {

struct Case {
    const char* what;
    platform::DisplaySetting setting;
    const char* chosen;
};

TEST(DisplayChoice, XWaylandOnAWaylandDesktopUnlessTheUserChose) {
    const Case cases[] = {
        {"GNOME or KDE on Wayland", {"", "wayland-0", "wayland", ":0", {}}, "xcb;wayland"},
        {"a Wayland display without a session type", {"", "wayland-0", "", ":1", {}}, "xcb;wayland"},
        {"a Wayland session, its display by default", {"", "", "wayland", ":0", {}}, "xcb;wayland"},
        {"a file among the arguments", {"", "wayland-0", "wayland", ":0", {"/tmp/SETUP.EX_"}}, "xcb;wayland"},
        {"no XWayland", {"", "wayland-0", "wayland", "", {}}, ""},
        {"an X11 session", {"", "", "x11", ":0", {}}, ""},
        {"no display at all", {"", "", "", "", {}}, ""},
        {"the user's QT_QPA_PLATFORM", {"wayland", "wayland-0", "wayland", ":0", {}}, ""},
        {"the user's -platform", {"", "wayland-0", "wayland", ":0", {"-platform", "wayland"}}, ""},
        {"the user's --platform", {"", "wayland-0", "wayland", ":0", {"--platform", "wayland"}}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::chosenPlatform(c.setting), c.chosen) << c.what;
    }
}

}  // namespace
