#include "platform/own_frame.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <array>
#include <vector>

namespace platform {
namespace {

// The marker of the widgets a frame is made of (see isOwnFrame).
constexpr const char* FramePart = "farvelo-own-frame";
// The marker of a window already framed.
constexpr const char* Framed = "farvelo-framed";

constexpr int BorderWidth = 1;
constexpr int ButtonSize = 24;
constexpr int ButtonGap = 4;
constexpr int SideMargin = 6;
constexpr int IconSize = 16;

// One of the bar's buttons: a round hover mark and a glyph, no focus (the
// window's tab order is its controls'), named for screen readers.
class FrameButton : public QAbstractButton {
public:
    enum class Kind { Minimise, Close };

    FrameButton(Kind kind, QWidget& bar) : QAbstractButton(&bar), kind_(kind) {
        setProperty(FramePart, true);
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(ButtonSize, ButtonSize);
        setAccessibleName(kind == Kind::Close ? QStringLiteral("Chiudi") : QStringLiteral("Riduci a icona"));
        setToolTip(accessibleName());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || isDown()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette().color(QPalette::Button).darker(isDown() ? 130 : 112));
            painter.drawEllipse(QRectF(rect()));
        }
        const bool active = window()->isActiveWindow();
        painter.setPen(QPen(palette().color(active ? QPalette::Active : QPalette::Inactive, QPalette::WindowText), 1.5,
                            Qt::SolidLine, Qt::RoundCap));
        const QRectF glyph = QRectF(rect()).adjusted(8, 8, -8, -8);
        if (kind_ == Kind::Close) {
            painter.drawLine(glyph.topLeft(), glyph.bottomRight());
            painter.drawLine(glyph.topRight(), glyph.bottomLeft());
        } else {
            painter.drawLine(QPointF(glyph.left(), glyph.bottom()), glyph.bottomRight());
        }
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    Kind kind_;
};

// The bar across the top: the icon, the title in the middle, then the
// buttons at the right end. Pressed elsewhere, it moves the window as the
// compositor moves it.
class TitleBar : public QWidget {
public:
    explicit TitleBar(QWidget& window) : QWidget(&window) {
        setObjectName(QStringLiteral("farvelo-title-bar"));
        setProperty(FramePart, true);
        setAttribute(Qt::WA_OpaquePaintEvent);
        QFont bold = QApplication::font();
        bold.setBold(true);
        setFont(bold);
        // Close always; minimise for a main window that has one; never
        // maximise: the window's size is its own.
        const Qt::WindowFlags flags = window.windowFlags();
        const bool customised = flags & Qt::CustomizeWindowHint;
        if (window.windowType() == Qt::Window && (!customised || (flags & Qt::WindowMinimizeButtonHint))) {
            auto* minimise = new FrameButton(FrameButton::Kind::Minimise, *this);
            connect(minimise, &QAbstractButton::clicked, &window, &QWidget::showMinimized);
            buttons_.push_back(minimise);
        }
        auto* close = new FrameButton(FrameButton::Kind::Close, *this);
        connect(close, &QAbstractButton::clicked, &window, &QWidget::close);
        buttons_.push_back(close);
        refresh();
    }

    int barHeight() const { return std::max(30, fontMetrics().height() + 14); }

    // The title as drawn, and where: centred on the bar where it fits
    // between the icon and the buttons, moved aside or cut short where not.
    struct Title {
        QString text;
        QRect place;
    };
    Title title() const {
        const int left = SideMargin + (window()->windowIcon().isNull() ? 0 : IconSize + SideMargin);
        const int right = buttons_.front()->x() - SideMargin;
        const QFontMetrics metrics = fontMetrics();
        const QString text = metrics.elidedText(window()->windowTitle(), Qt::ElideRight, std::max(0, right - left));
        const int textWidth = metrics.horizontalAdvance(text);
        const int x = std::clamp((width() - textWidth) / 2, left, std::max(left, right - textWidth));
        return {text, QRect(x, 0, textWidth, height())};
    }

