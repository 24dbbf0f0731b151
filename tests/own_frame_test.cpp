// Our own title bars, as drawn where a Wayland compositor draws none: the
// window's controls keep their places relative to each other and their
// size, below a bar with the whole title, minimise and close and no
// maximise; boxes and dialogs are framed the same way, their contents below
// the bar; the bar's buttons work, also while a copy holds input back.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <map>

#include <gtest/gtest.h>

#include "app/farvelo.h"
#include "platform/held_input.h"
#include "platform/msgbox.h"
#include "platform/own_frame.h"
#include "tests/support/modal.h"

namespace {

QWidget* barOf(const QWidget& window) { return window.findChild<QWidget*>(QStringLiteral("farvelo-title-bar")); }

// Shows `window` and gives its bar once the window is on the screen; none
// when it never gets there or has no bar.
QWidget* shownBar(QWidget& window) {
    window.show();
    return QTest::qWaitForWindowExposed(&window) ? barOf(window) : nullptr;
}

QStringList buttonNames(const QWidget& bar) {
    QStringList names;
    for (const QAbstractButton* button : bar.findChildren<QAbstractButton*>()) {
        names << button->accessibleName();
    }
    return names;
}

QAbstractButton* button(const QWidget& bar, const QString& name) {
    for (QAbstractButton* b : bar.findChildren<QAbstractButton*>()) {
        if (b->accessibleName() == name) {
            return b;
        }
    }
    return nullptr;
}

// The window's own widgets (not the frame's), each with its geometry.
std::map<QWidget*, QRect> contentsOf(const QWidget& window) {
    std::map<QWidget*, QRect> contents;
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow() && !platform::isOwnFrame(child)) {
            contents[child] = child->geometry();
        }
    }
    return contents;
}

class OwnFrame : public testing::Test {
protected:
    static void SetUpTestSuite() { platform::frameWindowsOurselves(*qApp); }
    void TearDown() override { testsupport::resetModalAnswers(); }
};

TEST_F(OwnFrame, TheWindowKeepsItsControlsBelowABarWithTheWholeTitleAndNoMaximise) {
    Farvelo window;
    const std::map<QWidget*, QRect> before = contentsOf(window);
    const QSize size = window.size();
    const QWidget* bar = shownBar(window);
    ASSERT_NE(bar, nullptr);

    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window.windowHandle()->flags() & Qt::FramelessWindowHint);
    EXPECT_EQ(bar->property("shownTitle").toString(), QStringLiteral(" Farvelo V 1.0.0 di Zembrano"));
    EXPECT_EQ(buttonNames(*bar), (QStringList{QStringLiteral("Riduci a icona"), QStringLiteral("Chiudi")}));

    // Every control moved by the same amount, clear of the bar; the window
    // grew by the frame alone and stays fixed.
    const QPoint by(1, bar->geometry().bottom() + 1);
    EXPECT_EQ(contentsOf(window).size(), before.size());
    for (const auto& [control, place] : before) {
        EXPECT_EQ(control->geometry(), place.translated(by)) << control->objectName().toStdString();
    }
    EXPECT_EQ(window.size(), size + QSize(2, by.y() + 1));
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_EQ(bar->geometry(), QRect(1, 1, window.width() - 2, by.y() - 1));
}

TEST_F(OwnFrame, ItsButtonsMinimiseAndCloseTheWindow) {
    Farvelo window;
    const QWidget* bar = shownBar(window);
    ASSERT_NE(bar, nullptr);
    QTest::mouseClick(button(*bar, QStringLiteral("Riduci a icona")), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isMinimized(); }, 2000));
    window.showNormal();
    QTest::mouseClick(button(*bar, QStringLiteral("Chiudi")), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 2000));
}

// While the copy's loop holds the user's input back, the bar is the
// desktop's: its close gets through, as the window manager's does.
TEST_F(OwnFrame, ItsCloseGetsThroughWhileInputIsHeld) {
    Farvelo window;
    const QWidget* bar = shownBar(window);
    ASSERT_NE(bar, nullptr);
    platform::HeldInput held;
    QTest::mouseClick(button(*bar, QStringLiteral("Chiudi")), Qt::LeftButton);
    held.keepAlive();
    EXPECT_FALSE(window.isVisible());
    held.discard();
}

// A box and a dialog of the toolkit's, laid out by it: their contents below
// the bar, a box's contents at the size they had, a close button alone.
TEST_F(OwnFrame, BoxesAndDialogsAreFramedWithTheirContentsBelowTheBar) {
    Farvelo window;
    ASSERT_NE(shownBar(window), nullptr);

    bool looked = false;
    testsupport::answerNextModal([&looked](QWidget* modal) {
        const QWidget* bar = barOf(*modal);
        ASSERT_NE(bar, nullptr);
        looked = true;
        EXPECT_TRUE(modal->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(bar->property("shownTitle").toString(), QStringLiteral("Farvelo"));
        EXPECT_EQ(buttonNames(*bar), QStringList{QStringLiteral("Chiudi")});
        for (const auto& [control, place] : contentsOf(*modal)) {
            if (control->isVisible()) {
                EXPECT_GT(place.top(), bar->geometry().bottom()) << control->metaObject()->className();
            }
        }
        static_cast<QMessageBox*>(modal)->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(platform::MsgBox("File already exists. Do you want to overwrite it?",
                               platform::vbYesNo | platform::vbQuestion),
              platform::vbNo);
    EXPECT_TRUE(looked);

    QDialog dialog(&window);
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(QStringLiteral("Cartella Di Destinazione"), &dialog);
    layout->addWidget(label);
    dialog.resize(300, 200);
    const QWidget* bar = shownBar(dialog);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(dialog.size(), QSize(302, 202 + bar->height()));
    EXPECT_GT(label->geometry().top(), bar->geometry().bottom());
    EXPECT_NE(dialog.minimumSize(), dialog.maximumSize());
}

}  // namespace
