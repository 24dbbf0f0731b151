// A test fixture with the real main window, loaded and shown on the
// offscreen platform, as start-up leaves it.
#pragma once

#include <QApplication>
#include <QTest>
#include <memory>

#include <gtest/gtest.h>

#include "app/farvelo.h"
#include "tests/support/modal.h"

namespace testsupport {

class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<Farvelo>();
        window->Form_Load();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void TearDown() override {
        resetModalAnswers();
        window.reset();
        QApplication::processEvents();
    }

    Farvelo& w() { return *window; }

    std::unique_ptr<Farvelo> window;
};

}  // namespace testsupport
