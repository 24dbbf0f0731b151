#include "desktop/frame_extents.h"

#include <xcb/xcb.h>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform {
namespace {

// How long the window manager has to answer, and how often to look.
constexpr int AnswerWaitMs = 500;
constexpr int LookEveryMs = 2;

// _NET_FRAME_EXTENTS holds four CARDINALs: left, right, top, bottom.
constexpr std::uint32_t FrameExtentsCount = 4;

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

Reply<xcb_get_property_reply_t> property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name,
                                         xcb_atom_t type, std::uint32_t count) {
    return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, name, type, 0, count), nullptr));
}

// The window that a running EWMH window manager names on the root and on
// itself; none when no window manager runs (a stale name on the root left by
// one that has gone does not count).
bool windowManagerRuns(xcb_connection_t* connection, xcb_window_t root) {
    const xcb_atom_t check = atomNamed(connection, "_NET_SUPPORTING_WM_CHECK");
    const auto onRoot = property(connection, root, check, XCB_ATOM_WINDOW, 1);
    if (!onRoot || onRoot->format != 32 || xcb_get_property_value_length(onRoot.get()) < 4) {
        return false;
    }
    const xcb_window_t named = *static_cast<const xcb_window_t*>(xcb_get_property_value(onRoot.get()));
    const auto onItself = property(connection, named, check, XCB_ATOM_WINDOW, 1);
    return onItself && onItself->format == 32 && xcb_get_property_value_length(onItself.get()) >= 4 &&
           *static_cast<const xcb_window_t*>(xcb_get_property_value(onItself.get())) == named;
}

bool supports(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t wanted) {
    const xcb_atom_t supported = atomNamed(connection, "_NET_SUPPORTED");
    const auto list = property(connection, root, supported, XCB_ATOM_ATOM, 4096);
    if (!list || list->format != 32) {
        return false;
    }
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(list.get()));
    const int count = xcb_get_property_value_length(list.get()) / 4;
    return std::find(atoms, atoms + count, wanted) != atoms + count;
}

}  // namespace

std::optional<QMargins> askFrameExtents(QWidget& window) {
    // Other platforms (offscreen among them) may offer the X11 interface
    // without a connection to a server.
    auto* x11 = QGuiApplication::platformName() == QLatin1String("xcb")
                    ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                    : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || !window.isWindow()) {
        return std::nullopt;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen) {
        return std::nullopt;
    }
    const xcb_window_t root = screen->root;
    const xcb_atom_t request = atomNamed(connection, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = atomNamed(connection, "_NET_FRAME_EXTENTS");
    if (!windowManagerRuns(connection, root) || !supports(connection, root, request)) {
        return std::nullopt;
    }

    const auto id = static_cast<xcb_window_t>(window.winId());
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);

    const qreal scale = window.windowHandle() ? window.windowHandle()->devicePixelRatio() : 1.0;
    auto logical = [scale](std::uint32_t pixels) { return static_cast<int>(std::lround(pixels / scale)); };
    QElapsedTimer waited;
    waited.start();
    do {
        const auto answer = property(connection, id, extents, XCB_ATOM_CARDINAL, FrameExtentsCount);
        if (answer && answer->format == 32 &&
            xcb_get_property_value_length(answer.get()) == static_cast<int>(FrameExtentsCount * 4)) {
            const auto* widths = static_cast<const std::uint32_t*>(xcb_get_property_value(answer.get()));
            return QMargins(logical(widths[0]), logical(widths[2]), logical(widths[1]), logical(widths[3]));
        }
        QThread::msleep(LookEveryMs);
    } while (waited.elapsed() < AnswerWaitMs);
    return std::nullopt;
}

}  // namespace platform
