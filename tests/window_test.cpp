#include <QApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "app/farvelo.h"
#include "platform/ui.h"
#include "tests/support/window_fixture.h"

namespace {

using testsupport::WindowTest;

struct ControlCase {
    const char* name;
    QRect twips;  // left, top, width, height
    const char* caption;
    bool visible;
    bool enabled;
};

QString captionOf(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        return b->text();
    }
    if (auto* l = qobject_cast<QLabel*>(w)) {
        return l->text();
    }
    if (auto* t = qobject_cast<QLineEdit*>(w)) {
        return t->text();
    }
    return {};
}

TEST_F(WindowTest, StartsWithEveryControlInPlace) {
    const ControlCase controls[] = {
        {"File1", {420, 3840, 2055, 2040}, "", true, true},
        {"Command3", {1410, 2790, 1005, 825}, "&Decomprimi", true, true},
        {"Picture1", {90, 2340, 4365, 345}, "", true, true},
        {"Browsedestination", {150, 930, 2175, 315}, "Ca&rtella Di Destinazione...", true, false},
        {"Destinationpath", {120, 1290, 4335, 285}, "", true, false},
        {"Browsefile", {120, 210, 1275, 315}, "A&pri File..", true, true},
        {"Filepath", {120, 570, 4335, 285}, "", true, true},
        {"Cancel", {3450, 2790, 1005, 825}, "&Annulla", true, true},
        {"Copy", {2430, 2790, 1005, 825}, "&Copia File", true, true},
        {"Animation1", {90, 180, 4395, 1485}, "", false, true},
        {"Label2", {120, 1680, 1845, 195}, "Status:", true, true},
        {"Label3", {90, 1860, 4335, 255}, "", true, true},
        {"Label1", {150, 1590, 1515, 195}, "", true, true},
        {"Percentlabel", {90, 2130, 2655, 255}, "Percentuale Copia Completato:", true, true},
    };
    for (const ControlCase& c : controls) {
        SCOPED_TRACE(c.name);
        auto* control = w().findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->parentWidget(), w().Frame);
        EXPECT_EQ(control->geometry(),
                  platform::twipsRect(c.twips.x(), c.twips.y(), c.twips.width(), c.twips.height()));
        EXPECT_EQ(captionOf(control), QString::fromUtf8(c.caption));
        EXPECT_EQ(control->isVisible(), c.visible);
        EXPECT_EQ(control->isEnabled(), c.enabled);
    }
    EXPECT_EQ(w().Frame->geometry(), platform::twipsRect(60, 30, 4575, 3735));
    EXPECT_TRUE(w().Frame->title().isEmpty());
    EXPECT_EQ(w().windowTitle(), QStringLiteral(" Farvelo V 1.0.0 di Zembrano"));
    EXPECT_EQ(w().size(), QSize(platform::px(4695), platform::px(3855)));
    EXPECT_EQ(w().minimumSize(), w().maximumSize());
    EXPECT_FALSE(w().windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(w().windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(w().windowIcon().pixmap(32).size(), QSize(32, 32));
    EXPECT_TRUE(w().Animation1->isOpen());
    EXPECT_FALSE(w().Animation1->isPlaying());
}

TEST_F(WindowTest, TheFileListIsNeverSeenAndThePicturesSitAboveTheCaptions) {
    EXPECT_TRUE(w().File1->visibleRegion().isEmpty());
    EXPECT_FALSE(w().Frame->rect().intersects(w().File1->geometry()));
    for (QToolButton* b : {w().Command3, w().Copy, w().Cancel}) {
        EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        EXPECT_EQ(b->icon().pixmap(32).size(), QSize(32, 32));
    }
    // No default button: Enter in a text box presses nothing.
    for (QPushButton* b : {w().Browsefile, w().Browsedestination}) {
        EXPECT_FALSE(b->isDefault());
        EXPECT_FALSE(b->autoDefault());
    }
}

TEST_F(WindowTest, FocusStartsInTheSourceBoxAndTabFollowsTheLayout) {
    EXPECT_EQ(QApplication::focusWidget(), w().Filepath);
    w().Destinationpath->setEnabled(true);
    w().Browsedestination->setEnabled(true);
    const QWidget* expected[] = {w().Browsefile, w().Destinationpath, w().Browsedestination, w().Copy,
                                 w().Cancel,     w().Command3,        w().Filepath};
    for (const QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
}

TEST_F(WindowTest, TypingASourceEnablesTheDestinationForGood) {
    QTest::keyClick(w().Filepath, Qt::Key_A);
    EXPECT_EQ(w().Filepath->Text(), "a");
    EXPECT_TRUE(w().Destinationpath->isEnabled());
    EXPECT_TRUE(w().Browsedestination->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), w().Destinationpath);
    w().Filepath->clear();
    EXPECT_TRUE(w().Destinationpath->isEnabled());
    EXPECT_TRUE(w().Browsedestination->isEnabled());
}

TEST_F(WindowTest, BusyModeSwapsTheInputsForTheAnimationAndBack) {
    w().Filepath->setText(std::string("/tmp/a"));
    w().Label3->setText(QStringLiteral("status"));
    auto snapshot = [this] {
        std::vector<std::tuple<QString, bool, bool, QString>> s;
        for (QWidget* c : w().Frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            s.emplace_back(c->objectName(), c->isVisible(), c->isEnabled(), captionOf(c));
        }
        return s;
    };
    const auto idle = snapshot();

    ShowInputs(w(), false);
    EXPECT_TRUE(w().Animation1->isVisible());
    for (QWidget* input :
         {static_cast<QWidget*>(w().Browsefile), static_cast<QWidget*>(w().Filepath),
          static_cast<QWidget*>(w().Browsedestination), static_cast<QWidget*>(w().Destinationpath)}) {
        EXPECT_FALSE(input->isVisible());
    }
    for (QToolButton* b : {w().Command3, w().Copy, w().Cancel}) {
        EXPECT_TRUE(b->isVisible() && b->isEnabled());
    }
    ShowInputs(w(), false);
    EXPECT_TRUE(w().Animation1->isVisible());

    ShowInputs(w(), true);
    EXPECT_EQ(snapshot(), idle);
}

TEST_F(WindowTest, AnnullaClosesTheWindowWithoutAQuestion) {
    // An access key presses its button as a click would, after a short flash.
    QTest::keyClick(w().windowHandle(), Qt::Key_A, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !w().isVisible(); }, 2000));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(WindowLoad, CentresTheWindowOnTheScreen) {
    Farvelo window;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect outer = window.frameGeometry();
    const Placement at = CentredPlacement(platform::twips(screen.width()), platform::twips(screen.height()),
                                          platform::twips(outer.width()), platform::twips(outer.height()));
    window.Form_Load();
    EXPECT_EQ(window.pos(), QPoint(platform::px(at.left), platform::px(at.top)));
    EXPECT_EQ(window.size(), outer.size());
    EXPECT_TRUE(window.Animation1->isOpen());
    EXPECT_TRUE(window.Animation1->isHidden());
}

struct CentringCase {
    const char* name;
    double screenW, screenH, windowW, windowH;
    int left, top;
};

class Centring : public testing::TestWithParam<CentringCase> {};

TEST_P(Centring, HalvesTheRoundedDifferenceTowardZero) {
    const CentringCase& c = GetParam();
    const Placement at = CentredPlacement(c.screenW, c.screenH, c.windowW, c.windowH);
    EXPECT_EQ(at.left, c.left);
    EXPECT_EQ(at.top, c.top);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Centring,
    testing::Values(CentringCase{"even", 15360, 11520, 4785, 4320, 5287, 3600},
                    CentringCase{"odd_difference_loses_its_half", 12000, 9000, 4785, 4785, 3607, 2107},
                    CentringCase{"window_larger_than_screen", 4000, 3000, 4785, 3005, -392, -2},
                    CentringCase{"half_twip_rounds_to_even", 12000.5, 9000, 4785, 4785.5, 3608, 2107},
                    CentringCase{"exact_fit", 4785, 4320, 4785, 4320, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
