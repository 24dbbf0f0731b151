// Termination signals close the window from the event loop; their handler
// leaves errno as it was, also when its byte to the event loop cannot be
// written (the pair's buffer full of signals the loop has not read yet).
#include <QApplication>
#include <QWidget>
#include <cerrno>
#include <csignal>

#include <gtest/gtest.h>

#include "desktop/close_requests.h"

namespace {

TEST(CloseRequests, ASignalClosesTheWindowAndLeavesErrnoAsItWas) {
    QWidget window;
    window.show();
    platform::forwardCloseRequests(&window);
    // More signals than the pair holds bytes before the loop reads them: the
    // last writes fail with EAGAIN.
    constexpr int Signals = 20000;
    int changed = 0;
    for (int i = 0; i < Signals; ++i) {
        errno = EDOM;
        std::raise(SIGTERM);
        if (errno != EDOM) {
            ++changed;
        }
    }
    EXPECT_EQ(changed, 0) << "signals after which errno was not the interrupted code's";
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_FALSE(window.isVisible()) << "the signal did not close the window";
    platform::forwardCloseRequests(nullptr);
}

}  // namespace
