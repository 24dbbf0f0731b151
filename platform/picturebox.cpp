#include "platform/picturebox.h"

#include <QBackingStore>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimerEvent>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/screen.h"

namespace platform {
namespace raster {
namespace {

constexpr QRgb Opaque = 0xFF000000u;
constexpr QRgb ColourBits = 0x00FFFFFFu;

// Far beyond any image, yet safe to convert to int: shapes that reach past
// the image (a bar over 100 %) are clipped, not wrapped.
constexpr double PixelLimit = 1 << 24;

}  // namespace

QRgb fromBgr(std::uint32_t bgr) {
    return qRgb(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                static_cast<int>((bgr >> 16) & 0xFF));
}

std::uint32_t toBgr(QRgb rgb) {
    return static_cast<std::uint32_t>(qRed(rgb)) | static_cast<std::uint32_t>(qGreen(rgb)) << 8 |
           static_cast<std::uint32_t>(qBlue(rgb)) << 16;
}

int pixelOf(double twips) {
    const double pixels = std::floor(twips / TwipsPerPixel + 0.5);
    if (std::isnan(pixels)) {
        return 0;
    }
    return static_cast<int>(std::clamp(pixels, -PixelLimit, PixelLimit));
}

QRect coveredPixels(double x1, double y1, double x2, double y2) {
    const int left = pixelOf(std::min(x1, x2));
    const int right = pixelOf(std::max(x1, x2));
    const int top = pixelOf(std::min(y1, y2));
    const int bottom = pixelOf(std::max(y1, y2));
    return QRect(QPoint(left, top), QSize(right - left, bottom - top));
}

void fillRect(QImage& image, const QRect& area, QRgb pen, DrawModeConstants mode) {
    const QRect clipped = area.intersected(image.rect());
    if (clipped.isEmpty()) {
        return;
    }
    const QRgb penBits = pen & ColourBits;
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            if (mode == vbNotXorPen) {
                row[x] = (~(row[x] ^ penBits) & ColourBits) | Opaque;
            } else {
                row[x] = penBits | Opaque;
            }
        }
    }
}

void drawText(QImage& image, const QPoint& topLeft, const QString& text, const QFont& font, QRgb colour) {
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(QColor::fromRgb(colour | Opaque));
    painter.drawText(QPoint(topLeft.x(), topLeft.y() + painter.fontMetrics().ascent()), text);
}

}  // namespace raster

namespace {

// Texts are measured on an image, the kind of device they are drawn on, so
// that measuring and drawing resolve the font alike.
const QImage& measuringDevice() {
    static const QImage device(1, 1, QImage::Format_RGB32);
    return device;
}

// The smallest rectangle that holds every pixel in which two images of the
// same size and format differ; empty when they show the same picture. Byte
// for byte, line by line: much faster than QImage's own comparison, which
// masks every pixel.
QRect differingArea(const QImage& a, const QImage& b) {
    if (a.constBits() == b.constBits()) {
        return {};
    }
    const int width = a.width();
    const auto lineBytes = static_cast<std::size_t>(width) * sizeof(QRgb);
    int left = width;
    int right = -1;
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < a.height(); ++y) {
        const auto* lineA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lineB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        if (std::memcmp(lineA, lineB, lineBytes) == 0) {
            continue;
        }
        if (top < 0) {
            top = y;
        }
        bottom = y;
        int x = 0;
        while (x < left && lineA[x] == lineB[x]) {
            ++x;
        }
        left = std::min(left, x);
        x = width - 1;
        while (x > right && lineA[x] == lineB[x]) {
            --x;
        }
        right = std::max(right, x);
    }
    if (top < 0) {
        return {};
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Steps drawn since the last erase that the box keeps as a recipe; a longer
// making is drawn as it comes and its pixels compared instead.
constexpr std::size_t MaxRecordedSteps = 16;

// Text widths kept per font: enough for every percentage the bar shows.
constexpr std::size_t MaxKeptWidths = 256;

// The refresh period where the screen tells none, or an unlikely one.
constexpr double DefaultRefreshRate = 60;
constexpr double LowestRefreshRate = 20;
constexpr double HighestRefreshRate = 1000;

std::chrono::nanoseconds periodOf(double rate) {
    if (!(rate >= LowestRefreshRate && rate <= HighestRefreshRate)) {
        rate = DefaultRefreshRate;
    }
    return std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / rate));
}

// Whole milliseconds, rounded up, for a timer that must not fire early.
int millisecondsUntil(std::chrono::nanoseconds span) {
    if (span <= std::chrono::nanoseconds::zero()) {
        return 0;
    }
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(span).count();
    return static_cast<int>(std::min<std::int64_t>(milliseconds, std::numeric_limits<int>::max()));
}

}  // namespace

bool PictureBox::Step::operator==(const Step& other) const {
    if (isText() != other.isText() || pen != other.pen) {
        return false;
    }
    if (isText()) {
        return topLeft == other.topLeft && words == other.words && *font == *other.font;
    }
    return area == other.area && mode == other.mode;
}

