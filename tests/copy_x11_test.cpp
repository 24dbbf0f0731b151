// A click that a person makes while the copy's block loop runs waits until
// the command has ended. Real input needs a real display: this test starts a
// private X server (Xvfb), runs the window on it and clicks "&Annulla" with
// xdotool in the middle of a long copy. Were the click handled during the
// loop, the job would stop early, leaving a partial copy.
#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/farvelo.h"
#include "platform/ui.h"

namespace fs = std::filesystem;

namespace {

// A private X server for the length of one test.
class PrivateDisplay {
public:
    // Starts Xvfb; empty() tells whether that failed.
    PrivateDisplay() {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
                     "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (pid_ < 0) {
            ::close(fds[0]);
            return;
        }
        // Xvfb writes its display number and a line feed once it is ready.
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        ::close(fds[0]);
        if (!number.empty()) {
            name_ = ":" + number;
        }
    }
    ~PrivateDisplay() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool empty() const { return name_.empty(); }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

TEST(CopyOnARealDisplay, AClickDuringTheBlockLoopIsHandledAfterTheCommand) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        GTEST_SKIP() << "xdotool is not installed (tools/install-deps.sh)";
    }
    PrivateDisplay display;
    if (display.empty()) {
        GTEST_SKIP() << "Xvfb could not be started (tools/install-deps.sh)";
    }
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);

    const fs::path dir = fs::temp_directory_path() / ("farvelo-copy-x11-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string source = (dir / "source.bin").string();
    const std::string destination = (dir / "copy.bin").string();
    constexpr std::uintmax_t Size = std::uintmax_t{512} << 20;
    {
        std::string chunk(1 << 20, 'c');
        std::ofstream out(source, std::ios::binary);
        for (std::uintmax_t i = 0; i < Size >> 20; ++i) {
            chunk[i % chunk.size()] = static_cast<char>(i);
            out << chunk;
        }
    }

    int argc = 1;
    char name[] = "copy_x11_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    {
        Farvelo window;
        window.Form_Load();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        int draws = 0;
        QObject::connect(window.Picture1, &platform::PictureBox::printed, [&] { ++draws; });
        bool commandReturned = false;
        int clicksHandled = 0;
        bool handledDuringJob = false;
        bool handledBeforeReturn = false;
        QObject::connect(window.Cancel, &QToolButton::clicked, [&] {
            ++clicksHandled;
            handledDuringJob = handledDuringJob || window.jobRunning();
            handledBeforeReturn = handledBeforeReturn || !commandReturned;
        });

        // Once the loop has begun, a person clicks "&Annulla": xdotool returns
        // when the server has sent the press and the release to the window.
        const QPoint target = window.Cancel->mapToGlobal(window.Cancel->rect().center());
        int xdotoolStatus = -1;
        int drawsAtClick = 0;
        QTimer clicker;
        clicker.setInterval(1);
        QObject::connect(&clicker, &QTimer::timeout, [&] {
            if (xdotoolStatus == -1 && window.jobRunning() && draws >= 2) {
                xdotoolStatus = QProcess::execute(
                    QStringLiteral("xdotool"),
                    {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(target.x()),
                     QString::number(target.y()), QStringLiteral("click"), QStringLiteral("1")});
                drawsAtClick = draws;
            }
        });
        clicker.start();

        window.Filepath->setText(source);
        window.Destinationpath->setText(destination);
        window.Copy->click();
        commandReturned = true;
        clicker.stop();

        EXPECT_EQ(xdotoolStatus, 0) << "the click was made during the loop";
        EXPECT_LT(drawsAtClick, 90) << "the loop went on well after the click";
        EXPECT_EQ(fs::file_size(destination), Size) << "the copy ran to its end";
        EXPECT_EQ(clicksHandled, 0) << "nothing handled the click while the command ran";

        // Then the click is handled, and "&Annulla" closes the window.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 5000));
        EXPECT_EQ(clicksHandled, 1);
        EXPECT_FALSE(handledDuringJob);
        EXPECT_FALSE(handledBeforeReturn);
    }
    fs::remove_all(dir);
}

}  // namespace
