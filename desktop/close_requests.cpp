/*
 * Turns termination signals, window manager closes that a modal widget blocks and a broken X
 * connection into a close of one registered window. The signal handler writes a byte to a socket
 * pair, whose notifier asks for the close from the event loop; the native event filter asks for it
 * in the same queued way. displayLost() is polled by its callers and closes the window directly.
 * All three share one guarded pointer, and setup needs an existing QApplication.
 */
#include "desktop/close_requests.h"

#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// The QPointer turns null when the window is destroyed, so a late request does nothing.
QPointer<QWidget>& target() {
    static QPointer<QWidget> window;
    return window;
}

void closeTarget() {
    if (QWidget* window = target()) {
        QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
    }
}

// A signal handler may only write to a descriptor: the byte wakes the event
// loop through the other end of the pair. It leaves errno as it found it, so
// that the code it interrupted, between a failed call and its report, still
// reports its own cause.
int signalPair[2] = {-1, -1};

void onSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    // When the buffer is full the byte is lost without harm, as unread bytes already wake the
    // loop.
    [[maybe_unused]] const ssize_t ignored = ::write(signalPair[0], &byte, 1);
    errno = savedErrno;
}

void forwardSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPair) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signalPair[1], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char bytes[16];
        // Empties the socket, so that several signals give one close; being non-blocking, the read
        // fails rather than waits once nothing is left.
        while (::read(signalPair[1], bytes, sizeof bytes) > 0) {
        }
        closeTarget();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        ::sigaction(signal, &action, nullptr);
    }
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// Sees the window manager's WM_DELETE_WINDOW message for the window before Qt
// drops it for a window that a modal box blocks.
class BlockedCloseFilter : public QAbstractNativeEventFilter {
public:
    explicit BlockedCloseFilter(xcb_connection_t* connection)
        : protocols_(internAtom(connection, "WM_PROTOCOLS")),
          deleteWindow_(internAtom(connection, "WM_DELETE_WINDOW")) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks an event sent by another client: 0xA1 masked gives 0x21, the client
        // message's 33.
        if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) {
            return false;
        }
        const auto* client = static_cast<const xcb_client_message_event_t*>(message);
        const QWidget* window = target();
        // Without a modal widget Qt delivers the close itself, and asking here would close twice.
        if (client->format == 32 && client->type == protocols_ && client->data.data32[0] == deleteWindow_ &&
            window && window->internalWinId() == client->window && QApplication::activeModalWidget()) {
            closeTarget();
        }
        return false;
    }

private:
    xcb_atom_t protocols_;
    xcb_atom_t deleteWindow_;
};

void forwardBlockedCloses() {
    const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) {
        return;
    }
    static BlockedCloseFilter filter(x11->connection());
    qApp->installNativeEventFilter(&filter);
}

}  // namespace

bool displayLost() {
    // Looked up once: a first call before the application exists would leave this null and every
    // later answer false.
    static xcb_connection_t* const connection = [] {
        const auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        return x11 ? x11->connection() : nullptr;
    }();
    static bool lost = false;
    if (lost || !connection || xcb_connection_has_error(connection) == 0) {
        return lost;
    }
    // Set before close(), so that a call made from the close handling returns true without closing
    // again.
    lost = true;
    if (QWidget* window = target()) {
        window->close();
    }
    return true;
}

void forwardCloseRequests(QWidget* window) {
    static bool forwarding = false;
    target() = window;
    // A second call replaces the window but installs nothing again.
    if (!forwarding) {
        forwarding = true;
        forwardSignals();
        forwardBlockedCloses();
    }
}

}  // namespace platform
