// A picture box used as a drawing surface with persistent drawing: what is
// drawn goes into an off-screen image of the drawing area inside the border,
// from which the box repaints itself.
//
// Coordinates are twips (15 to a pixel) from the top-left corner of the
// drawing area, x to the right and y downward; drawing is clipped to it.
// Colours are written &H00BBGGRR (blue in the high byte), as the window's
// layout gives them. Drawing changes the image, and the event loop shows it
// later; Refresh shows it at once. Only the part of a picture that differs
// from the one on the screen is copied there, and nothing of an identical
// one; the drawing area is a widget of its own, so that showing it repaints
// nothing around it.
//
// The screen gets no more pictures than it refreshes: a picture refreshed
// sooner than one refresh period after the last one put on the screen goes
// there at the end of that period, or with the next thing the window puts on
// the screen, whichever comes first; so nothing else of the window reaches
// the screen ahead of the bar's last picture. Every picture is still drawn,
// in its order, into the image.
//
// The box remembers the steps drawn since the image was last erased, and
// turns them into pixels only when the pixels are wanted (a paint, image()).
// So a picture drawn again step for step as the screen already shows it (a
// progress bar redrawn at an unchanged value) costs no pixel work: its
// result is the picture already made. Text measurements are kept per font.
#pragma once

#include <QBasicTimer>
#include <QFont>
#include <QFrame>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {

// How a shape's pen combines with each pixel it covers, bitwise on the
// 24-bit colour.
enum DrawModeConstants {
    vbNotXorPen = 10,  // pixel = NOT (pixel XOR pen)
    vbCopyPen = 13,    // pixel = pen
};

// The drawing itself, on an opaque RGB32 image: plain functions that know
// nothing of widgets, so that every pixel they produce can be checked.
namespace raster {

// An &H00BBGGRR colour as an opaque Qt colour value, and back.
QRgb fromBgr(std::uint32_t bgr);
std::uint32_t toBgr(QRgb rgb);

// Pixel of a coordinate in twips: the nearest pixel edge.
int pixelOf(double twips);

// The pixels covered by a filled rectangle with the corners (x1, y1) and
// (x2, y2) in twips, in either order: from the corner nearer the origin up to,
// not including, the farther one. A rectangle of width or height 0 covers
// nothing. Not clipped.
QRect coveredPixels(double x1, double y1, double x2, double y2);

// Fills the pixels of `area` that lie on the image with `pen` combined as
// `mode` says.
void fillRect(QImage& image, const QRect& area, QRgb pen, DrawModeConstants mode);

// Draws `text` in `colour` with a transparent background, the top-left corner
// of its cell at `topLeft` (pixels).
void drawText(QImage& image, const QPoint& topLeft, const QString& text, const QFont& font, QRgb colour);

}  // namespace raster

class PictureBox : public QFrame {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    // The off-screen image of the drawing area (opaque RGB32).
    const QImage& image() const;

    std::uint32_t ForeColor() const { return foreColor_; }
    void setForeColor(std::uint32_t bgr);
    std::uint32_t BackColor() const { return backColor_; }
    // Setting the background colour erases the box to it, image included.
    void setBackColor(std::uint32_t bgr);
    DrawModeConstants DrawMode() const { return drawMode_; }
    void setDrawMode(DrawModeConstants mode);

    // The current position, in twips: where Print puts the top-left corner
    // of the text's cell.
    double CurrentX() const { return currentX_; }
    double CurrentY() const { return currentY_; }
    void setCurrentX(double twips);
    void setCurrentY(double twips);

    // A filled rectangle with the corners (x1, y1) and (x2, y2), drawn with
    // the pen `bgr` in the current drawing mode.
    void FillRect(double x1, double y1, double x2, double y2, std::uint32_t bgr);

    // Draws the text (UTF-8) at the current position in the foreground colour
    // with a transparent background, then moves the current position to the
    // start of the next line.
    void Print(const std::string& text);

