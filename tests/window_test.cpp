#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QFileDialog>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <cstdint>
#include <fstream>
#include <functional>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "app/farvelo.h"
#include "platform/msgbox.h"
#include "platform/screen.h"
#include "progress/progress.h"
#include "tests/support/window_fixture.h"
#include "tools/szdd_encoder.h"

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

// Leaving busy mode never leaves the focus on another command: a text box
// gets it back once shown again, and a button hands it to the job's button.
// The expansion of a small SZDD file is the job, started from each control
// by a click on "&Decomprimi" and by its access key.
TEST_F(WindowTest, TheFocusAfterAnExpansionIsWhereItWasOrOnItsButton) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string source = folder.path().toStdString() + "/TESTO.TX_";
    const std::string text(5000, 'x');
    const std::vector<std::uint8_t> compressed =
        szdd_encoder::encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    std::ofstream(source, std::ios::binary)
        .write(reinterpret_cast<const char*>(compressed.data()),
               static_cast<std::streamsize>(compressed.size()));
    struct Case {
        const char* control;
        const char* focusAfter;
    };
    const Case cases[] = {
        {"Destinationpath", "Destinationpath"},
        {"Filepath", "Filepath"},
        {"Browsefile", "Command3"},
        {"Browsedestination", "Command3"},
        {"Copy", "Command3"},
        {"Cancel", "Command3"},
        {"Command3", "Command3"},
    };
    int run = 0;
    for (const bool byKey : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.control) + (byKey ? " by the access key" : " by a click"));
            w().Filepath->setText(source);
            w().Destinationpath->setText(folder.path().toStdString() + "/uscita" + std::to_string(run++));
            w().Label3->clear();
            // A box would be a failure; answered, so that it cannot hang the test.
            std::vector<testsupport::ShownBox> boxes;
            testsupport::answerNextMessageBox(QMessageBox::Ok, &boxes);
            auto* control = w().findChild<QWidget*>(QLatin1String(c.control));
            control->setFocus();
            ASSERT_EQ(QApplication::focusWidget(), control);
            if (byKey) {
                QTest::keyClick(w().windowHandle(), Qt::Key_D, Qt::AltModifier);
            } else {
                QTest::mouseClick(w().Command3, Qt::LeftButton);
            }
            ASSERT_TRUE(QTest::qWaitFor(
                [this] { return w().Label3->text().startsWith(QLatin1String("Fine Decompressione")); }, 5000))
                << w().Label3->text().toStdString();
            ASSERT_NE(QApplication::focusWidget(), nullptr);
            EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), c.focusAfter);
            EXPECT_TRUE(boxes.empty());
            testsupport::resetModalAnswers();
        }
    }
}

TEST_F(WindowTest, AnnullaClosesTheWindowWithoutAQuestion) {
    // An access key presses its button as a click would, after a short flash.
    QTest::keyClick(w().windowHandle(), Qt::Key_A, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !w().isVisible(); }, 2000));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(WindowTest, EveryCaptionFitsItsControlWithTheStylesMargins) {
    for (QWidget* control : w().Frame->findChildren<QWidget*>()) {
        if (!qobject_cast<QAbstractButton*>(control) && !qobject_cast<QLabel*>(control)) {
            continue;
        }
        SCOPED_TRACE(control->objectName().toStdString());
        EXPECT_LE(control->sizeHint().width(), control->width());
    }
}