// The drawing area on the screen. It paints every one of its pixels from
// the image, so the toolkit paints nothing under it: a refresh of the bar
// costs the copy of the image alone, not the border and the frames around it.
class PictureBox::Surface : public QWidget {
public:
    explicit Surface(PictureBox& box) : QWidget(&box), box_(box) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        const QRect changed = box_.changedArea();
        box_.makePixels();
        QPainter painter(this);
        painter.drawImage(QPoint(0, 0), box_.image_);
        if (!toTheScreen()) {
            return;
        }
        // The screen shows the whole image once the paint has covered every
        // pixel in which it differs from what the screen showed; otherwise
        // it shows the painted part of it over the earlier picture.
        if ((QRegion(changed) - event->region()).isEmpty()) {
            box_.shown_ = box_.image_;
            box_.shownRecipe_ = box_.recipe_;
        } else if (box_.shown_.size() == box_.image_.size()) {
            QPainter screen(&box_.shown_);
            screen.setCompositionMode(QPainter::CompositionMode_Source);
            screen.setClipRegion(event->region());
            screen.drawImage(QPoint(0, 0), box_.image_);
            box_.shownRecipe_.reset();
        }
        box_.change_.reset();
    }

private:
    // Whether this paint goes to the window's backing store, the way to the
    // screen, rather than into a picture of the widget (grab, render).
    bool toTheScreen() const {
        QBackingStore* store = window()->backingStore();
        return store != nullptr && redirected(nullptr) == store->paintDevice();
    }

    PictureBox& box_;
};

PictureBox::PictureBox(QWidget* parent) : QFrame(parent), surface_(new Surface(*this)) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    fitDrawingArea();
}

QWidget* PictureBox::drawingArea() const { return surface_; }

const QImage& PictureBox::image() const {
    makePixels();
    return image_;
}

void PictureBox::setForeColor(std::uint32_t bgr) { foreColor_ = bgr & raster::ColourBits; }

void PictureBox::setBackColor(std::uint32_t bgr) {
    backColor_ = bgr & raster::ColourBits;
    // The erase: a recipe of no steps, its storage kept for the next ones.
    if (recipe_) {
        recipe_->background = raster::fromBgr(backColor_);
        recipe_->steps.clear();
    } else {
        recipe_ = Recipe{raster::fromBgr(backColor_), {}};
        recipe_->steps.reserve(MaxRecordedSteps);
    }
    stale_ = true;
    changed();
}

void PictureBox::setDrawMode(DrawModeConstants mode) { drawMode_ = mode; }

void PictureBox::setCurrentX(double twips) { currentX_ = twips; }

void PictureBox::setCurrentY(double twips) { currentY_ = twips; }

void PictureBox::FillRect(double x1, double y1, double x2, double y2, std::uint32_t bgr) {
    draw(Step{raster::coveredPixels(x1, y1, x2, y2), raster::fromBgr(bgr), drawMode_, {}, {}, std::nullopt});
}

void PictureBox::Print(const std::string& text) {
    const QString shown = QString::fromStdString(text);
    draw(Step{{},
              raster::fromBgr(foreColor_),
              drawMode_,
              QPoint(raster::pixelOf(currentX_), raster::pixelOf(currentY_)),
              shown,
              font()});
    currentX_ = 0;
    currentY_ += TextHeight(text);
    emit printed(shown);
}

void PictureBox::draw(Step step) {
    if (recipe_ && recipe_->steps.size() < MaxRecordedSteps) {
        recipe_->steps.push_back(std::move(step));
        stale_ = true;
    } else {
        makePixels();
        recipe_.reset();
        apply(step);
    }
    changed();
}

void PictureBox::apply(const Step& step) const {
    if (step.isText()) {
        raster::drawText(image_, step.topLeft, step.words, *step.font, step.pen);
    } else {
        raster::fillRect(image_, step.area, step.pen, step.mode);
    }
}

void PictureBox::makePixels() const {
    if (!stale_) {
        return;
    }
    stale_ = false;
    // The picture on the screen was made the same way: its pixels are these.
    if (shownRecipe_ && *recipe_ == *shownRecipe_ && shown_.size() == image_.size()) {
        image_ = shown_;
        return;
    }
    image_.fill(recipe_->background);
    for (const Step& step : recipe_->steps) {
        apply(step);
    }
}

QRect PictureBox::changedArea() const {
    if (!change_) {
        change_ = findChange();
    }
    return *change_;
}

QRect PictureBox::findChange() const {
    // Two pictures made alike are alike. Made differently, they almost
    // always differ, yet their pixels tell where.
    if (recipe_ && shownRecipe_ && shown_.size() == image_.size() && *recipe_ == *shownRecipe_) {
        return {};
    }
    makePixels();
    if (shown_.size() != image_.size() || shown_.format() != image_.format()) {
        return image_.rect();
    }
    return differingArea(image_, shown_);
}

void PictureBox::checkMeasuringFont() const {
    if (!(measuredFont_ == font())) {
        widths_.clear();
        lineHeight_.reset();
        measuredFont_ = font();
    }
}