    // Width and height of a text in the box's font, in twips.
    double TextWidth(const std::string& text) const;
    double TextHeight(const std::string& text) const;

    // The box's outer size, border included, in twips.
    double Width() const;
    double Height() const;

    // Puts the image on the screen at once, without waiting for the event
    // loop, or at the end of the refresh period when the last picture went
    // there less than a period ago; nothing is copied when the screen already
    // shows this image. Never waits for the display server.
    void Refresh();

    // The shortest time between two pictures put on the screen. By default
    // the refresh period of the box's screen (1/60 s where the screen does
    // not tell); 0 puts every refreshed picture there at once.
    std::chrono::nanoseconds refreshInterval() const;
    void setRefreshInterval(std::chrono::nanoseconds interval);

    // The widget inside the border that shows the image: opaque, so that
    // putting the image on the screen repaints nothing behind it (the
    // border, the frame around the box).
    QWidget* drawingArea() const;

signals:
    // Emitted by Print with the text it drew.
    void printed(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Surface;
    using Clock = std::chrono::steady_clock;

    // One drawing step, as recorded: a filled rectangle (its covered pixels,
    // unclipped) or a text (a font only for a text).
    struct Step {
        QRect area;
        QRgb pen;
        DrawModeConstants mode;
        QPoint topLeft;
        QString words;
        std::optional<QFont> font;
        bool isText() const { return font.has_value(); }
        bool operator==(const Step& other) const;
    };
    // A picture as its making: the erase to a colour, then the steps.
    struct Recipe {
        QRgb background;
        std::vector<Step> steps;
        bool operator==(const Recipe& other) const = default;
    };

    // Records a step, or draws it at once when the picture's making is not
    // known (too many steps since the erase).
    void draw(Step step);
    void apply(const Step& step) const;
    // Makes the image's pixels agree with the recipe.
    void makePixels() const;
    // Where the current picture differs from the one on the screen, in the
    // drawing area's pixels; empty when the screen shows it.
    QRect changedArea() const;
    QRect findChange() const;
    // The drawing area and its image follow the space inside the border.
    void fitDrawingArea();
    // Notes a drawing: the event loop shows it, within a refresh period,
    // unless by then the screen already shows it.
    void changed();
    // Whether a refresh period has passed since the last picture went to
    // the screen.
    bool due(Clock::time_point now) const;
    // Puts what differs from the screen there, at once.
    void put();
    // Sets the next tick of those that put drawn pictures on the screen, and
    // watches the window's own screen updates.
    void startTicking();

    Surface* surface_;
    mutable QImage image_;
    mutable bool stale_ = false;    // the recipe has steps the pixels lack
    std::optional<Recipe> recipe_;  // how the current picture was made, when known
    QImage shown_;                  // the image as the last paint put it on the screen
    std::optional<Recipe> shownRecipe_;
    mutable std::optional<QRect> change_;  // changedArea() while nothing changes
    // The screen and the image: drawn since the last put; the last put; a
    // tick once per refresh period while drawing goes on, which puts what a
    // refresh left for later and what was drawn without one.
    bool unshown_ = false;
    bool drawnSinceTick_ = false;
    std::optional<Clock::time_point> lastPut_;
    std::optional<std::chrono::nanoseconds> interval_;  // set by hand, else the screen's
    std::chrono::nanoseconds period_{};                 // the interval, as of the last tick
    QBasicTimer tick_;
    int tickMilliseconds_ = 0;
    QPointer<QWidget> watchedWindow_;
    std::uint32_t foreColor_ = 0x000000;
    std::uint32_t backColor_ = 0xFFFFFF;
    DrawModeConstants drawMode_ = vbCopyPen;
    double currentX_ = 0;
    double currentY_ = 0;

    // Measurements made in measuredFont_, in twips.
    void checkMeasuringFont() const;
    mutable QFont measuredFont_;
    mutable std::optional<double> lineHeight_;
    mutable std::unordered_map<std::string, double> widths_;
};

}  // namespace platform