TEST_F(WindowTest, ThePicturesComeAtTwiceTheSizeForScaledScreens) {
    const std::pair<QToolButton*, const char*> pictures[] = {
        {w().Command3, "decomprimi"}, {w().Copy, "copia"}, {w().Cancel, "annulla"}};
    for (const auto& [button, name] : pictures) {
        SCOPED_TRACE(name);
        const QImage single(QStringLiteral(FARVELO_ICON_SOURCES "/%1.xpm").arg(QLatin1String(name)));
        const QImage twice(QStringLiteral(FARVELO_ICON_SOURCES "/%1@2x.xpm").arg(QLatin1String(name)));
        ASSERT_EQ(single.size(), QSize(32, 32));
        ASSERT_EQ(twice.size(), QSize(64, 64));
        // The same drawing, its edges smoothed: of the four pixels that
        // stand for one, at least two keep its colour.
        int kept = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const QRgb colour = single.pixel(x, y);
                const int same =
                    (twice.pixel(2 * x, 2 * y) == colour) + (twice.pixel(2 * x + 1, 2 * y) == colour) +
                    (twice.pixel(2 * x, 2 * y + 1) == colour) + (twice.pixel(2 * x + 1, 2 * y + 1) == colour);
                kept += same >= 2;
            }
        }
        EXPECT_EQ(kept, 32 * 32);
        EXPECT_EQ(button->icon().pixmap(QSize(32, 32), 1.0).toImage().convertToFormat(QImage::Format_ARGB32),
                  single.convertToFormat(QImage::Format_ARGB32));
        EXPECT_EQ(button->icon().pixmap(QSize(32, 32), 2.0).toImage().convertToFormat(QImage::Format_ARGB32),
                  twice.convertToFormat(QImage::Format_ARGB32));
    }
}

// What a keyboard user sees happen: the dialog that opened (its title), the
// status line, the beeps, whether the window is still there.
struct Outcome {
    QString dialog;
    QString status;
    int beeps = 0;
    bool windowOpen = true;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "{dialog \"" << o.dialog.toStdString() << "\", status \"" << o.status.toStdString() << "\", "
        << o.beeps << " beeps, " << (o.windowOpen ? "open" : "closed") << "}";
}

class WindowKeys : public WindowTest {
protected:
    // Runs `act` with the focus on `control` and tells what came of it; a
    // dialog that opens is recorded and cancelled.
    Outcome outcome(QWidget* control, const std::function<void()>& act) {
        // A source but no destination: the folder browser opens, the jobs
        // say what is missing.
        w().Filepath->setText(std::string("/tmp/sorgente.txt"));
        w().Destinationpath->clear();
        w().Label3->clear();
        w().activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w()));
        control->setFocus();
        EXPECT_EQ(QApplication::focusWidget(), control);
        auto dialog = std::make_shared<QString>();
        testsupport::answerNextModal([dialog](QWidget* modal) {
            *dialog = modal->windowTitle();
            if (auto* d = qobject_cast<QDialog*>(modal)) {
                d->reject();
            } else {
                modal->close();
            }
        });
        const int beepsBefore = platform::beepCount();
        act();
        QTest::qWait(50);
        Outcome o;
        o.dialog = *dialog;
        o.status = w().Label3->text();
        o.beeps = platform::beepCount() - beepsBefore;
        o.windowOpen = w().isVisible();
        testsupport::resetModalAnswers();
        return o;
    }

    // After "&Annulla": a new window, as start-up leaves it.
    void reopenIfClosed() {
        if (w().isVisible()) {
            return;
        }
        TearDown();
        SetUp();
    }

    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(w().windowHandle(), static_cast<Qt::Key>(key), modifiers);
    }
};

