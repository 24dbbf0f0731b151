#include "platform/screen.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QTranslator>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "desktop/frame_extents.h"
#include "platform/controls.h"
#include "platform/picturebox.h"

namespace platform {
namespace {

// The user's style, with two changes of ours. Dialog buttons carry no icons:
// the described boxes and dialogs have plain buttons. And the window's fixed
// controls (the text boxes, the status line, the bar's box) keep a frame of
// at most the classic sunken border's 2 px, with the text boxes' text inside
// it: their heights were drawn for that border and an 8-point font, and a
// style with a wider frame or padding (Adwaita's 3 px) cuts the descenders
// and the bar's percentage. Their look within the frame stays the style's.
class ProgramStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons) {
            return 0;
        }
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        const int own = QProxyStyle::pixelMetric(metric, option, widget);
        if (metric == PM_DefaultFrameWidth && isFixedControl(widget)) {
            return std::min(own, FixedFrameWidth);
        }
        return own;
    }

    void polish(QWidget* widget) override {
        QProxyStyle::polish(widget);
        // A style may also give text boxes margins of its own inside the
        // frame (Adwaita's 2 px up and down): across they stay.
        if (auto* box = qobject_cast<TextBox*>(widget)) {
            QMargins margins = box->textMargins();
            margins.setTop(0);
            margins.setBottom(0);
            box->setTextMargins(margins);
        }
    }
    using QProxyStyle::polish;

    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override {
        QRect own = QProxyStyle::subElementRect(element, option, widget);
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        if (element == SE_LineEditContents && frame && isFixedControl(widget)) {
            // The style's own margins across, the frame alone up and down.
            own.setTop(option->rect.top() + frame->lineWidth);
            own.setBottom(option->rect.bottom() - frame->lineWidth);
        }
        return own;
    }

private:
    static constexpr int FixedFrameWidth = 2;

    static bool isFixedControl(const QWidget* widget) {
        return qobject_cast<const TextBox*>(widget) || qobject_cast<const StatusLine*>(widget) ||
               qobject_cast<const PictureBox*>(widget);
    }
};