    // What the bar shows is kept as a property too, for whoever asks
    // without a picture.
    void refresh() {
        setProperty("shownTitle", title().text);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QPalette& colours = palette();
        const bool active = window()->isActiveWindow();
        const QColor ground = colours.color(QPalette::Window);
        painter.fillRect(rect(), active ? ground.darker(108) : ground);
        painter.setPen(colours.color(QPalette::Mid));
        painter.drawLine(0, height() - 1, width(), height() - 1);

        const QIcon icon = window()->windowIcon();
        if (!icon.isNull()) {
            icon.paint(&painter, QRect(SideMargin, (height() - IconSize) / 2, IconSize, IconSize), Qt::AlignCenter,
                       active ? QIcon::Normal : QIcon::Disabled);
        }
        const Title shown = title();
        painter.setPen(colours.color(active ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        painter.drawText(shown.place, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown.text);
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            if (QWindow* handle = window()->windowHandle()) {
                handle->startSystemMove();
            }
        }
    }

    // A double click grows nothing.
    void mouseDoubleClickEvent(QMouseEvent*) override {}

    void resizeEvent(QResizeEvent*) override {
        int right = width() - SideMargin;
        for (auto at = buttons_.rbegin(); at != buttons_.rend(); ++at) {
            right -= ButtonSize;
            (*at)->move(right, (height() - ButtonSize) / 2);
            right -= ButtonGap;
        }
        refresh();
    }

private:
    std::vector<FrameButton*> buttons_;
};

// Keeps the bar and the border along the window's edges, and the bar up to
// date with the window's title, icon and activation.
class Frame : public QObject {
public:
    explicit Frame(QWidget& window) : QObject(&window), window_(window), bar_(new TitleBar(window)) {
        for (QWidget*& edge : edges_) {
            edge = new QWidget(&window);
            edge->setProperty(FramePart, true);
            edge->setAutoFillBackground(true);
            edge->setBackgroundRole(QPalette::Mid);
        }
        window.installEventFilter(this);
    }

    QMargins margins() const {
        return QMargins(BorderWidth, BorderWidth + bar_->barHeight(), BorderWidth, BorderWidth);
    }

    void show() {
        place();
        bar_->show();
        bar_->raise();
        for (QWidget* edge : edges_) {
            edge->show();
            edge->raise();
        }
    }

    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Resize:
            place();
            break;
        case QEvent::WindowTitleChange:
        case QEvent::WindowIconChange:
            bar_->refresh();
            break;
        case QEvent::ActivationChange:
            bar_->update();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void place() {
        const int w = window_.width();
        const int h = window_.height();
        bar_->setGeometry(BorderWidth, BorderWidth, w - 2 * BorderWidth, bar_->barHeight());
        edges_[0]->setGeometry(0, 0, w, BorderWidth);
        edges_[1]->setGeometry(0, h - BorderWidth, w, BorderWidth);
        edges_[2]->setGeometry(0, 0, BorderWidth, h);
        edges_[3]->setGeometry(w - BorderWidth, 0, BorderWidth, h);
    }

    QWidget& window_;
    TitleBar* bar_;
    std::array<QWidget*, 4> edges_{};
};

bool framesOfItsOwn(const QWidget& window) {
    switch (window.windowType()) {
    case Qt::Window:
    case Qt::Dialog:
        return !(window.windowFlags() & (Qt::FramelessWindowHint | Qt::BypassWindowManagerHint));
    default:
        return false;
    }
}

// Frames every window the moment it is shown, before the compositor sees it.
class FrameEveryWindow : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow()) {
                frameOurselves(*widget);
            }
        }
        return false;
    }
};

}  // namespace

bool isOwnFrame(const QWidget* widget) { return widget && widget->property(FramePart).toBool(); }

void frameOurselves(QWidget& window) {
    if (window.property(Framed).toBool() || !framesOfItsOwn(window)) {
        return;
    }
    window.setProperty(Framed, true);
    // Told to the toolkit without making the native window again: the
    // compositor has not seen the window yet.
    window.overrideWindowFlags(window.windowFlags() | Qt::FramelessWindowHint);
    if (QWindow* handle = window.windowHandle()) {
        handle->setFlags(handle->flags() | Qt::FramelessWindowHint);
    }
    auto* frame = new Frame(window);
    const QMargins margins = frame->margins();
    if (window.layout()) {
        window.setContentsMargins(window.contentsMargins() + margins);
    } else {
        // Controls placed by position move down and in by the frame.
        for (QObject* child : window.children()) {
            auto* control = qobject_cast<QWidget*>(child);
            if (control && !control->isWindow() && !isOwnFrame(control)) {
                control->move(control->pos() + QPoint(margins.left(), margins.top()));
            }
        }
    }
    const QSize grown = window.size().grownBy(margins);
    if (window.minimumSize() == window.maximumSize()) {
        window.setFixedSize(grown);
    } else {
        window.resize(grown);
    }
    frame->show();
}

void frameWindowsOurselves(QApplication& app) { app.installEventFilter(new FrameEveryWindow(&app)); }

void frameWindowsWhereNoneAreDrawn(QApplication& app, std::optional<CompositorOffer> known) {
    // A connection handed over as WAYLAND_SOCKET is the toolkit's alone: the
    // compositor cannot be asked, and the toolkit's bars stay.
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ||
        qEnvironmentVariableIsSet("WAYLAND_SOCKET") || qEnvironmentVariableIsSet("QT_WAYLAND_DISABLE_WINDOWDECORATION")) {
        return;
    }
    if (!known) {
        known = askCompositor(qEnvironmentVariable("WAYLAND_DISPLAY").toStdString()).decorations;
    }
    if (*known == CompositorOffer::NoDecorations) {
        frameWindowsOurselves(app);
    }
}

}  // namespace platform