TEST_F(WindowKeys, EnterOnAFocusedButtonDoesWhatAClickDoes) {
    struct Case {
        const char* name;
        const char* button;
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    const Case cases[] = {
        {"browse_file_return", "Browsefile", Qt::Key_Return, Qt::NoModifier},
        {"browse_file_keypad_enter", "Browsefile", Qt::Key_Enter, Qt::KeypadModifier},
        {"browse_destination_return", "Browsedestination", Qt::Key_Return, Qt::NoModifier},
        {"copy_return", "Copy", Qt::Key_Return, Qt::NoModifier},
        {"copy_keypad_enter", "Copy", Qt::Key_Enter, Qt::KeypadModifier},
        {"expand_return", "Command3", Qt::Key_Return, Qt::NoModifier},
        {"cancel_return", "Cancel", Qt::Key_Return, Qt::NoModifier},
    };
    auto button = [this](const char* name) { return w().findChild<QAbstractButton*>(QLatin1String(name)); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome clicked = outcome(button(c.button), [&] { button(c.button)->click(); });
        reopenIfClosed();
        const Outcome entered = outcome(button(c.button), [&] { press(c.key, c.modifiers); });
        reopenIfClosed();
        EXPECT_EQ(entered, clicked);
        EXPECT_NE(clicked, Outcome{}) << "the click had no effect to compare with";
    }
}

TEST_F(WindowKeys, EnterInATextBoxPressesNothing) {
    for (platform::TextBox* box : {w().Filepath, w().Destinationpath}) {
        SCOPED_TRACE(box->objectName().toStdString());
        for (const auto& [key, modifiers] :
             {std::pair{Qt::Key_Return, Qt::KeyboardModifiers(Qt::NoModifier)},
              std::pair{Qt::Key_Enter, Qt::KeyboardModifiers(Qt::KeypadModifier)}}) {
            EXPECT_EQ(outcome(box, [&] { press(key, modifiers); }), Outcome{});
            EXPECT_EQ(QApplication::focusWidget(), box);
        }
    }
}

// One node of the tree that assistive technology walks.
struct AccessibleNode {
    QString object;
    QAccessible::Role role;
    QString name;
    QString description;
    QString value;
    bool focusable;
};

void walk(QAccessibleInterface* node, std::vector<AccessibleNode>& tree) {
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(node->isValid());
    const auto* widget = qobject_cast<const QWidget*>(node->object());
    tree.push_back({node->object() ? node->object()->objectName() : QString(), node->role(),
                    node->text(QAccessible::Name), node->text(QAccessible::Description),
                    node->text(QAccessible::Value), widget && (widget->focusPolicy() & Qt::TabFocus)});
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(node->indexOfChild(child), i);
        EXPECT_EQ(child->parent(), node);
        walk(child, tree);
    }
}

std::vector<AccessibleNode> accessibleTree(QWidget& window) {
    std::vector<AccessibleNode> tree;
    walk(QAccessible::queryAccessibleInterface(&window), tree);
    return tree;
}

const AccessibleNode* find(const std::vector<AccessibleNode>& tree, const char* object) {
    for (const AccessibleNode& node : tree) {
        if (node.object == QLatin1String(object)) {
            return &node;
        }
    }
    return nullptr;
}

TEST_F(WindowTest, AScreenReaderFindsANameForEveryInputAndNotTheHiddenList) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::ofstream(folder.path().toStdString() + "/segreto.txt") << "x";
    w().File1->setPath(folder.path().toStdString());
    ASSERT_EQ(w().File1->ListCount(), 1);

    const std::vector<AccessibleNode> tree = accessibleTree(w());
    struct Expected {
        const char* object;
        QAccessible::Role role;
        const char* name;
    };
    const Expected expected[] = {
        {"Filepath", QAccessible::EditableText, "File Da Copiare"},
        {"Destinationpath", QAccessible::EditableText, "Cartella Di Destinazione"},
        {"Picture1", QAccessible::ProgressBar, "Percentuale Copia Completato:"},
        {"Label3", QAccessible::StatusBar, "Status:"},
        {"Animation1", QAccessible::Animation, "Animazione"},
        {"Browsefile", QAccessible::Button, "Apri File.."},
        {"Browsedestination", QAccessible::Button, "Cartella Di Destinazione..."},
        {"Copy", QAccessible::Button, "Copia File"},
        {"Command3", QAccessible::Button, "Decomprimi"},
        {"Cancel", QAccessible::Button, "Annulla"},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.object);
        const AccessibleNode* node = find(tree, e.object);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->role, e.role);
        EXPECT_EQ(node->name, QString::fromUtf8(e.name));
    }
    for (const char* described : {"Filepath", "Destinationpath", "Label3", "Animation1"}) {
        EXPECT_FALSE(find(tree, described)->description.isEmpty()) << described;
    }
    for (const AccessibleNode& node : tree) {
        SCOPED_TRACE(node.object.toStdString());
        if (node.focusable) {
            EXPECT_FALSE(node.name.isEmpty());
        }
        EXPECT_FALSE(node.name.contains(QLatin1String("segreto")));
        EXPECT_FALSE(node.value.contains(QLatin1String("segreto")));
    }
    EXPECT_EQ(find(tree, "File1"), nullptr);
    EXPECT_EQ(find(tree, "Label1"), nullptr) << "the empty label";
    EXPECT_EQ(tree.front().role, QAccessible::Window);
    EXPECT_EQ(tree.front().name, w().windowTitle());
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(w().Picture1);
    EXPECT_EQ(bar->actionInterface(), nullptr) << "the bar only shows";
    EXPECT_EQ(bar->childCount(), 0);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(w().File1);
    EXPECT_TRUE(list->state().invisible);
    EXPECT_EQ(list->childCount(), 0);
}