// The screen's available area in logical pixels (the primary screen's when
// the window has none yet).
QRect availableArea(const QWidget* window) {
    const QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// Places the window again once its frame is known, when that happens only
// after it is shown (a window manager that frames it on mapping, a frame
// unlike the one announced), and again when the window manager then changes
// the frame it drew. It gives up a while after the show, and at once when
// the window is no longer where it was placed: the user has moved it.
class PlaceWhenFramed : public QObject {
public:
    // `at` is where the outer frame was placed before the show, for the
    // frame `announced` (none: placed as if unframed).
    PlaceWhenFramed(QWidget& window, std::function<QPoint(const QSize&)> place, QPoint at, QMargins announced)
        : QObject(&window), window_(window), place_(std::move(place)), placedAt_(at), frame_(announced) {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
            // The first frame is known only when the show has reached the
            // platform; look again from the event loop.
            QTimer::singleShot(0, this, [this] { placeIfFramed(); });
            if (!givingUp_) {
                givingUp_ = true;
                watch_ = watchFrameExtents(window_, [this](const QMargins& frame) { reframed(frame); });
                QTimer::singleShot(GiveUpMs, this, [this] { deleteLater(); });
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
            placeIfFramed();
            break;
        default:
            break;
        }
        return false;
    }

private:
    static constexpr int GiveUpMs = 3000;

    // The first frame, as the toolkit knows it.
    void placeIfFramed() {
        if (framed_ || !window_.isVisible()) {
            return;
        }
        const QRect outer = window_.frameGeometry();
        if (outer == window_.geometry()) {
            return;
        }
        framed_ = true;
        const QRect client = window_.geometry();
        frame_ = QMargins(client.left() - outer.left(), client.top() - outer.top(),
                          outer.right() - client.right(), outer.bottom() - client.bottom());
        placedAt_ = wantedFor(outer.size());
        if (outer.topLeft() != placedAt_) {
            window_.move(placedAt_);
        }
    }

    // A frame that the window manager set anew; the toolkit's frame geometry
    // may still hold the earlier one, so the window's own place (its client
    // area) is what counts.
    void reframed(const QMargins& frame) {
        if (frame == frame_ || !window_.isVisible()) {
            return;
        }
        const QPoint client = window_.geometry().topLeft();
        const QPoint corner(frame.left(), frame.top());
        // A window manager may keep the client where it was or the frame's
        // corner; anywhere else the window has been moved.
        if (client - QPoint(frame_.left(), frame_.top()) != placedAt_ && client - corner != placedAt_) {
            deleteLater();
            return;
        }
        frame_ = frame;
        framed_ = true;
        const QPoint wanted = wantedFor(window_.size().grownBy(frame));
        if (client != wanted + corner) {
            window_.setGeometry(QRect(wanted + corner, window_.size()));
        }
        placedAt_ = wanted;
    }

    QPoint wantedFor(const QSize& outer) const { return availableArea(&window_).topLeft() + place_(outer); }

    QWidget& window_;
    std::function<QPoint(const QSize&)> place_;
    // Where the outer frame was last placed, and the frame it was placed for.
    QPoint placedAt_;
    QMargins frame_;
    std::unique_ptr<QObject> watch_;
    bool givingUp_ = false;
    bool framed_ = false;
};

// Undoes a maximise (or full screen) of a fixed-size window: the title bar
// that Qt draws itself on a Wayland desktop offers one whatever the window's
// flags, and a compositor may maximise a window whose least and greatest
// sizes are equal anyway (GNOME's moves it to the corner and drops its frame).
class KeepFixedUnmaximised : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::WindowStateChange) {
            return false;
        }
        auto* window = qobject_cast<QWidget*>(watched);
        static constexpr Qt::WindowStates Grown = Qt::WindowMaximized | Qt::WindowFullScreen;
        if (window && window->isWindow() && (window->windowState() & Grown) &&
            window->minimumSize() == window->maximumSize()) {
            // After the change has been handled: asked back from inside its
            // own notification, the toolkit would take it for the same state.
            QMetaObject::invokeMethod(
                window, [window] { window->setWindowState(window->windowState() & ~Grown); },
                Qt::QueuedConnection);
        }
        return false;
    }
};

}  // namespace

void keepFixedWindowsUnmaximised(QCoreApplication& app) { app.installEventFilter(new KeepFixedUnmaximised(&app)); }

void prepareDisplay() {
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) {
        qputenv("QT_XCB_NO_MITSHM", "1");
    }
}

int px(double twips) { return static_cast<int>(std::lround(twips / TwipsPerPixel)); }

QRect twipsRect(int left, int top, int width, int height) {
    return QRect(px(left), px(top), px(width), px(height));
}

double twips(int pixels) { return static_cast<double>(pixels) * TwipsPerPixel; }

std::string AppPath() { return QCoreApplication::applicationDirPath().toStdString(); }

void useStyle(const QString& name) {
    QApplication::setStyle(new ProgramStyle(name.isEmpty() ? QApplication::style()->name() : name));
}

bool setUpToolkit(QApplication& app) {
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    useStyle({});
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        keepFixedWindowsUnmaximised(app);
    }
    auto* translation = new QTranslator(&app);
    if (!translation->load(QStringLiteral("qtbase_it"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translation;
        return false;
    }
    return QCoreApplication::installTranslator(translation);
}

int ScreenWidth() { return static_cast<int>(twips(availableArea(nullptr).width())); }

int ScreenHeight() { return static_cast<int>(twips(availableArea(nullptr).height())); }

void askFrameAhead(QWidget& window) { askFrameExtentsAhead(window); }

void placeFramed(QWidget& window, std::function<QPoint(const QSize& outer)> place) {
    const std::optional<QMargins> frame = askFrameExtents(window);
    const QMargins margins = frame.value_or(QMargins());
    const QPoint at = availableArea(&window).topLeft() + place(window.size().grownBy(margins));
    if (frame) {
        // The native window exists, unmapped: its client area goes where the
        // frame to come will hold it.
        window.setGeometry(QRect(at + QPoint(margins.left(), margins.top()), window.size()));
    } else {
        window.move(at);
    }
    new PlaceWhenFramed(window, std::move(place), at, margins);
}

}  // namespace platform
