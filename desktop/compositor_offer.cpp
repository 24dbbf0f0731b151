#include "desktop/compositor_offer.h"

#include <poll.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdint>
#include <cstring>

namespace platform {
namespace {

// The global through which a compositor offers to draw its clients' title
// bars (the xdg-decoration protocol).
constexpr const char* DecorationManager = "zxdg_decoration_manager_v1";

// What the registry has announced, and whether the round trip has ended:
// the compositor announces every global before it answers a sync.
struct Answer {
    bool decorations = false;
    bool synced = false;
};

void announced(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
    if (std::strcmp(interface, DecorationManager) == 0) {
        static_cast<Answer*>(data)->decorations = true;
    }
}
void withdrawn(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener RegistryListener{announced, withdrawn};

void done(void* data, wl_callback*, std::uint32_t) { static_cast<Answer*>(data)->synced = true; }
const wl_callback_listener SyncListener{done};

// Reads and handles the compositor's events until the sync is answered or
// `waitMs` have passed; false on a timeout or a broken connection.
bool waitForSync(wl_display* display, const Answer& answer, int waitMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    while (!answer.synced) {
        if (wl_display_prepare_read(display) != 0) {
            // Events already read wait to be handled first.
            if (wl_display_dispatch_pending(display) < 0) {
                return false;
            }
            continue;
        }
        if (wl_display_flush(display) < 0) {
            wl_display_cancel_read(display);
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd connection{wl_display_get_fd(display), POLLIN, 0};
        if (left <= 0 || ::poll(&connection, 1, static_cast<int>(left)) <= 0) {
            wl_display_cancel_read(display);
            return false;
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

CompositorOffer askCompositor(const std::string& name, int waitMs) {
    wl_display* display = wl_display_connect(name.empty() ? nullptr : name.c_str());
    if (!display) {
        return CompositorOffer::Unknown;
    }
    Answer answer;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &RegistryListener, &answer);
    wl_callback* sync = wl_display_sync(display);
    wl_callback_add_listener(sync, &SyncListener, &answer);
    const bool answered = waitForSync(display, answer, waitMs);
    wl_callback_destroy(sync);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!answered) {
        return CompositorOffer::Unknown;
    }
    return answer.decorations ? CompositorOffer::Decorations : CompositorOffer::NoDecorations;
}

}  // namespace platform
