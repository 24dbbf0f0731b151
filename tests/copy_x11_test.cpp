// Clicks that a person makes while the copy's block loop runs: real input
// needs a real display, so these tests start a private X server (Xvfb), run
// the window on it and click with xdotool in the middle of a long copy. A
// click on "&Decomprimi" waits until the command has ended; a click on
// "&Annulla" gets through and ends the copy after its current block.
#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "app/farvelo.h"
#include "tests/support/files.h"
#include "tools/private_display.h"

namespace fs = std::filesystem;

namespace {

// The window on a private X server, with a long source to copy.
class CopyOnARealDisplay : public testing::Test {
protected:
    static constexpr std::uintmax_t Size = std::uintmax_t{512} << 20;

    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            GTEST_SKIP() << "xdotool is not installed (tools/install-deps.sh)";
        }
        if (display.empty()) {
            GTEST_SKIP() << display.problem();
        }
        ::setenv("DISPLAY", display.name().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        source = (scratch / "source.bin").string();
        destination = (scratch / "copy.bin").string();
        // A first MiB of random bytes, then a hole: cheap to make and to read.
        testsupport::writeFile(source, testsupport::randomBytes(1 << 20, 3));
        fs::resize_file(source, Size);
        app = std::make_unique<QApplication>(argc, argv);
        window = std::make_unique<Farvelo>();
        window->Form_Load();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QObject::connect(window->Picture1, &platform::PictureBox::printed, [this] { ++draws; });
    }

    void TearDown() override {
        window.reset();
        app.reset();
    }

    // Clicks the middle of `button` with xdotool once the loop has drawn the
    // bar twice, then copies; returns when the command has.
    void clickDuringTheCopy(QWidget* button) {
        const QPoint target = button->mapToGlobal(button->rect().center());
        QTimer clicker;
        clicker.setInterval(1);
        QObject::connect(&clicker, &QTimer::timeout, [&] {
            if (xdotoolStatus == -1 && window->jobRunning() && draws >= 2) {
                xdotoolStatus = QProcess::execute(
                    QStringLiteral("xdotool"),
                    {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(target.x()),
                     QString::number(target.y()), QStringLiteral("click"), QStringLiteral("1")});
                drawsAtClick = draws;
            }
        });
        clicker.start();
        window->Filepath->setText(source);
        window->Destinationpath->setText(destination);
        window->Copy->click();
        commandReturned = true;
    }

    xvfb::PrivateDisplay display;
    testsupport::ScratchDir scratch{"copy-x11"};
    std::string source;
    std::string destination;
    int argc = 1;
    char name[14] = "copy_x11_test";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
    std::unique_ptr<Farvelo> window;
    int draws = 0;
    int xdotoolStatus = -1;
    int drawsAtClick = 0;
    bool commandReturned = false;
};

TEST_F(CopyOnARealDisplay, AClickDuringTheBlockLoopIsHandledAfterTheCommand) {
    int clicksHandled = 0;
    bool handledDuringJob = false;
    bool handledBeforeReturn = false;
    QObject::connect(window->Command3, &QToolButton::clicked, [&] {
        ++clicksHandled;
        handledDuringJob = handledDuringJob || window->jobRunning();
        handledBeforeReturn = handledBeforeReturn || !commandReturned;
    });

    clickDuringTheCopy(window->Command3);

    EXPECT_EQ(xdotoolStatus, 0) << "the click was made during the loop";
    EXPECT_LT(drawsAtClick, 90) << "the loop went on well after the click";
    EXPECT_EQ(fs::file_size(destination), Size) << "the copy ran to its end";
    EXPECT_EQ(clicksHandled, 0) << "nothing handled the click while the command ran";

    // Then the click is handled: "&Decomprimi" refuses the name that exists now.
    EXPECT_TRUE(QTest::qWaitFor([&] { return clicksHandled == 1; }, 5000));
    EXPECT_FALSE(handledDuringJob);
    EXPECT_FALSE(handledBeforeReturn);
    EXPECT_EQ(window->Label3->text(),
              QStringLiteral("Il file esiste già! Inserire un nome di file inesistente."));
}

TEST_F(CopyOnARealDisplay, AClickOnAnnullaEndsTheCopyAfterItsBlockAndCloses) {
    clickDuringTheCopy(window->Cancel);

    EXPECT_EQ(xdotoolStatus, 0) << "the click was made during the loop";
    const std::uintmax_t kept = fs::file_size(destination);
    EXPECT_LT(kept, Size) << "the copy stopped early";
    EXPECT_EQ(kept % 1024, 0u) << "after a whole block";
    EXPECT_TRUE(testsupport::readFile(destination).substr(0, 1 << 20) ==
                testsupport::randomBytes(1 << 20, 3));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 5000)) << "the window closes";
}

}  // namespace
