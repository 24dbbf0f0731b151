// The window under the styles users pick (Fusion, Qt's Windows, GNOME's
// Adwaita and Adwaita-Dark, KDE's Breeze), at the scale the test runs at
// (QT_SCALE_FACTOR, 1, 1.5 or 2): in the text boxes, the status line, a
// button, a label and the bar's box every glyph is whole, a row with
// descenders included, and stays inside the control's frame. A style that is
// not installed is skipped with a message. Screenshots go to the test
// artifacts as style-<style>-<scale>x.png.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QStyleFactory>
#include <QTest>
#include <memory>

#include <gtest/gtest.h>

#include "app/farvelo.h"
#include "platform/screen.h"
#include "progress/progress.h"

namespace {

// The rows of `shown` (from `top`, `height` rows) that differ from `blank`.
struct Ink {
    int first = -1;
    int last = -1;
    int rows() const { return first < 0 ? 0 : last - first + 1; }
};

Ink inkRows(const QImage& shown, const QImage& blank, const QRect& within) {
    Ink ink;
    for (int y = within.top(); y <= within.bottom(); ++y) {
        for (int x = within.left(); x <= within.right(); ++x) {
            if (shown.pixel(x, y) != blank.pixel(x, y)) {
                if (ink.first < 0) {
                    ink.first = y;
                }
                ink.last = y;
                break;
            }
        }
    }
    return ink;
}

QImage picture(QWidget& control) {
    return control.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The rows `text` takes in `font` at scale `dpr` with room all round.
int unclippedRows(const QString& text, const QFont& font, qreal dpr) {
    const QFontMetrics metrics(font);
    const QSize room(metrics.horizontalAdvance(text) + 20, metrics.height() * 3);
    QImage drawn(room * dpr, QImage::Format_RGB32);
    drawn.setDevicePixelRatio(dpr);
    drawn.fill(Qt::white);
    QImage blank = drawn.copy();
    {
        QPainter painter(&drawn);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPoint(10, metrics.height() + metrics.ascent()), text);
    }
    return inkRows(drawn, blank, drawn.rect()).rows();
}

// The width of the frame around `control`'s text: a text box's or a
// framed label's as its style draws it, a button's border, none for a plain
// label.
int frameWidth(const QWidget& control) {
    if (qobject_cast<const QLineEdit*>(&control)) {
        return control.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &control);
    }
    if (const auto* frame = qobject_cast<const QFrame*>(&control)) {
        return frame->frameWidth();
    }
    return 1;
}

class Styled : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const QString name = QString::fromLatin1(GetParam());
        if (!QStyleFactory::keys().contains(name, Qt::CaseInsensitive)) {
            GTEST_SKIP() << "the style " << GetParam() << " is not installed here (tools/install-deps.sh test)";
        }
        original_ = QApplication::style()->name();
        platform::useStyle(name);
        window = std::make_unique<Farvelo>();
        window->Form_Load();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        dpr = window->devicePixelRatio();
    }
    void TearDown() override {
        window.reset();
        QApplication::processEvents();
        if (!original_.isEmpty()) {
            platform::useStyle(original_);
        }
    }

    // Checks that the text that `show` puts in `control` is whole and inside
    // its frame: the rows it inks are those it takes unclipped, and none
    // reaches the frame's width from the control's edges.
    void expectWhole(QWidget& control, const QString& text, const std::function<void(const QString&)>& show) {
        SCOPED_TRACE(std::string(GetParam()) + ", " + control.objectName().toStdString() + ": " + text.toStdString());
        show(QString());
        QApplication::processEvents();
        const QImage blank = picture(control);
        show(text);
        QApplication::processEvents();
        const QImage shown = picture(control);
        const int frame = qRound(frameWidth(control) * dpr);
        const Ink ink = inkRows(shown, blank, shown.rect());
        QString plain = text;
        plain.remove(u'&');
        const int wanted = unclippedRows(plain, control.font(), dpr);
        ASSERT_GT(ink.rows(), 0);
        // A row of antialiasing more or less where the text's position falls
        // between device pixels.
        EXPECT_GE(ink.rows(), wanted - (dpr == qRound(dpr) ? 0 : 1)) << "inked rows " << ink.first << ".." << ink.last;
        EXPECT_GE(ink.first, frame) << "the text reaches the top frame";
        EXPECT_LT(ink.last, shown.height() - frame) << "the text reaches the bottom frame";
    }

    std::unique_ptr<Farvelo> window;
    qreal dpr = 1;

private:
    QString original_;
};

TEST_P(Styled, EveryGlyphIsWholeInsideItsControl) {
    Farvelo& w = *window;
    w.Destinationpath->setEnabled(true);
    // No text cursor in the pictures.
    w.Frame->setFocus();
    const QString descenders = QStringLiteral("/tmp/grande gjpqy");
    for (platform::TextBox* box : {w.Filepath, w.Destinationpath}) {
        expectWhole(*box, descenders, [box](const QString& t) { box->setText(t.toStdString()); });
    }
    expectWhole(*w.Label3, QStringLiteral("Il file esiste già! gjpqy"),
                [&w](const QString& t) { w.Label3->setText(t); });
    expectWhole(*w.Percentlabel, w.Percentlabel->text(), [&w](const QString& t) { w.Percentlabel->setText(t); });
    expectWhole(*w.Browsefile, w.Browsefile->text(), [&w](const QString& t) { w.Browsefile->setText(t); });

    // The bar's percentage, drawn on its white box: its rows whole and
    // inside the drawing area.
    General::DrawProgress(*w.Picture1, 0);
    QApplication::processEvents();
    QWidget& area = *w.Picture1->drawingArea();
    const QImage shown = picture(area);
    QImage blank(shown.size(), QImage::Format_RGB32);
    blank.fill(Qt::white);
    const Ink ink = inkRows(shown, blank, shown.rect());
    const int wanted = unclippedRows(QStringLiteral("0%"), w.Picture1->font(), dpr);
    EXPECT_GE(ink.rows(), wanted - (dpr == qRound(dpr) ? 0 : 1)) << "bar rows " << ink.first << ".." << ink.last;
    EXPECT_GT(ink.first, 0) << "the percentage reaches the box's top";
    EXPECT_LT(ink.last, shown.height() - 1) << "the percentage reaches the box's bottom";

    w.Filepath->setText(descenders.toStdString());
    w.Destinationpath->setText(descenders.toStdString());
    w.Label3->setText(QStringLiteral("Il file esiste già! Inserire un nome di file inesistente."));
    General::DrawProgress(*w.Picture1, 42);
    QApplication::processEvents();
    const QString folder = QStringLiteral(FARVELO_BUILD_DIR "/tests/artifacts");
    QDir().mkpath(folder);
    EXPECT_TRUE(w.grab().save(
        QStringLiteral("%1/style-%2-%3x.png").arg(folder, QLatin1String(GetParam())).arg(dpr)));
}

INSTANTIATE_TEST_SUITE_P(Styles, Styled,
                         testing::Values("Fusion", "Windows", "Adwaita", "Adwaita-Dark", "Breeze"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return QString::fromLatin1(info.param).remove(u'-').toStdString();
                         });

}  // namespace
