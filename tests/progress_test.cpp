// The percentage bar as drawn into the real window's Picture1: every pixel
// of the box's image against a picture made here from the text and the
// bar's edge.
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "platform/picturebox.h"
#include "platform/screen.h"
#include "progress/progress.h"
#include "tests/support/paint_counter.h"
#include "tests/support/window_fixture.h"

namespace {

const QRgb Navy = qRgb(0, 0, 128);
const QRgb White = qRgb(255, 255, 255);

struct ProgressCase {
    const char* name;
    float percent;
    std::optional<int> third;
    const char* text;
    int barEnd;  // first pixel column the bar leaves white, from the drawing area's left
};

class ProgressTest : public testsupport::WindowTest {
protected:
    platform::PictureBox& box() { return *w().Picture1; }

    // Draws once and returns the box's image; `printed` gets the texts drawn.
    QImage draw(float percent, std::optional<int> third = std::nullopt) {
        printed.clear();
        const auto connection = QObject::connect(&box(), &platform::PictureBox::printed,
                                                 [this](const QString& t) { printed << t; });
        General::DrawProgress(box(), percent, third);
        QObject::disconnect(connection);
        return box().image();
    }

    // The box as it should look: white, the text in navy at the centre of the
    // outer box (so half a border right of and below the drawing area's
    // centre), then the columns left of `barEnd` inverted with navy.
    QImage expected(const QString& text, int barEnd) {
        QImage picture(box().image().size(), QImage::Format_RGB32);
        picture.fill(White);
        const QFontMetrics metrics(box().font(), &picture);
        const double tw = 15.0 * metrics.horizontalAdvance(text);
        const double th = 15.0 * metrics.height();
        const double x = std::nearbyint(4365 / 2.0 - tw / 2);
        const double y = std::nearbyint(345 / 2.0 - th / 2);
        {
            QPainter painter(&picture);
            painter.setFont(box().font());
            painter.setPen(QColor::fromRgb(Navy));
            painter.drawText(QPoint(static_cast<int>(std::floor(x / 15 + 0.5)),
                                    static_cast<int>(std::floor(y / 15 + 0.5)) + metrics.ascent()),
                             text);
        }
        for (int row = 0; row < picture.height(); ++row) {
            for (int column = 0; column < std::min(barEnd, picture.width()); ++column) {
                const QRgb p = picture.pixel(column, row);
                picture.setPixel(column, row, qRgb(255 - qRed(p), 255 - qGreen(p), 255 - (qBlue(p) ^ 128)));
            }
        }
        return picture;
    }