double PictureBox::TextWidth(const std::string& text) const {
    checkMeasuringFont();
    if (const auto kept = widths_.find(text); kept != widths_.end()) {
        return kept->second;
    }
    if (widths_.size() >= MaxKeptWidths) {
        widths_.clear();
    }
    const QFontMetrics metrics(font(), &measuringDevice());
    return widths_.emplace(text, twips(metrics.horizontalAdvance(QString::fromStdString(text))))
        .first->second;
}

double PictureBox::TextHeight(const std::string&) const {
    checkMeasuringFont();
    if (!lineHeight_) {
        const QFontMetrics metrics(font(), &measuringDevice());
        lineHeight_ = twips(metrics.height());
    }
    return *lineHeight_;
}

double PictureBox::Width() const { return twips(width()); }

double PictureBox::Height() const { return twips(height()); }

std::chrono::nanoseconds PictureBox::refreshInterval() const {
    if (interval_) {
        return *interval_;
    }
    const QScreen* shownOn = screen();
    return periodOf(shownOn != nullptr ? shownOn->refreshRate() : DefaultRefreshRate);
}

void PictureBox::setRefreshInterval(std::chrono::nanoseconds interval) {
    interval_ = std::max(interval, std::chrono::nanoseconds::zero());
    period_ = *interval_;
    if (tick_.isActive()) {
        startTicking();
    }
}

void PictureBox::Refresh() {
    // Nothing drawn since the last put, or drawn too soon after it: the
    // tick puts it at the end of the period.
    if (!unshown_ || !due(Clock::now())) {
        return;
    }
    put();
}

bool PictureBox::due(Clock::time_point now) const { return !lastPut_ || now - *lastPut_ >= period_; }

void PictureBox::put() {
    unshown_ = false;
    // Only what changed goes to the screen: between two values of the bar,
    // its edge and the digits.
    if (const QRect changed = changedArea(); !changed.isEmpty()) {
        lastPut_ = Clock::now();
        surface_->repaint(changed);
    }
}

void PictureBox::changed() {
    change_.reset();
    unshown_ = true;
    drawnSinceTick_ = true;
    if (!tick_.isActive()) {
        startTicking();
    }
}

void PictureBox::startTicking() {
    period_ = refreshInterval();
    // After a drawing, the first tick comes once the event loop runs when a
    // period has passed: a picture drawn without a refresh shows after all
    // the drawing in between. Then once a period while drawing goes on. A
    // timer rather than a posted event: it costs no wake-up of the event
    // loop, and one timer serves a whole run of drawings.
    const Clock::time_point now = Clock::now();
    std::chrono::nanoseconds wait = period_;
    if (unshown_) {
        wait = due(now) ? std::chrono::nanoseconds::zero() : *lastPut_ + period_ - now;
    }
    // A running timer keeps its interval: it is set again only to change it.
    if (const int milliseconds = millisecondsUntil(wait);
        !tick_.isActive() || milliseconds != tickMilliseconds_) {
        tickMilliseconds_ = milliseconds;
        tick_.start(milliseconds, Qt::PreciseTimer, this);
    }
    drawnSinceTick_ = false;
    // The window's own screen updates (a status line, the animation) take
    // the drawn picture with them: nothing of the window reaches the screen
    // ahead of the bar's last picture.
    if (QWidget* top = window(); top != watchedWindow_) {
        if (watchedWindow_) {
            watchedWindow_->removeEventFilter(this);
        }
        watchedWindow_ = top;
        top->installEventFilter(this);
    }
}

void PictureBox::timerEvent(QTimerEvent* event) {
    if (event->timerId() != tick_.timerId()) {
        QFrame::timerEvent(event);
        return;
    }
    if (unshown_ && due(Clock::now())) {
        put();
    }
    // Ticking stops at the first period without drawing.
    if (!unshown_ && !drawnSinceTick_) {
        tick_.stop();
        return;
    }
    startTicking();
}

bool PictureBox::eventFilter(QObject* watched, QEvent* event) {
    // Marked for the update the window is about to make, so that it goes to
    // the screen in the same pass, below whatever covers it.
    if (watched == watchedWindow_ && event->type() == QEvent::UpdateRequest && unshown_) {
        unshown_ = false;
        if (const QRect changed = changedArea(); !changed.isEmpty()) {
            lastPut_ = Clock::now();
            surface_->update(changed);
        }
    }
    return QFrame::eventFilter(watched, event);
}

void PictureBox::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    fitDrawingArea();
}

void PictureBox::fitDrawingArea() {
    surface_->setGeometry(contentsRect());
    if (image_.size() == contentsRect().size()) {
        return;
    }
    image_ = QImage(contentsRect().size(), QImage::Format_RGB32);
    image_.fill(raster::fromBgr(backColor_));
    recipe_ = Recipe{raster::fromBgr(backColor_), {}};
    stale_ = false;
    shownRecipe_.reset();
    change_.reset();
}

void PictureBox::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        lineHeight_.reset();
        widths_.clear();
    }
    if (event->type() == QEvent::ContentsRectChange || event->type() == QEvent::StyleChange) {
        fitDrawingArea();
    }
}

}  // namespace platform
