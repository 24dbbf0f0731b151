#include "platform/picturebox.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QTimerEvent>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ui.h"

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

// Whether two images show the same picture. Byte for byte, line by line:
// much faster than QImage's own comparison, which masks every pixel.
bool samePicture(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format()) {
        return false;
    }
    if (a.constBits() == b.constBits()) {
        return true;
    }
    const auto lineBytes = static_cast<std::size_t>(a.width()) * static_cast<std::size_t>(a.depth() / 8);
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), lineBytes) != 0) {
            return false;
        }
    }
    return true;
}

// Steps drawn since the last erase that the box keeps as a recipe; a longer
// making is drawn as it comes and its pixels compared instead.
constexpr std::size_t MaxRecordedSteps = 16;

}  // namespace

bool PictureBox::Step::operator==(const Step& other) const {
    if (text != other.text || pen != other.pen) {
        return false;
    }
    if (text) {
        return topLeft == other.topLeft && words == other.words && font == other.font;
    }
    return area == other.area && mode == other.mode;
}

PictureBox::PictureBox(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
}

const QImage& PictureBox::image() const {
    makePixels();
    return image_;
}

void PictureBox::setForeColor(std::uint32_t bgr) { foreColor_ = bgr & raster::ColourBits; }

void PictureBox::setBackColor(std::uint32_t bgr) {
    backColor_ = bgr & raster::ColourBits;
    recipe_ = Recipe{raster::fromBgr(backColor_), {}};
    stale_ = true;
    changed();
}

void PictureBox::setDrawMode(DrawModeConstants mode) { drawMode_ = mode; }

void PictureBox::setCurrentX(double twips) { currentX_ = twips; }

void PictureBox::setCurrentY(double twips) { currentY_ = twips; }

void PictureBox::FillRect(double x1, double y1, double x2, double y2, std::uint32_t bgr) {
    draw(Step{false, raster::coveredPixels(x1, y1, x2, y2), raster::fromBgr(bgr), drawMode_, {}, {}, {}});
}

void PictureBox::Print(const std::string& text) {
    const QString shown = QString::fromStdString(text);
    draw(Step{true,
              {},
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
    if (step.text) {
        raster::drawText(image_, step.topLeft, step.words, step.font, step.pen);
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

bool PictureBox::onScreen() const {
    // Two pictures made alike are alike; made differently, they almost
    // always differ, and a needless repaint costs only time.
    if (recipe_ && shownRecipe_ && shown_.size() == image_.size()) {
        return *recipe_ == *shownRecipe_;
    }
    makePixels();
    return samePicture(image_, shown_);
}

double PictureBox::TextWidth(const std::string& text) const {
    const QString words = QString::fromStdString(text);
    if (!measuredWidth_ || measuredText_ != words || !(measuredFont_ == font())) {
        if (!(measuredFont_ == font())) {
            lineHeight_.reset();
            measuredFont_ = font();
        }
        const QFontMetrics metrics(font(), &measuringDevice());
        measuredText_ = words;
        measuredWidth_ = twips(metrics.horizontalAdvance(words));
    }
    return *measuredWidth_;
}

double PictureBox::TextHeight(const std::string&) const {
    if (!lineHeight_ || !(measuredFont_ == font())) {
        if (!(measuredFont_ == font())) {
            measuredWidth_.reset();
            measuredFont_ = font();
        }
        const QFontMetrics metrics(font(), &measuringDevice());
        lineHeight_ = twips(metrics.height());
    }
    return *lineHeight_;
}

double PictureBox::Width() const { return twips(width()); }

double PictureBox::Height() const { return twips(height()); }

void PictureBox::Refresh() {
    showTimer_.stop();
    if (!onScreen()) {
        repaint();
    }
}

void PictureBox::changed() {
    // Shown once the event loop runs, after all the drawing in between. A
    // zero timer rather than a posted event: it costs no wake-up of the
    // event loop, and Refresh can take it back.
    if (!showTimer_.isActive()) {
        showTimer_.start(0, this);
    }
}

void PictureBox::timerEvent(QTimerEvent* event) {
    if (event->timerId() != showTimer_.timerId()) {
        QFrame::timerEvent(event);
        return;
    }
    showTimer_.stop();
    // A picture that ended up as the one on the screen (the same picture was
    // drawn again) costs no repaint.
    if (!onScreen()) {
        update();
    }
}

void PictureBox::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    makePixels();
    QPainter painter(this);
    painter.drawImage(contentsRect().topLeft(), image_);
    // Only a paint of the whole drawing area puts all of the image on the
    // screen.
    if (event->rect().contains(contentsRect())) {
        shown_ = image_;
        shownRecipe_ = recipe_;
    }
}

void PictureBox::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    if (image_.size() == contentsRect().size()) {
        return;
    }
    image_ = QImage(contentsRect().size(), QImage::Format_RGB32);
    image_.fill(raster::fromBgr(backColor_));
    recipe_ = Recipe{raster::fromBgr(backColor_), {}};
    stale_ = false;
    shownRecipe_.reset();
}

void PictureBox::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        lineHeight_.reset();
        measuredWidth_.reset();
    }
}

}  // namespace platform