    QStringList printed;
};

class ProgressPixels : public ProgressTest, public testing::WithParamInterface<ProgressCase> {};

TEST_P(ProgressPixels, DrawsTheTextAndTheBarExactly) {
    const ProgressCase& c = GetParam();
    box().setBackColor(0x00FF00);  // whatever the box showed before is erased
    const QImage image = draw(c.percent, c.third);

    EXPECT_EQ(printed, QStringList{QString::fromLatin1(c.text)});
    ASSERT_EQ(image.format(), QImage::Format_RGB32);
    EXPECT_EQ(image.size(), box().contentsRect().size());
    EXPECT_TRUE(image == expected(QString::fromLatin1(c.text), c.barEnd));

    // Along the top row, above the text: navy up to the bar's edge, white after.
    if (c.barEnd > 0) {
        EXPECT_EQ(image.pixel(std::min(c.barEnd, image.width()) - 1, 0), Navy);
        EXPECT_EQ(image.pixel(0, 0), Navy);
    }
    if (c.barEnd < image.width()) {
        EXPECT_EQ(image.pixel(c.barEnd, 0), White);
        EXPECT_EQ(image.pixel(image.width() - 1, image.height() - 1), White);
    }

    EXPECT_EQ(box().ForeColor(), 0x800000u);
    EXPECT_EQ(box().BackColor(), 0xFFFFFFu);
    EXPECT_EQ(box().DrawMode(), platform::vbNotXorPen);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProgressPixels,
    testing::Values(ProgressCase{"zero", 0, std::nullopt, "0%", 0},
                    ProgressCase{"tiny_positive_takes_a_bar_of_width_0", 0.2f, std::nullopt, "0%", 0},
                    ProgressCase{"negative_shows_its_value_and_no_bar", -3, std::nullopt, "-3%", 0},
                    ProgressCase{"forty_two", 42, std::nullopt, "42%", 122},
                    ProgressCase{"third_argument_changes_nothing", 42, 1, "42%", 122},
                    ProgressCase{"half_rounds_up", 42.5f, std::nullopt, "43%", 125},
                    ProgressCase{"just_below_half_rounds_down", 42.49f, std::nullopt, "42%", 122},
                    ProgressCase{"edge_through_the_text", 50, std::nullopt, "50%", 146},
                    ProgressCase{"hundred", 100, std::nullopt, "100%", 291},
                    ProgressCase{"over_hundred_is_clipped", 150, std::nullopt, "150%", 437}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgressTest, TheTextIsCentredOnTheOuterBoxAndInvertedWhereTheBarCoversIt) {
    const QImage empty = draw(0);
    QRect ink;
    for (int y = 0; y < empty.height(); ++y) {
        for (int x = 0; x < empty.width(); ++x) {
            if (empty.pixel(x, y) != White) {
                ink |= QRect(x, y, 1, 1);
            }
        }
    }
    ASSERT_FALSE(ink.isEmpty());
    const double border = box().contentsRect().left();
    const double outerCentre = platform::px(4365) / 2.0 - border;
    EXPECT_NEAR(ink.center().x() + 0.5, outerCentre, 2.0);

    // At 50 the edge cuts the text: its glyphs are light on the bar left of
    // the edge and dark on white right of it (the text's edges are smoothed,
    // so glyph pixels are any that differ from the ground).
    const QImage half = draw(50);
    int lightGlyphLeft = 0;
    int darkGlyphRight = 0;
    for (int y = ink.top(); y <= ink.bottom(); ++y) {
        for (int x = 0; x < half.width(); ++x) {
            const QRgb p = half.pixel(x, y);
            if (x < 146) {
                lightGlyphLeft += qRed(p) > 127;
            } else {
                darkGlyphRight += qRed(p) < 128;
            }
        }
    }
    EXPECT_GT(lightGlyphLeft, 0);
    EXPECT_GT(darkGlyphRight, 0);
}

TEST_F(ProgressTest, NothingIsKeptBetweenCalls) {
    const QImage once = draw(42);
    EXPECT_TRUE(draw(42) == once);
    draw(100);
    draw(-3, 1);
    EXPECT_TRUE(draw(42) == once);
}

using testsupport::PaintCounter;
using namespace std::chrono_literals;

// What the screen shows of the drawing area: the window's pixels as the
// platform hands them out, not a fresh rendering of the widget.
QImage onScreen(platform::PictureBox& box) {
    QWidget* area = box.drawingArea();
    QWidget* window = area->window();
    const QPoint at = area->mapTo(window, QPoint(0, 0));
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
    return shot.copy(QRect(at, area->size())).convertToFormat(QImage::Format_RGB32);
}

// With a refresh period of 0 every refresh comes a period after the last.
TEST_F(ProgressTest, APictureRefreshedAPeriodAfterTheLastIsOnTheScreenWhenTheCallReturns) {
    box().setRefreshInterval(0ns);
    QApplication::processEvents();
    PaintCounter counter;
    box().drawingArea()->installEventFilter(&counter);
    draw(42);
    EXPECT_EQ(counter.paints, 1);  // no event processed in between
    draw(42);
    EXPECT_EQ(counter.paints, 1);  // the screen already shows this picture
    draw(43);
    EXPECT_EQ(counter.paints, 2);
    box().drawingArea()->removeEventFilter(&counter);
    EXPECT_TRUE(onScreen(box()) == box().image());
}

// Only what changed is sent to the screen, and nothing when the picture is
// the one shown: after values that repeat, go back, and a paint of part of
// the area in between, the screen still holds exactly the box's image.
TEST_F(ProgressTest, TheScreenHoldsTheImageAfterRepeatsReturnsAndPartialPaints) {
    box().setRefreshInterval(0ns);
    QApplication::processEvents();
    const auto check = [this](const char* step) { EXPECT_TRUE(onScreen(box()) == box().image()) << step; };
    draw(42);
    check("42");
    draw(42);
    check("42 again");
    draw(43);
    check("43");
    draw(42);
    check("back to 42, a picture drawn before");
    draw(100);
    check("100");
    draw(0);
    check("0");

    // A picture drawn without a refresh, then a paint of a corner only: the
    // screen shows a corner of it over 0. Drawn again and refreshed, the
    // same picture must reach all of the screen, not only the corner.
    const auto fullBar = [this] {
        box().setBackColor(0xFFFFFF);
        box().setDrawMode(platform::vbNotXorPen);
        box().FillRect(0, 0, box().Width(), box().Height(), 0x800000);
    };
    fullBar();
    box().drawingArea()->repaint(QRect(0, 0, 20, 8));
    fullBar();
    box().Refresh();
    check("a picture refreshed after a partial paint of it");

    // Drawn without a refresh: the event loop shows it.
    box().setBackColor(0xFFFFFF);
    box().FillRect(0, 0, box().Width() / 2, box().Height(), 0x800000);
    QApplication::processEvents();
    check("a picture drawn without a refresh, after the event loop ran");
}

// Pictures refreshed within one period of the last one put on the screen
// are each drawn, in their order, into the image; the screen gets the last
// of them with the next thing the window shows, ahead of it: a status line
// never reads "Fine" beside a bar older than the last one drawn.
TEST_F(ProgressTest, RefreshesWithinAPeriodAreAllDrawnAndTheLastGoesWithTheWindowsNextUpdate) {
    box().setRefreshInterval(1h);
    QApplication::processEvents();
    PaintCounter counter;
    box().drawingArea()->installEventFilter(&counter);
    const QImage ten = draw(10);
    EXPECT_EQ(counter.paints, 1) << "the first refresh is put on the screen at once";

    QStringList drawn;
    for (const float percent : {11.0f, 12.0f, 13.0f}) {
        draw(percent);
        drawn << printed;
    }
    EXPECT_EQ(drawn, (QStringList{"11%", "12%", "13%"}));
    EXPECT_TRUE(box().image() == expected(QStringLiteral("13%"), 38));
    EXPECT_EQ(counter.paints, 1) << "within the period nothing more went to the screen";
    EXPECT_TRUE(onScreen(box()) == ten);

    // The status line changes: by the time it is painted, the bar is.
    int barPaintsBeforeStatus = -1;
    struct StatusPaint : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                onPaint();
            }
            return false;
        }
    } statusPaint;
    statusPaint.onPaint = [&] {
        if (barPaintsBeforeStatus < 0) {
            barPaintsBeforeStatus = counter.paints;
        }
    };
    w().Label3->installEventFilter(&statusPaint);
    w().Label3->setText(QStringLiteral("Fine Decompressione del file"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return barPaintsBeforeStatus >= 0; }, 5000));
    w().Label3->removeEventFilter(&statusPaint);
    box().drawingArea()->removeEventFilter(&counter);
    EXPECT_EQ(barPaintsBeforeStatus, 2);
    EXPECT_EQ(counter.paints, 2);
    EXPECT_TRUE(onScreen(box()) == box().image());
}

