// What a Wayland compositor offers its clients, asked over the Wayland
// protocol before the toolkit starts: whether it draws their title bars, and
// whether it shows X clients scaled up.
#pragma once

#include <string>

namespace platform {

// What the Wayland compositor answered about title bars.
enum class CompositorOffer {
    Decorations,    // it draws its clients' title bars (zxdg_decoration_manager_v1)
    NoDecorations,  // it does not
    Unknown,        // it could not be asked: no connection, no answer in time
};

// The compositor's whole answer.
struct CompositorAnswer {
    CompositorOffer decorations = CompositorOffer::Unknown;
    bool scalesXClients = false;  // some output in logical pixels at a scale above 1: X clients drawn at 1x, scaled up
};

// Asks the compositor of Wayland display `name` (empty: the default,
// "wayland-0") what it offers, waiting at most `waitMs` in all: its globals
// in one round trip, then its outputs' sizes in device pixels (their current
// modes) and in logical ones (xdg-output) in a second. An output whose
// logical size is smaller than its mode is scaled by the compositor, which
// then draws X clients at 1x and scales them up; without the xdg-output
// manager, or without that second answer in time, that is taken as not so.
CompositorAnswer askCompositor(const std::string& name, int waitMs = 500);

}  // namespace platform
