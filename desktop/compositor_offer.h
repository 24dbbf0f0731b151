// What a Wayland compositor offers its clients, asked over the Wayland
// protocol before the toolkit starts: whether it draws their title bars.
#pragma once

#include <string>

namespace platform {

// What the Wayland compositor answered about title bars.
enum class CompositorOffer {
    Decorations,    // it draws its clients' title bars (zxdg_decoration_manager_v1)
    NoDecorations,  // it does not
    Unknown,        // it could not be asked: no connection, no answer in time
};

// Asks the compositor of Wayland display `name` (empty: the default,
// "wayland-0") what it offers: its globals, in one round trip, waiting at
// most `waitMs` for the answer.
CompositorOffer askCompositor(const std::string& name, int waitMs = 500);

}  // namespace platform
