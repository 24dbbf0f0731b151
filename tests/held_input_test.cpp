// Input held while a loop runs, with the focus on the close control: only
// what presses it (Space, Enter, its access key, a click) gets through; Tab,
// arrows, letters and other access keys wait, and are handed on afterwards.
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <memory>

#include <gtest/gtest.h>

#include "platform/held_input.h"

namespace {

class HeldInputTest : public testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        close = new QPushButton(QStringLiteral("&Annulla"), window.get());
        next = new QPushButton(QStringLiteral("&Decomprimi"), window.get());
        next->move(0, 40);
        other = new QPushButton(QStringLiteral("A&pri File.."), window.get());
        other->move(0, 80);
        QObject::connect(close, &QPushButton::clicked, [this] { ++closes; });
        QObject::connect(other, &QPushButton::clicked, [this] { ++others; });
        platform::setCloseControl(close);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        close->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), close);
    }
    void TearDown() override {
        platform::setCloseControl(nullptr);
        window.reset();
        QApplication::processEvents();
    }

    // Sends the key to the window as the window system does, while input is
    // held, and lets the loop's events run.
    void pressWhileHeld(platform::HeldInput& held, int key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(window->windowHandle(), static_cast<Qt::Key>(key), modifiers);
        held.keepAlive();
    }

    std::unique_ptr<QWidget> window;
    QPushButton* close = nullptr;
    QPushButton* next = nullptr;
    QPushButton* other = nullptr;
    int closes = 0;
    int others = 0;
};

TEST_F(HeldInputTest, OnlyWhatPressesTheCloseControlPassesWhileItHasTheFocus) {
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool closes;
    };
    const Case cases[] = {
        {"Tab", Qt::Key_Tab, Qt::NoModifier, false},
        {"Backtab", Qt::Key_Backtab, Qt::ShiftModifier, false},
        {"Right", Qt::Key_Right, Qt::NoModifier, false},
        {"Down", Qt::Key_Down, Qt::NoModifier, false},
        {"a letter", Qt::Key_X, Qt::NoModifier, false},
        {"the letter of its access key", Qt::Key_A, Qt::NoModifier, false},
        {"another access key", Qt::Key_P, Qt::AltModifier, false},
        {"Ctrl+Space", Qt::Key_Space, Qt::ControlModifier, false},
        {"Space", Qt::Key_Space, Qt::NoModifier, true},
        {"its access key", Qt::Key_A, Qt::AltModifier, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closes = 0;
        others = 0;
        {
            platform::HeldInput held;
            pressWhileHeld(held, c.key, c.modifiers);
            if (c.closes) {
                // An access key clicks after a short flash, whose timer runs
                // while input is held.
                EXPECT_TRUE(QTest::qWaitFor([this] { return closes == 1; }, 2000));
            } else {
                EXPECT_EQ(closes, 0);
            }
            EXPECT_EQ(QApplication::focusWidget(), close);
            EXPECT_EQ(others, 0);
            held.discard();
        }
        QApplication::processEvents();
        close->setFocus();
    }
}

TEST_F(HeldInputTest, HeldKeysAreHandedOnOnceTheLoopHasEnded) {
    {
        platform::HeldInput held;
        pressWhileHeld(held, Qt::Key_Tab, Qt::NoModifier);
        EXPECT_EQ(QApplication::focusWidget(), close);
    }
    EXPECT_TRUE(QTest::qWaitFor([this] { return QApplication::focusWidget() == next; }, 2000));
    EXPECT_EQ(closes, 0);
}

}  // namespace
