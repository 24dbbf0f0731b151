#include "desktop/frame_extents.h"

#include <xcb/xcb.h>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QObject>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

namespace platform {
namespace {

// How long the window manager has to answer, and how often to look.
constexpr int AnswerWaitMs = 500;
constexpr unsigned long LookEveryUs = 500;

// _NET_FRAME_EXTENTS holds four CARDINALs: left, right, top, bottom.
constexpr std::uint32_t FrameExtentsCount = 4;

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// The names the question uses.
struct Atoms {
    xcb_atom_t check;      // _NET_SUPPORTING_WM_CHECK
    xcb_atom_t supported;  // _NET_SUPPORTED
    xcb_atom_t request;    // _NET_REQUEST_FRAME_EXTENTS
    xcb_atom_t extents;    // _NET_FRAME_EXTENTS
};

// All of them in one round trip to the server: the requests go out
// together, then the replies are read.
std::optional<Atoms> internAtoms(xcb_connection_t* connection) {
    static constexpr std::array<const char*, 4> Names = {"_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED",
                                                         "_NET_REQUEST_FRAME_EXTENTS", "_NET_FRAME_EXTENTS"};
    std::array<xcb_intern_atom_cookie_t, Names.size()> cookies{};
    for (std::size_t i = 0; i < Names.size(); ++i) {
        cookies[i] =
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(Names[i])), Names[i]);
    }
    std::array<xcb_atom_t, Names.size()> atoms{};
    bool complete = true;
    for (std::size_t i = 0; i < Names.size(); ++i) {
        const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookies[i], nullptr));
        atoms[i] = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        complete = complete && atoms[i] != XCB_ATOM_NONE;
    }
    if (!complete) {
        return std::nullopt;
    }
    return Atoms{atoms[0], atoms[1], atoms[2], atoms[3]};
}

xcb_get_property_cookie_t askProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name,
                                      xcb_atom_t type, std::uint32_t count) {
    return xcb_get_property(connection, 0, window, name, type, 0, count);
}

Reply<xcb_get_property_reply_t> property(xcb_connection_t* connection, xcb_get_property_cookie_t cookie) {
    return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(connection, cookie, nullptr));
}

// The window that a property of 32-bit WINDOW values names first; none when
// it holds none.
std::optional<xcb_window_t> namedWindow(const Reply<xcb_get_property_reply_t>& value) {
    if (!value || value->format != 32 || xcb_get_property_value_length(value.get()) < 4) {
        return std::nullopt;
    }
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(value.get()));
}

// Whether a running EWMH window manager takes the request: the window it
// names on the root names itself too (a stale name on the root left by one
// that has gone does not count), and the root lists the request among those
// it supports. The root's two properties come in one round trip.
bool windowManagerAnswers(xcb_connection_t* connection, xcb_window_t root, const Atoms& atoms) {
    const auto checkCookie = askProperty(connection, root, atoms.check, XCB_ATOM_WINDOW, 1);
    const auto listCookie = askProperty(connection, root, atoms.supported, XCB_ATOM_ATOM, 4096);
    const auto onRoot = property(connection, checkCookie);
    const auto list = property(connection, listCookie);
    const std::optional<xcb_window_t> named = namedWindow(onRoot);
    if (!named || !list || list->format != 32) {
        return false;
    }
    const auto* supported = static_cast<const xcb_atom_t*>(xcb_get_property_value(list.get()));
    const int count = xcb_get_property_value_length(list.get()) / 4;
    if (std::find(supported, supported + count, atoms.request) == supported + count) {
        return false;
    }
    return namedWindow(property(connection, askProperty(connection, *named, atoms.check, XCB_ATOM_WINDOW, 1))) ==
           named;
}

// A window's frame on a connection: asked for, whose answer has still to be
// read, or watched.
struct Question {
    xcb_connection_t* connection;
    xcb_window_t window;
    xcb_atom_t extents;
};

// The toolkit's connection to the X server; none on other platforms
// (offscreen among them, which may offer the X11 interface without a
// connection to a server).
xcb_connection_t* x11Connection() {
    auto* x11 = QGuiApplication::platformName() == QLatin1String("xcb")
                    ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                    : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Sends the request for `window`; none when there is nobody to ask.
std::optional<Question> ask(QWidget& window) {
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window.isWindow()) {
        return std::nullopt;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen) {
        return std::nullopt;
    }
    const std::optional<Atoms> atoms = internAtoms(connection);
    if (!atoms || !windowManagerAnswers(connection, screen->root, *atoms)) {
        return std::nullopt;
    }

    const auto id = static_cast<xcb_window_t>(window.winId());
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = atoms->request;
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
    return Question{connection, id, atoms->extents};
}

