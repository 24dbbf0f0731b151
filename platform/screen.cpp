#include "platform/screen.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QProxyStyle>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <QWidget>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>

#include "platform/frame_extents.h"

namespace platform {
namespace {

// The style the user has, with dialog buttons that carry no icons: the
// described boxes and dialogs have plain buttons.
class PlainDialogButtons : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons) {
            return 0;
        }
        return QProxyStyle::styleHint(hint, option, widget, returned);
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
// unlike the one announced). It acts once, and gives up after a while when
// no frame ever appears (no window manager).
class PlaceWhenFramed : public QObject {
public:
    PlaceWhenFramed(QWidget& window, std::function<QPoint(const QSize&)> place)
        : QObject(&window), window_(window), place_(std::move(place)) {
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

    void placeIfFramed() {
        if (done_ || !window_.isVisible()) {
            return;
        }
        const QRect outer = window_.frameGeometry();
        if (outer == window_.geometry()) {
            return;
        }
        done_ = true;
        const QPoint wanted = availableArea(&window_).topLeft() + place_(outer.size());
        if (outer.topLeft() != wanted) {
            window_.move(wanted);
        }
        deleteLater();
    }

    QWidget& window_;
    std::function<QPoint(const QSize&)> place_;
    bool givingUp_ = false;
    bool done_ = false;
};

}  // namespace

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

bool setUpToolkit(QApplication& app) {
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    QApplication::setStyle(new PlainDialogButtons(QApplication::style()->name()));
    auto* translation = new QTranslator(&app);
    if (!translation->load(QStringLiteral("qtbase_it"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translation;
        return false;
    }
    return QCoreApplication::installTranslator(translation);
}

int ScreenWidth() { return static_cast<int>(twips(availableArea(nullptr).width())); }

int ScreenHeight() { return static_cast<int>(twips(availableArea(nullptr).height())); }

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
    new PlaceWhenFramed(window, std::move(place));
}

}  // namespace platform
