// A window placed with its frame, whose frame the window manager changes
// after the show (as GNOME's mutter does at a scale of 2): on a private X
// server without a window manager, the test sets the frame's widths on the
// window itself, as a window manager would, and moves the window as a user
// would. The window is placed again for the new frame, unless it has been
// moved.
#include <xcb/xcb.h>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "platform/screen.h"
#include "tests/support/x11_atom.h"
#include "tools/private_display.h"

namespace {

constexpr QSize WindowSize(313, 257);

// The outer frame centred on the screen's available area.
QPoint centred(const QSize& outer) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    return QPoint((area.width() - outer.width()) / 2, (area.height() - outer.height()) / 2);
}

// Counts the changes of one property on one window that reach the toolkit.
class PropertyChanges : public QAbstractNativeEventFilter {
public:
    PropertyChanges(xcb_window_t window, xcb_atom_t name) : window_(window), name_(name) {}
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if (type == "xcb_generic_event_t" && (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            count += notify->window == window_ && notify->atom == name_;
        }
        return false;
    }
    int count = 0;

private:
    xcb_window_t window_;
    xcb_atom_t name_;
};

class Reframed : public testing::Test {
protected:
    void SetUp() override {
        if (display.empty()) {
            GTEST_SKIP() << display.problem();
        }
        ::setenv("DISPLAY", display.name().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        app = std::make_unique<QApplication>(argc, argv);
        connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
        window = std::make_unique<QWidget>();
        window->setFixedSize(WindowSize);
        platform::placeFramed(*window, centred);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        id = static_cast<xcb_window_t>(window->winId());
        marks = std::make_unique<PropertyChanges>(id, atom("FARVELO_TEST_MARK"));
        app->installNativeEventFilter(marks.get());
        // Unframed, as no window manager runs.
        ASSERT_EQ(window->geometry().topLeft(), centred(WindowSize));
    }

    void TearDown() override {
        if (app) {
            app->removeNativeEventFilter(marks.get());
        }
        window.reset();
        app.reset();
    }

    xcb_atom_t atom(const char* name) { return testsupport::internAtom(connection, name); }

    // Sets the frame's widths as a window manager does.
    void setFrame(const QMargins& frame) {
        const std::array<std::uint32_t, 4> widths = {
            static_cast<std::uint32_t>(frame.left()), static_cast<std::uint32_t>(frame.right()),
            static_cast<std::uint32_t>(frame.top()), static_cast<std::uint32_t>(frame.bottom())};
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom("_NET_FRAME_EXTENTS"),
                            XCB_ATOM_CARDINAL, 32, widths.size(), widths.data());
        xcb_flush(connection);
    }

    // Moves the window as a user does, and waits for the toolkit to see it.
    void moveByHand(const QPoint& to) {
        const std::array<std::uint32_t, 2> place = {static_cast<std::uint32_t>(to.x()),
                                                    static_cast<std::uint32_t>(to.y())};
        xcb_configure_window(connection, id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place.data());
        xcb_flush(connection);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->geometry().topLeft() == to; }, 5000));
    }

    // Returns once the program has handled all that reached the window
    // before, and what that made it ask of the server has come back: a mark
    // set on the window has been seen, twice over.
    void settle() {
        for (int round = 0; round < 2; ++round) {
            const int seen = marks->count;
            const std::uint32_t value = 1;
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom("FARVELO_TEST_MARK"),
                                XCB_ATOM_CARDINAL, 32, 1, &value);
            xcb_flush(connection);
            ASSERT_TRUE(QTest::qWaitFor([&] { return marks->count > seen; }, 5000));
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    xvfb::PrivateDisplay display;
    int argc = 1;
    char name[8] = "reframe";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
    xcb_connection_t* connection = nullptr;
    std::unique_ptr<QWidget> window;
    xcb_window_t id = 0;
    std::unique_ptr<PropertyChanges> marks;
};

// Widths unlike on each side, so that a side read for another shows.
constexpr QMargins Frame(3, 30, 5, 7);

TEST_F(Reframed, PlacedAgainForTheFrameDrawn) {
    setFrame(Frame);
    const QPoint client = centred(WindowSize.grownBy(Frame)) + QPoint(Frame.left(), Frame.top());
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->geometry().topLeft() == client; }, 5000))
        << "the window is at " << window->geometry().x() << "," << window->geometry().y() << ", not "
        << client.x() << "," << client.y();
}

TEST_F(Reframed, LeftWhereTheUserMovedIt) {
    const QPoint moved(40, 50);
    moveByHand(moved);
    setFrame(Frame);
    settle();
    EXPECT_EQ(window->geometry().topLeft(), moved);
}

}  // namespace
