// The window under a dark Fusion palette at twice the scale, on a private X
// display (tests/support/on_xvfb.sh, QT_SCALE_FACTOR=2), whose platform theme
// asks for icons on dialog buttons: every text stands out from its
// background, the percentage box keeps its white and navy, the pictures are
// painted from their large versions, every caption fits, and boxes and
// dialogs keep plain buttons. Screenshots go to the test artifacts.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QWindow>
#include <memory>

#include <gtest/gtest.h>

#include "app/farvelo.h"
#include "platform/dialogs.h"
#include "platform/msgbox.h"
#include "platform/screen.h"
#include "progress/progress.h"
#include "tests/pickers_dialog.h"
#include "tests/support/modal.h"

namespace {

constexpr qreal Scale = 2.0;
constexpr QRgb Navy = 0xFF000080;
constexpr QRgb White = 0xFFFFFFFF;

QPalette darkPalette() {
    QPalette dark;
    const QColor window(53, 53, 53);
    const QColor base(35, 35, 35);
    const QColor grey(127, 127, 127);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, window);
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText}) {
        dark.setColor(QPalette::Disabled, role, grey);
    }
    return dark;
}

// WCAG contrast ratio of two colours, from 1 (same) to 21.
double contrast(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void saveArtifact(const QPixmap& picture, const char* name) {
    const QString folder = QStringLiteral(FARVELO_BUILD_DIR "/tests/artifacts");
    QDir().mkpath(folder);
    EXPECT_TRUE(picture.save(folder + u'/' + QLatin1String(name) + QStringLiteral(".png")));
}

class DarkScaled : public testing::Test {
protected:
    static void SetUpTestSuite() {
        original_ = new QPalette(QApplication::palette());
        QApplication::setPalette(darkPalette());
    }
    static void TearDownTestSuite() {
        QApplication::setPalette(*original_);
        delete original_;
    }

    void SetUp() override {
        window = std::make_unique<Farvelo>();
        window->Form_Load();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_EQ(window->devicePixelRatio(), Scale) << "run with QT_SCALE_FACTOR=2";
    }
    void TearDown() override {
        testsupport::resetModalAnswers();
        window.reset();
        QApplication::processEvents();
    }

    Farvelo& w() { return *window; }
    std::unique_ptr<Farvelo> window;

private:
    static inline QPalette* original_ = nullptr;
};

TEST_F(DarkScaled, EveryTextStandsOutFromItsBackground) {
    w().Label3->setText(QStringLiteral("Copia del file..."));
    for (QWidget* control : w().Frame->findChildren<QWidget*>()) {
        if (!control->isEnabled() || control->objectName() == QLatin1String("File1")) {
            continue;
        }
        SCOPED_TRACE(control->objectName().toStdString());
        // A label that lets the window show through stands on the window.
        const QWidget* under =
            control->testAttribute(Qt::WA_TranslucentBackground) ? control->parentWidget() : control;
        EXPECT_GE(contrast(control->palette().color(control->foregroundRole()),
                           under->palette().color(under->backgroundRole())),
                  4.5);
    }
    saveArtifact(w().grab(), "window-dark-2x");
}

TEST_F(DarkScaled, ThePercentageBoxKeepsItsWhiteAndNavy) {
    General::DrawProgress(*w().Picture1, 25);
    QApplication::processEvents();
    const QImage shown = w().Picture1->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QRect inside(w().Picture1->contentsRect().topLeft() * Scale,
                       w().Picture1->contentsRect().size() * Scale);
    const int middle = inside.center().y();
    // The bar covers the first quarter, the text sits in the middle.
    for (int x = inside.left() + 2; x < inside.left() + inside.width() / 5; ++x) {
        ASSERT_EQ(shown.pixel(x, middle), Navy) << "x " << x;
    }
    for (int x = inside.left() + inside.width() * 7 / 10; x < inside.right() - 1; ++x) {
        ASSERT_EQ(shown.pixel(x, middle), White) << "x " << x;
    }
    saveArtifact(w().Picture1->grab(), "bar-dark-2x");
}

// True when `picture`'s opaque pixels appear, unchanged, somewhere in `shown`.
bool paintedWhole(const QImage& shown, const QImage& picture) {
    for (int top = 0; top + picture.height() <= shown.height(); ++top) {
        for (int left = 0; left + picture.width() <= shown.width(); ++left) {
            bool same = true;
            for (int y = 0; same && y < picture.height(); ++y) {
                for (int x = 0; same && x < picture.width(); ++x) {
                    const QRgb p = picture.pixel(x, y);
                    same = qAlpha(p) != 255 || shown.pixel(left + x, top + y) == p;
                }
            }
            if (same) {
                return true;
            }
        }
    }
    return false;
}

TEST_F(DarkScaled, ThePicturesArePaintedFromTheirLargeVersions) {
    const std::pair<QToolButton*, const char*> pictures[] = {
        {w().Command3, "decomprimi"}, {w().Copy, "copia"}, {w().Cancel, "annulla"}};
    for (const auto& [button, name] : pictures) {
        SCOPED_TRACE(name);
        const QImage large = QImage(QStringLiteral(FARVELO_ICON_SOURCES "/%1@2x.xpm").arg(QLatin1String(name)))
                                 .convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(large.size(), QSize(64, 64));
        const QImage shown = button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_TRUE(paintedWhole(shown, large));
    }
}

// Pixel-doubled, every 2 x 2 block of the frame's screen pixels that covers
// one pixel of the clip is of one colour; scaled smoothly, the blocks at the
// frame's edges blend their neighbours.
TEST_F(DarkScaled, TheClipIsScaledSmoothly) {
    ShowInputs(w(), false);
    w().Animation1->Play();
    ASSERT_TRUE(QTest::qWaitFor([this] { return w().Animation1->currentFrame() >= 0; }, 5000));
    const QImage shown = w().Animation1->grab().toImage().convertToFormat(QImage::Format_RGB32);
    w().Animation1->Stop();
    ShowInputs(w(), true);
    ASSERT_EQ(shown.size(), w().Animation1->size() * 2);
    int blocks = 0;
    int blended = 0;
    for (int y = 0; y + 1 < shown.height(); y += 2) {
        for (int x = 0; x + 1 < shown.width(); x += 2) {
            const QRgb p = shown.pixel(x, y);
            ++blocks;
            if (shown.pixel(x + 1, y) != p || shown.pixel(x, y + 1) != p || shown.pixel(x + 1, y + 1) != p) {
                ++blended;
            }
        }
    }
    EXPECT_GT(blended, blocks / 100) << blended << " of " << blocks << " blocks blend their neighbours";
    saveArtifact(QPixmap::fromImage(shown), "clip-dark-2x");
}

TEST_F(DarkScaled, EveryCaptionFitsItsControl) {
    for (QWidget* control : w().Frame->findChildren<QWidget*>()) {
        if (qobject_cast<QAbstractButton*>(control) || qobject_cast<QLabel*>(control)) {
            SCOPED_TRACE(control->objectName().toStdString());
            EXPECT_LE(control->sizeHint().width(), control->width());
        }
    }
}

TEST_F(DarkScaled, BoxesAndDialogsHavePlainButtonsWhereTheThemeWantsIcons) {
    const std::unique_ptr<QStyle> plain(QStyleFactory::create(QStringLiteral("Fusion")));
    if (!plain->styleHint(QStyle::SH_DialogButtonBox_ButtonsHaveIcons)) {
        GTEST_SKIP() << "this display's theme asks for no icons on dialog buttons";
    }
    std::vector<bool> iconsOnButtons;
    auto answer = [&iconsOnButtons](QMessageBox::StandardButton button, const char* artifact) {
        testsupport::answerNextModal([&iconsOnButtons, button, artifact](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            bool icons = false;
            for (QAbstractButton* b : box ? box->buttons() : QList<QAbstractButton*>()) {
                icons = icons || !b->icon().isNull();
            }
            iconsOnButtons.push_back(icons);
            saveArtifact(modal->grab(), artifact);
            if (box && box->button(button)) {
                box->button(button)->click();
            } else {
                modal->close();
            }
        });
    };
    answer(QMessageBox::No, "question-dark-2x");
    EXPECT_EQ(platform::MsgBox("File already exists. Do you want to overwrite it?",
                               platform::vbYesNo | platform::vbQuestion),
              platform::vbNo);
    answer(QMessageBox::Ok, "box-dark-2x");
    EXPECT_EQ(platform::MsgBox("Errore Di Copia!, Riprovare di nuovo..."), platform::vbOK);
    EXPECT_EQ(iconsOnButtons, (std::vector<bool>{false, false}));

    pickertest::ShownDialog dialog;
    pickertest::answerNextFileDialog(&dialog, [](QFileDialog& shown) {
        saveArtifact(shown.grab(), "dialog-dark-2x");
        shown.reject();
    });
    platform::OPENFILENAME record;
    record.lStructSize = platform::OpenFileNameSize;
    std::string file(256, '\0');
    record.lpstrFile = file.data();
    record.nMaxFile = static_cast<std::uint32_t>(file.size());
    record.lpstrTitle = "File Da Copiare";
    EXPECT_EQ(platform::GetOpenFileNameA(record), 0);
    ASSERT_TRUE(dialog.fileDialog);
    EXPECT_FALSE(dialog.buttonIcons);
    EXPECT_EQ(dialog.buttons, (QStringList{QStringLiteral("&Apri"), QStringLiteral("Annulla")}));
}

// The boxes and dialogs are the window's own, so that a desktop places them
// over it (a Wayland compositor has nothing else to go by): each native
// window is transient for the window's.
TEST_F(DarkScaled, BoxesAndDialogsAreTransientForTheWindow) {
    QWindow* main = w().windowHandle();
    ASSERT_NE(main, nullptr);
    std::vector<bool> overTheWindow;
    auto record = [&overTheWindow, main](QWidget* modal) {
        overTheWindow.push_back(modal->windowHandle() && modal->windowHandle()->transientParent() == main);
    };
    testsupport::answerNextModal([&record](QWidget* modal) {
        record(modal);
        modal->close();
    });
    platform::MsgBox("File already exists. Do you want to overwrite it?", platform::vbYesNo | platform::vbQuestion);
    testsupport::answerNextModal([&record](QWidget* modal) {
        record(modal);
        modal->close();
    });
    platform::MsgBox("Errore Di Copia!, Riprovare di nuovo...");
    pickertest::ShownDialog dialog;
    pickertest::answerNextFileDialog(&dialog, [&record](QFileDialog& shown) {
        record(&shown);
        shown.reject();
    });
    platform::OPENFILENAME opened;
    opened.lStructSize = platform::OpenFileNameSize;
    opened.hwndOwner = &w();
    std::string file(256, '\0');
    opened.lpstrFile = file.data();
    opened.nMaxFile = static_cast<std::uint32_t>(file.size());
    EXPECT_EQ(platform::GetOpenFileNameA(opened), 0);
    EXPECT_EQ(overTheWindow, (std::vector<bool>{true, true, true}));
}

// What native Wayland's title bars and compositors do to a fixed window, a
// maximise, is put back; a window that can be resized keeps it.
TEST(FixedWindows, AMaximiseIsPutBackOnlyForAFixedWindow) {
    platform::keepFixedWindowsUnmaximised(*qApp);
    QWidget fixed;
    fixed.setFixedSize(200, 100);
    QWidget resizable;
    resizable.resize(200, 100);
    for (QWidget* window : {&fixed, &resizable}) {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->setWindowState(Qt::WindowMaximized);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fixed.isMaximized(); }, 5000));
    EXPECT_TRUE(resizable.isMaximized());
    fixed.setWindowState(Qt::WindowFullScreen);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fixed.windowState() == Qt::WindowNoState; }, 5000));
}

}  // namespace