// The frame's widths set on the window now, in its logical pixels; none
// while none are set.
std::optional<QMargins> extentsNow(const Question& question, const QWidget& window) {
    const auto value =
        property(question.connection, askProperty(question.connection, question.window, question.extents,
                                                  XCB_ATOM_CARDINAL, FrameExtentsCount));
    if (!value || value->format != 32 ||
        xcb_get_property_value_length(value.get()) != static_cast<int>(FrameExtentsCount * 4)) {
        return std::nullopt;
    }
    const qreal scale = window.windowHandle() ? window.windowHandle()->devicePixelRatio() : 1.0;
    auto logical = [scale](std::uint32_t pixels) { return static_cast<int>(std::lround(pixels / scale)); };
    const auto* widths = static_cast<const std::uint32_t*>(xcb_get_property_value(value.get()));
    return QMargins(logical(widths[0]), logical(widths[2]), logical(widths[1]), logical(widths[3]));
}

// The answer once the window manager has set it, looked for until a short
// wait has passed.
std::optional<QMargins> answer(const Question& question, const QWidget& window) {
    QElapsedTimer waited;
    waited.start();
    do {
        if (std::optional<QMargins> widths = extentsNow(question, window)) {
            return widths;
        }
        QThread::usleep(LookEveryUs);
    } while (waited.elapsed() < AnswerWaitMs);
    return std::nullopt;
}

// Tells of each new frame set on a window: the X server reports a change of
// the window's property to every client that listens for its changes, the
// toolkit among them, whose events pass through here first.
class ExtentsWatch : public QObject, public QAbstractNativeEventFilter {
public:
    ExtentsWatch(QWidget& window, Question question, std::function<void(const QMargins&)> changed)
        : window_(window), question_(question), changed_(std::move(changed)) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~ExtentsWatch() override {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            app->removeNativeEventFilter(this);
        }
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & ~SentEventBit) != XCB_PROPERTY_NOTIFY) {
            return false;
        }
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notify->window == question_.window && notify->atom == question_.extents &&
            notify->state == XCB_PROPERTY_NEW_VALUE) {
            // Read once the toolkit has handled the event too, and with the
            // latest value when several changes come at once.
            QMetaObject::invokeMethod(
                this, [this] { report(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    // The top bit of an event's type says that a client sent it.
    static constexpr std::uint8_t SentEventBit = 0x80;

    void report() {
        if (const std::optional<QMargins> widths = extentsNow(question_, window_)) {
            changed_(*widths);
        }
    }

    const QWidget& window_;
    Question question_;
    std::function<void(const QMargins&)> changed_;
};

// A question asked ahead, kept on its window until its answer is read; none
// when there was nobody to ask.
class AskedAhead : public QObject {
public:
    AskedAhead(QWidget& window, std::optional<Question> question)
        : QObject(&window), question_(std::move(question)) {}
    const std::optional<Question>& question() const { return question_; }

private:
    std::optional<Question> question_;
};

AskedAhead* askedAhead(const QWidget& window) {
    for (QObject* child : window.children()) {
        if (auto* asked = dynamic_cast<AskedAhead*>(child)) {
            return asked;
        }
    }
    return nullptr;
}

}  // namespace

void askFrameExtentsAhead(QWidget& window) {
    if (!askedAhead(window)) {
        new AskedAhead(window, ask(window));
    }
}

std::optional<QMargins> askFrameExtents(QWidget& window) {
    std::optional<Question> question;
    if (const std::unique_ptr<AskedAhead> asked{askedAhead(window)}) {
        question = asked->question();
    } else {
        question = ask(window);
    }
    return question ? answer(*question, window) : std::nullopt;
}

std::unique_ptr<QObject> watchFrameExtents(QWidget& window, std::function<void(const QMargins&)> changed) {
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window.isWindow()) {
        return nullptr;
    }
    const std::optional<Atoms> atoms = internAtoms(connection);
    if (!atoms) {
        return nullptr;
    }
    const Question watched{connection, static_cast<xcb_window_t>(window.winId()), atoms->extents};
    return std::make_unique<ExtentsWatch>(window, watched, std::move(changed));
}

}  // namespace platform
