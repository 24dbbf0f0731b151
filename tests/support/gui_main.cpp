// Runs GoogleTest inside a QApplication on Qt's offscreen platform, so that
// tests work with the real widgets and no display.
#include <QApplication>
#include <QStandardPaths>
#include <QWidget>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/screen.h"

namespace {

// Every GUI test must leave no top-level window behind.
class NoLeakedWindows : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override {
        QApplication::processEvents();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible()) {
                ADD_FAILURE() << "a top-level window was left open: " << w->metaObject()->className() << " \""
                              << w->windowTitle().toStdString() << "\"";
                w->close();
            }
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Settings and caches go to a test location, never the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    // Qt's texts in Italian and plain dialog buttons, as the program has them.
    platform::setUpToolkit(app);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new NoLeakedWindows);
    return RUN_ALL_TESTS();
}