// Without anything else to show, the last picture refreshed goes to the
// screen at the end of the period.
TEST_F(ProgressTest, ThePictureLeftForLaterReachesTheScreenAtTheEndOfThePeriod) {
    box().setRefreshInterval(1h);
    QApplication::processEvents();
    draw(20);
    const QImage twenty = box().image();
    draw(21);
    EXPECT_TRUE(onScreen(box()) == twenty);
    box().setRefreshInterval(1ms);
    EXPECT_TRUE(QTest::qWaitFor([&] { return onScreen(box()) == box().image(); }, 5000));
    EXPECT_FALSE(box().image() == twenty);
}

// A picture of the widget (a grab) paints the drawing area elsewhere than on
// the screen: the screen still gets the picture left for later.
TEST_F(ProgressTest, APictureOfTheBoxIsNotTheScreen) {
    box().setRefreshInterval(1h);
    QApplication::processEvents();
    draw(30);
    const QImage thirty = box().image();
    draw(31);
    const QImage grabbed = box().grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(grabbed.copy(box().contentsRect()) == box().image());
    EXPECT_TRUE(onScreen(box()) == thirty);
    w().Label3->setText(QStringLiteral("Fine Copia del file..."));
    EXPECT_TRUE(QTest::qWaitFor([&] { return onScreen(box()) == box().image(); }, 5000));
}

}  // namespace