TEST_F(WindowTest, TheBarsValueIsThePercentageDrawnAndTheStatusItsText) {
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(w().Picture1);
    QAccessibleValueInterface* value = bar->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->minimumValue().toInt(), 0);
    EXPECT_EQ(value->maximumValue().toInt(), 100);
    EXPECT_EQ(value->currentValue().toInt(), 0);
    for (const auto& [percent, shown] :
         {std::pair{42.4f, "42%"}, std::pair{100.0f, "100%"}, std::pair{0.0f, "0%"}}) {
        General::DrawProgress(*w().Picture1, percent);
        EXPECT_EQ(value->currentValue().toInt(), QString::fromLatin1(shown).chopped(1).toInt());
        EXPECT_EQ(bar->text(QAccessible::Value), QLatin1String(shown));
    }

    QAccessibleInterface* status = QAccessible::queryAccessibleInterface(w().Label3);
    // Named by its caption beside it, whatever it shows; what it shows is its text.
    EXPECT_EQ(status->text(QAccessible::Name), QStringLiteral("Status:"));
    w().Label3->setText(QStringLiteral("Copia del file..."));
    EXPECT_EQ(status->text(QAccessible::Name), QStringLiteral("Status:"));
    EXPECT_EQ(w().Label3->text(), QStringLiteral("Copia del file..."));
    ASSERT_NE(status->textInterface(), nullptr);
    EXPECT_EQ(status->textInterface()->text(0, status->textInterface()->characterCount()),
              QStringLiteral("Copia del file..."));
}

TEST(WindowLoad, CentresTheWindowOnTheScreen) {
    Farvelo window;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect outer = window.frameGeometry();
    const Placement at = CentredPlacement(platform::twips(screen.width()), platform::twips(screen.height()),
                                          platform::twips(outer.width()), platform::twips(outer.height()));
    window.Form_Load();
    EXPECT_EQ(window.pos(), QPoint(platform::px(at.left), platform::px(at.top)));
    EXPECT_EQ(window.size(), outer.size());
    EXPECT_TRUE(window.Animation1->isOpen());
    EXPECT_TRUE(window.Animation1->isHidden());
}

TEST(WindowLoad, CentresTheOuterFrameOnceTheFrameIsKnown) {
    // Qt's offscreen platform, like a window manager, puts a frame around the
    // window only once it is shown.
    Farvelo window;
    window.Form_Load();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.frameGeometry() != window.geometry(); }, 2000));
    const QRect area = window.screen()->availableGeometry();
    auto centred = [&] {
        const QRect outer = window.frameGeometry();
        const Placement at =
            CentredPlacement(platform::twips(area.width()), platform::twips(area.height()),
                             platform::twips(outer.width()), platform::twips(outer.height()));
        return area.topLeft() + QPoint(platform::px(at.left), platform::px(at.top));
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.frameGeometry().topLeft() == centred(); }, 2000))
        << "frame at " << window.frameGeometry().x() << "," << window.frameGeometry().y() << ", centred at "
        << centred().x() << "," << centred().y();
    EXPECT_EQ(window.size(), QSize(platform::px(4695), platform::px(3855)));
    window.close();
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
