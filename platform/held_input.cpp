#include "platform/held_input.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <ctime>
#include <vector>

#include "desktop/close_requests.h"
#include "platform/own_frame.h"

namespace platform {
namespace {

QPointer<QWidget>& closeControl() {
    static QPointer<QWidget> control;
    return control;
}

// How often keepAlive lets events through.
constexpr qint64 IntervalMs = 30;

// The coarse clock costs a few nanoseconds where the precise one costs tens,
// which counts for a loop that asks once per 1024-byte block; its few
// milliseconds of resolution are plenty for the interval.
qint64 coarseMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<qint64>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

bool isUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

bool isCloseControl(const QWidget* widget) {
    const QWidget* control = closeControl();
    return control && widget && (widget == control || control->isAncestorOf(widget));
}

// The keys that press a focused button: Space (on its release) and Enter,
// without modifiers.
bool pressesAButton(const QKeyEvent& key) {
    const bool pressing =
        key.key() == Qt::Key_Space || key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
    return pressing && (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// Whether an input event is the close control's: a click on it (seen by the
// window, or by the control itself), its access key, or a key that presses
// it while it has the focus. Any other key held while it has the focus (Tab,
// an arrow, a letter) waits like every other input.
bool closesTheWindow(QObject* receiver, QEvent* event) {
    if (event->type() == QEvent::Shortcut) {
        return isCloseControl(qobject_cast<QWidget*>(receiver));
    }
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        return isCloseControl(QApplication::focusWidget()) && pressesAButton(*static_cast<QKeyEvent*>(event));
    }
    if (auto* mouse = dynamic_cast<QMouseEvent*>(event)) {
        // Our own title bar stands for the window manager's: its close and
        // its move get through.
        const QWidget* target = receiver->isWindowType() ? QApplication::widgetAt(mouse->globalPosition().toPoint())
                                                         : qobject_cast<QWidget*>(receiver);
        return isCloseControl(target) || isOwnFrame(target);
    }
    return false;
}

// Input for a window that a modal box blocks: Qt would not deliver it.
bool blockedByModal(QObject* receiver) {
    if (auto* window = qobject_cast<QWindow*>(receiver)) {
        const QWindow* modal = QGuiApplication::modalWindow();
        return modal && modal != window && !modal->isAncestorOf(window);
    }
    if (auto* widget = qobject_cast<QWidget*>(receiver)) {
        const QWidget* modal = QApplication::activeModalWidget();
        return modal && widget->window() != modal && !modal->isAncestorOf(widget);
    }
    return false;
}

struct Held {
    QPointer<QObject> receiver;
    std::unique_ptr<QEvent> event;
};

void handOn(const std::vector<Held>& held) {
    for (const Held& h : held) {
        if (h.receiver && !blockedByModal(h.receiver)) {
            QCoreApplication::sendEvent(h.receiver, h.event.get());
        }
    }
}

}  // namespace

void setCloseControl(QWidget* control) { closeControl() = control; }

// Filters every event of the application while it lives.
class HeldInput::Keeper : public QObject {
public:
    Keeper() { qApp->installEventFilter(this); }
    ~Keeper() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (!isUserInput(event->type()) || closesTheWindow(receiver, event)) {
            return false;
        }
        held.push_back({receiver, std::unique_ptr<QEvent>(event->clone())});
        return true;
    }

    std::vector<Held> held;
    qint64 lastRun = -1;
};

HeldInput::HeldInput() : keeper_(std::make_unique<Keeper>()) {}

HeldInput::~HeldInput() {
    auto held = std::make_shared<std::vector<Held>>(std::move(keeper_->held));
    keeper_.reset();
    if (!held->empty()) {
        QTimer::singleShot(0, qApp, [held] { handOn(*held); });
    }
}

void HeldInput::keepAlive() {
    if (keeper_->lastRun >= 0 && coarseMilliseconds() - keeper_->lastRun < IntervalMs) {
        return;
    }
    if (displayLost()) {
        return;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    keeper_->lastRun = coarseMilliseconds();
}

void HeldInput::discard() { keeper_->held.clear(); }

}  // namespace platform
