// The copy command on the real window: bytes, the bar's values, the
// overwrite question, the failure message, busy mode and the animation, and
// what a close asked for during the job does.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "platform/msgbox.h"
#include "rt/files.h"
#include "sys/faults.h"
#include "tests/support/files.h"
#include "tests/support/injected_faults.h"
#include "tests/support/log_capture.h"
#include "tests/support/unprivileged.h"
#include "tests/support/window_fixture.h"
#include "transfer/copy.h"

namespace fs = std::filesystem;

namespace {

const QString CopyFailed = QStringLiteral("Errore Di Copia!, Riprovare di nuovo...");
const QString Ending = QStringLiteral("Fine Copia del file...");
const QString Copying = QStringLiteral("Copia del file...");
const QString Failed = QStringLiteral("Errore Di Copia!");
const char* const Question = "\n\nFile already exists. Do you want to overwrite it?";

using testsupport::namesIn;
using testsupport::randomBytes;
using testsupport::readFile;
using testsupport::writeFile;

// What the window showed when a message box came up.
struct AtBox {
    testsupport::ShownBox box;
    QString status;
    bool animationVisible = false;
    bool animationPlaying = false;
    bool inputsVisible = false;
    int nextFreeFile = 0;  // 1 when no file is open
};

// What the window showed when the bar was first drawn during the job.
struct AtFirstDraw {
    bool seen = false;
    QString status;
    bool animationVisible = false;
    bool animationPlaying = false;
    bool inputsHidden = false;
    bool buttonsLive = false;
    bool jobRunning = false;
};

class CopyTest : public testsupport::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        beepsBefore = platform::beepCount();
        QObject::connect(w().Picture1, &platform::PictureBox::printed, [this](const QString& text) {
            drawn.push_back(text.chopped(1).toInt());
            if (!firstDraw.seen) {
                firstDraw.seen = true;
                firstDraw.status = w().Label3->text();
                firstDraw.animationVisible = w().Animation1->isVisible();
                firstDraw.animationPlaying = w().Animation1->isPlaying();
                firstDraw.inputsHidden = !w().Filepath->isVisible() && !w().Browsefile->isVisible() &&
                                         !w().Destinationpath->isVisible() &&
                                         !w().Browsedestination->isVisible();
                firstDraw.buttonsLive = w().Copy->isVisible() && w().Copy->isEnabled() &&
                                        w().Cancel->isVisible() && w().Command3->isEnabled();
                firstDraw.jobRunning = w().jobRunning();
            }
        });
    }

    void TearDown() override {
        if (!mounted.empty()) {
            ::umount2(mounted.c_str(), MNT_DETACH);
        }
        WindowTest::TearDown();
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    // Queues answers for the boxes the copy is expected to show, in order,
    // then one more that records any box beyond them.
    void answers(std::initializer_list<QMessageBox::StandardButton> buttons) {
        for (QMessageBox::StandardButton b : buttons) {
            answer(b);
        }
        answer(QMessageBox::No);
    }

    void answer(QMessageBox::StandardButton button) {
        testsupport::answerNextModal([this, button](QWidget* modal) {
            AtBox at;
            at.status = w().Label3->text();
            at.animationVisible = w().Animation1->isVisible();
            at.animationPlaying = w().Animation1->isPlaying();
            at.inputsVisible = w().Filepath->isVisible() && w().Destinationpath->isVisible();
            at.nextFreeFile = rt::FreeFile();
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box) {
                modal->close();
                boxes.push_back(at);
                return;
            }
            at.box = testsupport::shownBox(*box);
            boxes.push_back(at);
            testsupport::press(*box, button);
        });
    }

    // Types both paths and clicks "&Copia File"; returns when the command has.
    void copy(const std::string& source, const std::string& destination) {
        w().Filepath->setText(source);
        w().Destinationpath->setText(destination);
        w().Copy->click();
    }

    void expectFailureBox(const AtBox& at) {
        EXPECT_EQ(at.box.title, QStringLiteral("Farvelo"));
        EXPECT_EQ(at.box.text, CopyFailed);
        EXPECT_EQ(at.box.icon, QMessageBox::NoIcon);
        EXPECT_EQ(at.box.buttons.size(), 1);
        // The window is restored before the message, the files closed after.
        EXPECT_FALSE(at.animationVisible);
        EXPECT_FALSE(at.animationPlaying);
        EXPECT_TRUE(at.inputsVisible);
        EXPECT_EQ(at.status, QStringLiteral("Copia del file..."));
    }

    // After a copy that ended, or that the user declined: the status says so.
    void expectIdleAfterwards() {
        EXPECT_EQ(w().Label3->text(), Ending);
        expectWindowRestored();
    }

    // After a failure: the status shows it, as the box did without its
    // retry part, and never claims that the copy ended.
    void expectIdleAfterFailure() {
        EXPECT_EQ(w().Label3->text(), Failed);
        expectWindowRestored();
    }

    void expectWindowRestored() {
        EXPECT_FALSE(w().Animation1->isVisible());
        EXPECT_FALSE(w().Animation1->isPlaying());
        EXPECT_TRUE(w().Filepath->isVisible() && w().Browsefile->isVisible() &&
                    w().Destinationpath->isVisible() && w().Browsedestination->isVisible());
        EXPECT_EQ(rt::FreeFile(), 1) << "a file was left open";
        EXPECT_FALSE(w().jobRunning());
        ASSERT_FALSE(drawn.empty());
        EXPECT_EQ(drawn.back(), 0);
        // No bar: the top row, above the text, is white all along.
        const QImage bar = w().Picture1->image();
        for (int x = 0; x < bar.width(); ++x) {
            ASSERT_EQ(bar.pixel(x, 0), qRgb(255, 255, 255)) << x;
        }
    }

    testsupport::ScratchDir scratch{"copy"};
    const fs::path dir = scratch.path();
    std::string mounted;
    int beepsBefore = 0;
    std::vector<int> drawn;
    std::vector<AtBox> boxes;
    AtFirstDraw firstDraw;
};

struct SizeCase {
    const char* name;
    std::size_t size;
    std::vector<int> drawn;  // the bar's values in the loop, then the two resets
};

std::vector<SizeCase> sizeCases() {
    std::vector<int> everyPercent;
    for (int p = 1; p <= 100; ++p) {
        everyPercent.push_back(p);
    }
    everyPercent.insert(everyPercent.end(), {0, 0});
    return {
        {"empty_source_is_copied", 0, {100, 0, 0}},
        {"one_short_block", 300, {100, 0, 0}},
        {"one_whole_block", 1024, {100, 0, 0}},
        {"hundred_shown_before_the_last_byte", 1025, {100, 0, 0}},
        {"three_blocks", 3000, {35, 69, 100, 0, 0}},
        {"three_mebibytes_draw_every_percent_once", 3 << 20, everyPercent},
    };
}

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class CopySizes : public CopyTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(CopySizes, CopiesByteForByteAndDrawsEachNewPercentage) {
    const SizeCase& c = GetParam();
    const std::string data = randomBytes(c.size, 11);
    writeFile(path("source.bin"), data);
    answers({});

    copy(path("source.bin"), path("copy.bin"));

    EXPECT_TRUE(readFile(path("copy.bin")) == data);
    EXPECT_TRUE(fs::is_regular_file(path("copy.bin")));
    EXPECT_EQ(drawn, c.drawn);
    EXPECT_TRUE(boxes.empty()) << boxes.front().box.text.toStdString();
    EXPECT_EQ(platform::beepCount(), beepsBefore);
    expectIdleAfterwards();

    ASSERT_TRUE(firstDraw.seen);
    EXPECT_EQ(firstDraw.status, QStringLiteral("Copia del file..."));
    EXPECT_TRUE(firstDraw.animationVisible);
    EXPECT_TRUE(firstDraw.animationPlaying);
    EXPECT_TRUE(firstDraw.inputsHidden);
    EXPECT_TRUE(firstDraw.buttonsLive);
    EXPECT_TRUE(firstDraw.jobRunning);

    // The block buffer lives on with the last block in it.
    const std::size_t lastBlock = c.size == 0 ? 0 : (c.size - 1) / 1024 * 1024;
    EXPECT_TRUE(General::LastCopiedBlock() == data.substr(lastBlock));
    EXPECT_EQ(readFile(path("source.bin")).size(), c.size);
}

INSTANTIATE_TEST_SUITE_P(Table, CopySizes, testing::ValuesIn(sizeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

using testsupport::InjectedFaults;

// The bar's values as the plain block loop draws them: 1024-byte blocks, the
// share written taken upward, drawn when it changes; then the two resets.
std::vector<int> blockLoopDrawing(std::int64_t length) {
    std::vector<int> values;
    int last = 0;
    std::int64_t written = 0;
    do {
        written += std::min<std::int64_t>(1024, length - written);
        const int shown = length == 0 ? 100 : static_cast<int>(100 - (100 * (length - written)) / length);
        if (shown != last) {
            values.push_back(last = shown);
        }
    } while (written != length);
    values.insert(values.end(), {0, 0});
    return values;
}

// The kernel's copy and the file layer's own reads and writes (as where the
// kernel refuses to copy between two file systems) give the same bytes and
// draw the bar at the same values as the plain block loop.
struct SpanCase {
    const char* name;
    std::int64_t size;
    bool refused;  // the kernel's copy refused
};

void PrintTo(const SpanCase& c, std::ostream* os) { *os << c.name; }

class CopySpans : public CopyTest, public testing::WithParamInterface<SpanCase> {};

TEST_P(CopySpans, DrawTheBlockLoopsValuesAndCopyExactly) {
    const SpanCase& c = GetParam();
    const InjectedFaults faults({.refuseKernelCopy = c.refused});
    const std::string data = randomBytes(static_cast<std::size_t>(c.size), 21);
    writeFile(path("source.bin"), data);
    answers({});

    copy(path("source.bin"), path("copy.bin"));

    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(readFile(path("copy.bin")) == data);
    EXPECT_EQ(drawn, blockLoopDrawing(c.size));
    expectIdleAfterwards();
}

std::vector<SpanCase> spanCases() {
    const std::pair<const char*, std::int64_t> sizes[] = {
        {"empty", 0},
        {"one_byte", 1},
        {"block_less_one", 1023},
        {"one_block", 1024},
        {"block_and_one", 1025},
        {"hundred_KiB_and_7", (100 << 10) + 7},
        {"three_MiB_and_5", (3 << 20) + 5},
    };
    std::vector<SpanCase> cases;
    for (const auto& [name, size] : sizes) {
        cases.push_back({name, size, false});
    }
    for (const auto& [name, size] : sizes) {
        static std::deque<std::string> names;  // push_back keeps earlier names in place
        names.push_back(std::string(name) + "_refused");
        cases.push_back({names.back().c_str(), size, true});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, CopySpans, testing::ValuesIn(spanCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A fault underneath: a span that fails midway (in the kernel's copy and in
// the layer's own), and a final sync that fails; into a new name and over an
// old destination after "Sì". The failure message, one line in the log with
// the cause, no "Fine", and the destination as it was: nothing new under its
// name, the old file byte for byte, nothing else in the folder.
struct FaultCase {
    const char* name;
    sys::Faults faults;
    const char* cause;
    bool whole;  // the whole source was written before the fault
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class CopyFaults : public CopyTest, public testing::WithParamInterface<std::tuple<FaultCase, bool>> {};

TEST_P(CopyFaults, ShowTheFailureAndLeaveTheDestinationAsItWas) {
    const auto& [c, replacing] = GetParam();
    const std::string data = randomBytes(3 << 20, 22);
    writeFile(path("source.bin"), data);
    if (replacing) {
        writeFile(path("copy.bin"), "old content");
    }
    const std::set<std::string> before = namesIn(dir);
    std::vector<std::string> logged;
    const testsupport::LogCapture log(logged);
    if (replacing) {
        answers({QMessageBox::Yes, QMessageBox::Ok});
    } else {
        answers({QMessageBox::Ok});
    }
    {
        const InjectedFaults faults(c.faults);
        copy(path("source.bin"), path("copy.bin"));
    }

    ASSERT_EQ(boxes.size(), replacing ? 2u : 1u);
    expectFailureBox(boxes.back());
    EXPECT_EQ(namesIn(dir), before) << "nothing new in the folder";
    if (replacing) {
        EXPECT_EQ(readFile(path("copy.bin")), "old content");
    }
    if (!c.whole) {
        ASSERT_GE(drawn.size(), 2u);
        EXPECT_LT(drawn[drawn.size() - 2], 100) << "the bar stopped where the copy did";
    }
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find(path("copy.bin")), std::string::npos) << logged[0];
    EXPECT_NE(logged[0].find(c.cause), std::string::npos) << logged[0];
    expectIdleAfterFailure();
}

INSTANTIATE_TEST_SUITE_P(
    Table, CopyFaults,
    testing::Combine(
        testing::Values(FaultCase{"span_fails_in_the_kernel",
                                  {.failCopyAt = (1 << 20) + 333, .copyError = EIO},
                                  std::strerror(EIO),
                                  false},
                        FaultCase{"span_fails_in_the_buffers",
                                  {.refuseKernelCopy = true, .failCopyAt = (1 << 20) + 333, .copyError = EIO},
                                  std::strerror(EIO),
                                  false},
                        FaultCase{"sync_fails_with_an_io_error", {.syncError = EIO}, std::strerror(EIO), true},
                        FaultCase{"sync_finds_the_disk_full", {.syncError = ENOSPC}, std::strerror(ENOSPC), true},
                        FaultCase{"sync_finds_the_quota_exceeded", {.syncError = EDQUOT}, std::strerror(EDQUOT),
                                  true}),
        testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_replacing" : "_new_name");
    });

struct MissingCase {
    const char* name;
    bool source;
    bool destination;
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class MissingParameters : public CopyTest, public testing::WithParamInterface<MissingCase> {};

TEST_P(MissingParameters, BeepOnceAndTouchNothing) {
    writeFile(path("source.bin"), "data");
    w().Label3->setText(QStringLiteral("before"));
    answers({});

    copy(GetParam().source ? path("source.bin") : "", GetParam().destination ? path("copy.bin") : "");

    EXPECT_EQ(w().Label3->text(), QStringLiteral("Mancano Dei Parametri..."));
    EXPECT_EQ(platform::beepCount(), beepsBefore + 1);
    EXPECT_TRUE(drawn.empty());
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(fs::exists(path("copy.bin")));
    EXPECT_FALSE(w().Animation1->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Table, MissingParameters,
                         testing::Values(MissingCase{"no_source", false, true},
                                         MissingCase{"no_destination", true, false},
                                         MissingCase{"neither", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CopyTest, BlanksCountAsAPath) {
    answers({QMessageBox::Ok});
    copy("   ", path("copy.bin"));
    EXPECT_EQ(platform::beepCount(), beepsBefore);
    ASSERT_EQ(boxes.size(), 1u);
    expectFailureBox(boxes[0]);
    EXPECT_FALSE(fs::exists(path("copy.bin")));
    EXPECT_FALSE(fs::exists(dir / "   "));
    expectIdleAfterFailure();
}

TEST_F(CopyTest, AsksBeforeOverwritingAndNoLeavesEverythingAsItWas) {
    const std::string data = randomBytes(3000, 5);
    writeFile(path("source.bin"), data);
    writeFile(path("copy.bin"), "old content");

    answers({QMessageBox::No});
    copy(path("source.bin"), path("copy.bin"));

    ASSERT_EQ(boxes.size(), 1u);
    const testsupport::ShownBox& question = boxes[0].box;
    EXPECT_EQ(question.title, QStringLiteral("Farvelo"));
    EXPECT_EQ(question.text, QString::fromStdString(path("copy.bin") + Question));
    EXPECT_EQ(question.icon, QMessageBox::Question);
    ASSERT_EQ(question.buttons.size(), 2);
    EXPECT_EQ(question.defaultButton, question.buttons[0]);
    EXPECT_EQ(boxes[0].nextFreeFile, 1) << "nothing is opened before the answer";
    EXPECT_FALSE(boxes[0].animationVisible);
    EXPECT_EQ(readFile(path("copy.bin")), "old content");
    EXPECT_FALSE(firstDraw.animationVisible);
    EXPECT_EQ(drawn, std::vector<int>{0});
    expectIdleAfterwards();

    boxes.clear();
    drawn.clear();
    testsupport::resetModalAnswers();
    answers({QMessageBox::Yes});
    copy(path("source.bin"), path("copy.bin"));

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].box.text, QString::fromStdString(path("copy.bin") + Question));
    EXPECT_TRUE(readFile(path("copy.bin")) == data);
    EXPECT_EQ(drawn, (std::vector<int>{35, 69, 100, 0, 0}));
    expectIdleAfterwards();
}

// Closing the overwrite question, with Esc or by its title bar's close
// button, answers No.
TEST_F(CopyTest, ClosingTheQuestionAnswersNo) {
    writeFile(path("source.bin"), randomBytes(3000, 5));
    writeFile(path("copy.bin"), "old content");
    const std::pair<const char*, void (*)(QWidget*)> ways[] = {
        {"Esc", [](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); }},
        {"title bar's close", [](QWidget* box) { box->close(); }},
    };
    for (const auto& [way, close] : ways) {
        bool asked = false;
        testsupport::answerNextModal([&asked, close = close](QWidget* box) {
            asked = qobject_cast<QMessageBox*>(box) != nullptr;
            close(box);
        });
        answer(QMessageBox::No);  // records a box beyond the question
        copy(path("source.bin"), path("copy.bin"));
        EXPECT_TRUE(asked) << way;
        EXPECT_TRUE(boxes.empty()) << way << ": no box after the question";
        EXPECT_EQ(readFile(path("copy.bin")), "old content") << way;
        EXPECT_EQ(drawn, std::vector<int>{0}) << way;
        expectIdleAfterwards();
        testsupport::resetModalAnswers();
        boxes.clear();
        drawn.clear();
    }
}

// Anything but a regular file, as the source or at the destination, is
// refused at once with the failure message: never opened (a pipe without a
// writer would hold the open for good), never asked about, never replaced.
struct SpecialCase {
    const char* name;
    std::string (*source)(const fs::path& dir);
    std::string (*destination)(const fs::path& dir);
};

void PrintTo(const SpecialCase& c, std::ostream* os) { *os << c.name; }

std::string makeFifo(const fs::path& dir) {
    const std::string fifo = (dir / "fifo").string();
    ::mkfifo(fifo.c_str(), 0600);
    return fifo;
}

std::string makeSocket(const fs::path& dir) {
    const std::string path = (dir / "socket").string();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(fd);
    return path;
}

std::string plainSource(const fs::path& dir) {
    writeFile(dir / "source.bin", "plain source");
    return (dir / "source.bin").string();
}

std::string newDestination(const fs::path& dir) { return (dir / "copy.bin").string(); }

class SpecialFiles : public CopyTest, public testing::WithParamInterface<SpecialCase> {};

TEST_P(SpecialFiles, AreRefusedAtOnce) {
    const SpecialCase& c = GetParam();
    const std::string source = c.source(dir);
    const std::string destination = c.destination(dir);
    const auto typeOf = [](const std::string& p) { return fs::symlink_status(p).type(); };
    const fs::file_type sourceType = typeOf(source);
    const fs::file_type destinationType = typeOf(destination);

    answers({QMessageBox::Ok});
    ::alarm(30);  // an open that blocks ends the test instead of hanging it
    copy(source, destination);
    ::alarm(0);

    ASSERT_EQ(boxes.size(), 1u) << "the failure message, no question";
    expectFailureBox(boxes[0]);
    EXPECT_EQ(boxes[0].nextFreeFile, 1) << "nothing was opened";
    EXPECT_EQ(typeOf(source), sourceType);
    EXPECT_EQ(typeOf(destination), destinationType) << "the destination is as it was";
    EXPECT_EQ(drawn, std::vector<int>{0});
    expectIdleAfterFailure();
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpecialFiles,
    testing::Values(SpecialCase{"named_pipe_as_source", makeFifo, newDestination},
                    SpecialCase{"device_as_source", [](const fs::path&) { return std::string("/dev/zero"); },
                                newDestination},
                    SpecialCase{"socket_as_source", makeSocket, newDestination},
                    SpecialCase{"folder_as_source", [](const fs::path& d) { return d.string(); },
                                newDestination},
                    SpecialCase{"named_pipe_at_the_destination", plainSource, makeFifo},
                    SpecialCase{"device_at_the_destination", plainSource,
                                [](const fs::path&) { return std::string("/dev/null"); }},
                    SpecialCase{"link_to_a_pipe_at_the_destination", plainSource,
                                [](const fs::path& d) {
                                    fs::create_symlink(makeFifo(d), d / "link");
                                    return (d / "link").string();
                                }},
                    SpecialCase{"folder_at_the_destination", plainSource,
                                [](const fs::path& d) {
                                    fs::create_directory(d / "folder");
                                    return (d / "folder").string();
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that the system gives no length for while it has bytes (the files
// under /proc) is not copied as an empty one with the end message.
TEST_F(CopyTest, ASourceWithNoStatedLengthButDataIsRefused) {
    answers({QMessageBox::Ok});
    copy("/proc/self/status", path("copy.bin"));
    ASSERT_EQ(boxes.size(), 1u);
    expectFailureBox(boxes[0]);
    EXPECT_FALSE(fs::exists(path("copy.bin")));
    expectIdleAfterFailure();
}

// An old destination that cannot be looked at or deleted: the failure
// message, the destination as it was, and no claim that the copy ended.
struct UntouchedCase {
    const char* name;
    const char* destination;
    bool asked;  // whether the overwrite question comes first
    void (*arrange)(const fs::path& dir);
};

void PrintTo(const UntouchedCase& c, std::ostream* os) { *os << c.name; }

class OldDestinationKept : public CopyTest, public testing::WithParamInterface<UntouchedCase> {};

TEST_P(OldDestinationKept, ShowsTheFailureAndChangesNothing) {
    if (testsupport::ranUnprivileged()) {
        return;
    }
    const UntouchedCase& c = GetParam();
    writeFile(path("source.bin"), randomBytes(3000, 6));
    c.arrange(dir);
    const fs::path destination = dir / c.destination;
    const std::string before = readFile(destination);

    if (c.asked) {
        answers({QMessageBox::Yes, QMessageBox::Ok});
    } else {
        answers({QMessageBox::Ok});
    }
    copy(path("source.bin"), destination.string());

    ASSERT_EQ(boxes.size(), c.asked ? 2u : 1u);
    if (c.asked) {
        EXPECT_EQ(boxes[0].box.text, QString::fromStdString(destination.string() + Question));
    }
    expectFailureBox(boxes.back());
    EXPECT_EQ(readFile(destination), before);
    EXPECT_EQ(w().Label3->text(), Failed) << "the status must show the failure";
    EXPECT_EQ(drawn, std::vector<int>{0});
    EXPECT_FALSE(firstDraw.animationVisible);
    EXPECT_EQ(rt::FreeFile(), 1) << "a file was left open";
    EXPECT_TRUE(w().Filepath->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Table, OldDestinationKept,
    testing::Values(UntouchedCase{"read_only_file", "copy.bin", true,
                                  [](const fs::path& d) {
                                      writeFile(d / "copy.bin", "old content");
                                      fs::permissions(d / "copy.bin", fs::perms::owner_read |
                                                                          fs::perms::group_read |
                                                                          fs::perms::others_read);
                                  }},
                    UntouchedCase{"folder_without_write_permission", "locked/copy.bin", true,
                                  [](const fs::path& d) {
                                      fs::create_directory(d / "locked");
                                      writeFile(d / "locked" / "copy.bin", "old content");
                                      fs::permissions(d / "locked",
                                                      fs::perms::owner_read | fs::perms::owner_exec);
                                  }},
                    UntouchedCase{"existence_test_fails", "closed/copy.bin", false,
                                  [](const fs::path& d) {
                                      fs::create_directory(d / "closed");
                                      writeFile(d / "closed" / "copy.bin", "old content");
                                      fs::permissions(d / "closed", fs::perms::owner_write);
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CopyTest, AMissingSourceShowsTheFailureAndKeepsTheOldDestination) {
    writeFile(path("copy.bin"), "old content");
    answers({QMessageBox::Yes, QMessageBox::Ok});
    copy(path("missing.bin"), path("copy.bin"));

    ASSERT_EQ(boxes.size(), 2u);
    expectFailureBox(boxes[1]);
    EXPECT_EQ(readFile(path("copy.bin")), "old content");
    EXPECT_FALSE(fs::exists(path("missing.bin")));
    EXPECT_EQ(drawn, std::vector<int>{0});
    expectIdleAfterFailure();

    boxes.clear();
    testsupport::resetModalAnswers();
    answers({QMessageBox::Ok});
    copy(path("missing.bin"), path("new.bin"));
    ASSERT_EQ(boxes.size(), 1u);
    expectFailureBox(boxes[0]);
    EXPECT_FALSE(fs::exists(path("new.bin")));
    EXPECT_FALSE(fs::exists(path("missing.bin")));
    expectIdleAfterFailure();
}

struct SelfCase {
    const char* name;
    // Makes the destination path for a source at `source` in `dir`.
    std::string (*destination)(const fs::path& dir, const std::string& source);
};

void PrintTo(const SelfCase& c, std::ostream* os) { *os << c.name; }

class DestinationIsTheSource : public CopyTest, public testing::WithParamInterface<SelfCase> {};

TEST_P(DestinationIsTheSource, IsRefusedBeforeAnythingIsTouched) {
    const std::string data = randomBytes(5000, 7);
    writeFile(path("source.bin"), data);
    const std::string destination = GetParam().destination(dir, path("source.bin"));
    const auto entriesBefore = std::distance(fs::directory_iterator(dir), fs::directory_iterator());

    answers({QMessageBox::Ok});
    copy(path("source.bin"), destination);

    ASSERT_EQ(boxes.size(), 1u) << "the failure message, no question";
    expectFailureBox(boxes[0]);
    EXPECT_TRUE(readFile(path("source.bin")) == data);
    EXPECT_TRUE(readFile(destination) == data);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), entriesBefore);
    EXPECT_EQ(drawn, std::vector<int>{0});
    expectIdleAfterFailure();
}

INSTANTIATE_TEST_SUITE_P(Table, DestinationIsTheSource,
                         testing::Values(SelfCase{"same_path",
                                                  [](const fs::path&, const std::string& s) { return s; }},
                                         SelfCase{"another_path_to_it",
                                                  [](const fs::path& d, const std::string&) {
                                                      return (d / "." / "source.bin").string();
                                                  }},
                                         SelfCase{"symlink_to_it",
                                                  [](const fs::path& d, const std::string& s) {
                                                      fs::create_symlink(s, d / "link.bin");
                                                      return (d / "link.bin").string();
                                                  }},
                                         SelfCase{"hard_link_to_it",
                                                  [](const fs::path& d, const std::string& s) {
                                                      fs::create_hard_link(s, d / "hard.bin");
                                                      return (d / "hard.bin").string();
                                                  }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CopyTest, ADestinationInAMissingFolderFailsAndCreatesNothing) {
    writeFile(path("source.bin"), randomBytes(3000, 8));
    answers({QMessageBox::Ok});
    copy(path("source.bin"), path("no/such/folder/copy.bin"));

    ASSERT_EQ(boxes.size(), 1u);
    expectFailureBox(boxes[0]);
    EXPECT_EQ(boxes[0].nextFreeFile, 2) << "the source is still open at the message";
    EXPECT_FALSE(fs::exists(path("no")));
    EXPECT_EQ(drawn, std::vector<int>{0});
    expectIdleAfterFailure();
}

TEST_F(CopyTest, WildcardsInTheDestinationMeanThemselves) {
    const std::string data = randomBytes(2000, 9);
    writeFile(path("source.bin"), data);
    writeFile(path("ab.bin"), "neighbour");

    answers({});
    copy(path("source.bin"), path("a*.bin"));
    EXPECT_TRUE(boxes.empty()) << "no file of exactly that name existed";
    EXPECT_TRUE(readFile(path("a*.bin")) == data);
    EXPECT_EQ(readFile(path("ab.bin")), "neighbour");

    writeFile(path("a?.bin"), "old");
    testsupport::resetModalAnswers();
    answers({QMessageBox::Yes});
    copy(path("source.bin"), path("a?.bin"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].box.text, QString::fromStdString(path("a?.bin") + Question));
    EXPECT_TRUE(readFile(path("a?.bin")) == data);
    EXPECT_TRUE(readFile(path("a*.bin")) == data);
    EXPECT_EQ(readFile(path("ab.bin")), "neighbour");
    expectIdleAfterwards();
}

// A disk that fills during the copy: a real small one where this user may
// mount it, and everywhere a file-size limit, which gives the same short
// write (the program ignores the signal the limit raises, so the write
// fails instead of ending it); into a new name and over an old destination.
class FullDisk : public CopyTest, public testing::WithParamInterface<std::tuple<const char*, bool>> {};

TEST_P(FullDisk, ShowsTheFailureAndLeavesTheDestinationAsItWas) {
    const bool tmpfs = std::string(std::get<0>(GetParam())) == "small_tmpfs";
    const bool replacing = std::get<1>(GetParam());
    fs::path folder = dir;
    if (tmpfs) {
        fs::create_directory(path("small"));
        if (::mount("tmpfs", path("small").c_str(), "tmpfs", 0, "size=1m") != 0) {
            GTEST_SKIP() << "cannot mount a 1 MiB tmpfs here (" << std::strerror(errno)
                         << "): the file-size limit row covers the same short write";
        }
        mounted = path("small");
        folder = path("small");
    }
    const std::string destination = (folder / "copy.bin").string();
    const std::string data = randomBytes(3 << 20, 10);
    writeFile(path("source.bin"), data);
    if (replacing) {
        writeFile(destination, "old content");
    }
    const std::set<std::string> before = namesIn(folder);
    std::vector<std::string> logged;
    const testsupport::LogCapture log(logged);

    if (replacing) {
        answers({QMessageBox::Yes, QMessageBox::Ok});
    } else {
        answers({QMessageBox::Ok});
    }
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    if (!tmpfs) {
        rlimit limited = saved;
        limited.rlim_cur = 1 << 20;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    copy(path("source.bin"), destination);
    ::setrlimit(RLIMIT_FSIZE, &saved);

    ASSERT_EQ(boxes.size(), replacing ? 2u : 1u);
    expectFailureBox(boxes.back());
    EXPECT_EQ(boxes.back().nextFreeFile, 3) << "both files are closed after the message";
    EXPECT_EQ(namesIn(folder), before) << "nothing new in the folder";
    if (replacing) {
        EXPECT_EQ(readFile(destination), "old content");
    }
    // The bar stopped where the copy did; only the command reset it.
    ASSERT_GE(drawn.size(), 2u);
    EXPECT_GT(drawn[drawn.size() - 2], 0);
    EXPECT_LT(drawn[drawn.size() - 2], 100);
    expectIdleAfterFailure();
    // One line in the log, with the path and the system's cause.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("farvelo.copy"), std::string::npos) << logged[0];
    EXPECT_NE(logged[0].find(destination), std::string::npos) << logged[0];
    EXPECT_NE(logged[0].find(tmpfs ? std::strerror(ENOSPC) : std::strerror(EFBIG)), std::string::npos)
        << logged[0];
}

INSTANTIATE_TEST_SUITE_P(Table, FullDisk, testing::Combine(testing::Values("small_tmpfs", "file_size_limit"), testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_replacing" : "_new_name");
                         });

// A sparse source of more than 2 GiB, data at both ends and in the middle:
// copied exactly, its holes left holes (in the kernel's copy and in the
// layer's own).
class SparseSource : public CopyTest, public testing::WithParamInterface<const char*> {};

TEST_P(SparseSource, OfMoreThan2GiBCopiesExactlyAndStaysSparse) {
    const InjectedFaults faults({.refuseKernelCopy = std::string(GetParam()) == "refused"});
    const std::int64_t size = (std::int64_t{1} << 31) + 3000;
    const std::pair<std::int64_t, std::string> pieces[] = {
        {0, randomBytes(70000, 12)},
        {std::int64_t{1} << 30, randomBytes(70000, 17)},
        {size - 70000, randomBytes(70000, 13)},
    };
    {
        std::ofstream out(path("source.bin"), std::ios::binary);
        for (const auto& [at, bytes] : pieces) {
            out.seekp(at);
            out << bytes;
        }
    }
    ASSERT_EQ(static_cast<std::int64_t>(fs::file_size(path("source.bin"))), size);
    answers({});
    copy(path("source.bin"), path("copy.bin"));

    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(static_cast<std::int64_t>(fs::file_size(path("copy.bin"))), size);
    struct stat st {};
    ASSERT_EQ(::stat(path("copy.bin").c_str(), &st), 0);
    EXPECT_LT(st.st_blocks * 512, 3 * 70000 + (std::int64_t{1} << 20)) << "the holes were written";
    // Every byte equal: each piece of the source's data reads back from the
    // copy, and each stretch of the copy's data reads as the source's there;
    // the rest is holes in both, zeros.
    const auto readAt = [](const std::string& file, std::int64_t at, std::size_t count) {
        std::ifstream in(file, std::ios::binary);
        in.seekg(at);
        std::string bytes(count, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(count));
        return bytes;
    };
    for (const auto& [at, bytes] : pieces) {
        EXPECT_TRUE(readAt(path("copy.bin"), at, bytes.size()) == bytes) << "at " << at;
    }
    const int fd = ::open(path("copy.bin").c_str(), O_RDONLY);
    for (off_t at = ::lseek(fd, 0, SEEK_DATA); at >= 0; at = ::lseek(fd, at, SEEK_DATA)) {
        const off_t end = ::lseek(fd, at, SEEK_HOLE);
        const auto count = static_cast<std::size_t>(end - at);
        ASSERT_LT(count, 1u << 24) << "a stretch of data where the source has a hole, at " << at;
        EXPECT_TRUE(readAt(path("copy.bin"), at, count) == readAt(path("source.bin"), at, count))
            << "at " << at;
        at = end;
    }
    ::close(fd);
    ASSERT_EQ(drawn.size(), 102u);
    for (int p = 1; p <= 100; ++p) {
        EXPECT_EQ(drawn[static_cast<std::size_t>(p - 1)], p);
    }
    fs::remove(path("copy.bin"));
    expectIdleAfterwards();
}

INSTANTIATE_TEST_SUITE_P(Table, SparseSource, testing::Values("in_the_kernel", "refused"),
                         [](const auto& info) { return std::string(info.param); });

// Inside a file system that shares extents (btrfs, XFS with reflink), the
// kernel may clone the copy instead of moving its bytes: the copy is exact
// all the same. On an image of each, loop-mounted, where this user may.
class SharedExtents : public CopyTest, public testing::WithParamInterface<const char*> {};

TEST_P(SharedExtents, ACopyInsideTheFileSystemIsExact) {
    const std::string type = GetParam();
    const std::string mkfs = "mkfs." + type;
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a " << type << " image needs root";
    }
    if (std::system(("command -v " + mkfs + " >/dev/null").c_str()) != 0) {
        GTEST_SKIP() << mkfs << " is not installed (tools/install-deps.sh)";
    }
    const std::string image = path(type + ".img");
    fs::create_directory(path("mnt"));
    writeFile(image, "");
    fs::resize_file(image, std::uintmax_t{320} << 20);
    const std::string options = type == "xfs" ? " -q -m reflink=1 " : " -q ";
    if (std::system((mkfs + options + image + " >/dev/null 2>&1").c_str()) != 0 ||
        std::system(("mount -o loop " + image + " " + path("mnt") + " 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "cannot make and loop-mount a " << type << " image here";
    }
    mounted = path("mnt");
    const std::string data = randomBytes((8 << 20) + 123, 23);
    writeFile(path("mnt/source.bin"), data);
    answers({});

    copy(path("mnt/source.bin"), path("mnt/copy.bin"));

    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(readFile(path("mnt/copy.bin")) == data);
    EXPECT_EQ(drawn, blockLoopDrawing(static_cast<std::int64_t>(data.size())));
    expectIdleAfterwards();
}

INSTANTIATE_TEST_SUITE_P(Table, SharedExtents, testing::Values("btrfs", "xfs"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(CopyTest, TheAnimationPlaysThroughoutTheBlockLoop) {
    // A source large enough for several of the loop's breaks for timers.
    {
        const std::string chunk = randomBytes(1 << 20, 14);
        std::ofstream out(path("source.bin"), std::ios::binary);
        for (int i = 0; i < 512; ++i) {
            out << chunk;
        }
    }
    struct Sample {
        bool visible;
        bool playing;
        int frame;
    };
    std::vector<Sample> samples;
    QTimer sampler;
    sampler.setInterval(1);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (w().jobRunning() && drawn.size() > 1) {
            samples.push_back(
                {w().Animation1->isVisible(), w().Animation1->isPlaying(), w().Animation1->currentFrame()});
            // A busy machine: the loop's breaks come late and irregularly.
            QThread::msleep(60);
        }
    });
    sampler.start();
    answers({});
    copy(path("source.bin"), path("copy.bin"));
    sampler.stop();

    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(fs::file_size(path("copy.bin")), 512u << 20);
    ASSERT_GE(samples.size(), 3u) << "timers get through during the loop";
    for (const Sample& s : samples) {
        EXPECT_TRUE(s.visible);
        EXPECT_TRUE(s.playing);
    }
    // Every break moves the clip on by the time it took, though a sample
    // may come before the clip's own timer in the same break.
    std::set<int> frames;
    for (std::size_t i = 2; i < samples.size(); ++i) {
        EXPECT_NE(samples[i].frame, samples[i - 2].frame) << "the clip moves on at its own pace";
        frames.insert(samples[i].frame);
    }
    EXPECT_GE(frames.size(), 2u);
    expectIdleAfterwards();
}

TEST_F(CopyTest, CancelDuringTheEventPumpEndsTheJobAfterOneBlockThenCloses) {
    const std::string data = randomBytes(3 << 20, 15);
    writeFile(path("source.bin"), data);
    // Clicks waiting when the job lets events through once before its first
    // block: a second copy (ignored) and the close.
    QMetaObject::invokeMethod(
        w().Copy, [this] { w().Copy->click(); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        w().Cancel, [this] { w().Cancel->click(); }, Qt::QueuedConnection);
    answers({});

    copy(path("source.bin"), path("copy.bin"));

    EXPECT_TRUE(boxes.empty()) << "no message, and no second job asking to overwrite";
    EXPECT_FALSE(fs::exists(path("copy.bin"))) << "the partial destination is removed";
    EXPECT_EQ(drawn, (std::vector<int>{1, 0}));
    EXPECT_TRUE(w().isVisible()) << "the window closes once the command has returned";
    EXPECT_EQ(w().Label3->text(), Copying) << "a stopped copy did not end";
    expectWindowRestored();
    EXPECT_TRUE(QTest::qWaitFor([this] { return !w().isVisible(); }, 2000));
}

// A source long enough that input can arrive during the block loop: data
// all through (holes would be skipped at once), a MiB of random bytes
// repeated, each copy marked.
void writeLongSource(const std::string& path, std::uintmax_t size) {
    std::string chunk = randomBytes(1 << 20, 16);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::uintmax_t done = 0; done < size; done += chunk.size()) {
        chunk[0] = static_cast<char>(done >> 20);
        out.write(chunk.data(),
                  static_cast<std::streamsize>(std::min<std::uintmax_t>(chunk.size(), size - done)));
    }
}

// Input that arrives while the block loop runs: from a timer, as the loop
// lets timers through, once the bar has moved.
class DuringTheLoop {
public:
    DuringTheLoop(Farvelo& window, const std::vector<int>& drawn, std::function<void()> input)
        : input_(std::move(input)) {
        QObject::connect(&timer_, &QTimer::timeout, [this, &window, &drawn] {
            if (!sent && window.jobRunning() && drawn.size() >= 3) {
                sent = true;
                atPercent = drawn.back();
                input_();
            }
        });
        timer_.start(1);
    }
    bool sent = false;
    int atPercent = 0;

private:
    std::function<void()> input_;
    QTimer timer_;
};

TEST_F(CopyTest, KeysAndClicksDuringTheBlockLoopWaitForTheEndOfTheCopy) {
    writeLongSource(path("source.bin"), 256u << 20);
    int handledDuringTheJob = 0;
    int handled = 0;
    QObject::connect(w().Command3, &QToolButton::clicked, [&] {
        ++handled;
        handledDuringTheJob += w().jobRunning() ? 1 : 0;
    });
    // "&Decomprimi" by its access key and by a click.
    const DuringTheLoop input(w(), drawn, [this] {
        QTest::keyClick(&w(), Qt::Key_D, Qt::AltModifier);
        QTest::mouseClick(w().Command3, Qt::LeftButton);
    });
    answers({});

    copy(path("source.bin"), path("copy.bin"));

    ASSERT_TRUE(input.sent);
    EXPECT_LT(input.atPercent, 100) << "the input came during the loop";
    EXPECT_EQ(handled, 0) << "nothing was handled while the copy ran";
    EXPECT_EQ(fs::file_size(path("copy.bin")), 256u << 20) << "the copy ran to its end";
    expectIdleAfterwards();
    // Then both are handled: the expansion refuses the name that now exists.
    EXPECT_TRUE(QTest::qWaitFor([&] { return handled == 2; }, 5000));
    EXPECT_EQ(handledDuringTheJob, 0);
    EXPECT_EQ(w().Label3->text(),
              QStringLiteral("Il file esiste già! Inserire un nome di file inesistente."));
    EXPECT_TRUE(boxes.empty());
}

// "&Annulla" gets through the held input: the copy stops after its current
// span, shows nothing and logs nothing, leaves the destination as it was
// (nothing under a new name, the old file after "Sì"), and the window
// closes. A file that another program puts at the name meanwhile is left
// alone.
struct AnnullaCase {
    const char* name;
    bool key;
    bool replacing;  // an old destination, answered "Sì"
    bool another;    // another program puts a file at the name before the close
};

void PrintTo(const AnnullaCase& c, std::ostream* os) { *os << c.name; }

class AnnullaDuringTheLoop : public CopyTest, public testing::WithParamInterface<AnnullaCase> {};

TEST_P(AnnullaDuringTheLoop, EndsTheCopyAfterItsSpanLeavingTheDestinationThenCloses) {
    const AnnullaCase& c = GetParam();
    writeLongSource(path("source.bin"), 512u << 20);
    if (c.replacing) {
        writeFile(path("copy.bin"), "old content");
    }
    std::vector<std::string> logged;
    const testsupport::LogCapture log(logged);
    const DuringTheLoop input(w(), drawn, [this, &c] {
        if (c.another) {
            writeFile(path("copy.bin"), "another file");
        }
        if (c.key) {
            QTest::keyClick(&w(), Qt::Key_A, Qt::AltModifier);
        } else {
            QTest::mouseClick(w().Cancel, Qt::LeftButton);
        }
    });
    if (c.replacing) {
        answers({QMessageBox::Yes});
    } else {
        answers({});
    }

    copy(path("source.bin"), path("copy.bin"));

    ASSERT_TRUE(input.sent);
    EXPECT_EQ(boxes.size(), c.replacing ? 1u : 0u) << "nothing but the question";
    EXPECT_LT(input.atPercent, 100);
    if (c.another) {
        EXPECT_EQ(readFile(path("copy.bin")), "another file");
    } else if (c.replacing) {
        EXPECT_EQ(readFile(path("copy.bin")), "old content");
    } else {
        EXPECT_FALSE(fs::exists(path("copy.bin"))) << "nothing of the copy is left";
    }
    const std::set<std::string> left{"source.bin", "copy.bin"};
    EXPECT_EQ(namesIn(dir), c.another || c.replacing ? left : std::set<std::string>{"source.bin"});
    EXPECT_TRUE(logged.empty()) << logged.front();
    EXPECT_NE(w().Label3->text(), Ending);
    EXPECT_EQ(rt::FreeFile(), 1) << "a file was left open";
    EXPECT_TRUE(QTest::qWaitFor([this] { return !w().isVisible(); }, 5000));
}

INSTANTIATE_TEST_SUITE_P(Table, AnnullaDuringTheLoop,
                         testing::Values(AnnullaCase{"access_key", true, false, false},
                                         AnnullaCase{"click", false, false, false},
                                         AnnullaCase{"click_replacing", false, true, false},
                                         AnnullaCase{"another_file_appears_at_the_name", false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// While the final sync runs (here held at its gate until the test lets it
// go), the bar stays at 100 and the animation plays; a close then ends the
// job at once, the sync still held: the copy does not land, the old
// destination (after "Sì") stays, and nothing claims that the copy ended.
class CloseDuringTheFinalSync : public CopyTest, public testing::WithParamInterface<bool> {};

TEST_P(CloseDuringTheFinalSync, EndsWithoutWaitingAndNothingLands) {
    const bool replacing = GetParam();
    const std::string data = randomBytes(3 << 20, 24);
    writeFile(path("source.bin"), data);
    if (replacing) {
        writeFile(path("copy.bin"), "old content");
    }
    bool closed = false;
    bool playing = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (!closed && w().jobRunning() && sys::syncGate().waitForArrival(std::chrono::milliseconds(0))) {
            closed = true;
            playing = w().Animation1->isPlaying() && w().Animation1->isVisible();
            QTest::mouseClick(w().Cancel, Qt::LeftButton);
        }
    });
    closer.start(1);
    if (replacing) {
        answers({QMessageBox::Yes});
    } else {
        answers({});
    }
    bool stillHeld = false;
    {
        const InjectedFaults faults({.holdSyncs = true});
        copy(path("source.bin"), path("copy.bin"));
        stillHeld = sys::syncGate().waitForArrival(std::chrono::milliseconds(0));
    }

    ASSERT_TRUE(closed) << "the close came during the final sync";
    EXPECT_TRUE(stillHeld) << "the job ended while its sync was still held: it did not wait";
    EXPECT_TRUE(playing) << "the animation plays during the sync";
    // The bar stayed at 100 (the close came then); only the command reset it.
    ASSERT_GE(drawn.size(), 2u);
    EXPECT_EQ(drawn[drawn.size() - 2], 100);
    EXPECT_EQ(drawn.back(), 0);
    EXPECT_EQ(boxes.size(), replacing ? 1u : 0u);
    if (replacing) {
        EXPECT_EQ(readFile(path("copy.bin")), "old content");
        EXPECT_EQ(namesIn(dir), (std::set<std::string>{"source.bin", "copy.bin"}));
    } else {
        EXPECT_EQ(namesIn(dir), std::set<std::string>{"source.bin"}) << "the copy did not land";
    }
    EXPECT_NE(w().Label3->text(), Ending);
    EXPECT_EQ(rt::FreeFile(), 1) << "a file was left open";
    EXPECT_TRUE(QTest::qWaitFor([this] { return !w().isVisible(); }, 5000));
}

INSTANTIATE_TEST_SUITE_P(Table, CloseDuringTheFinalSync, testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "replacing" : "new_name"); });

// What happens at the destination's name while the copy writes: a file that
// appears at a new name is the copy's failure and stays as it is; after
// "Sì", the copy lands in place of whatever holds the name at the end (the
// old file, another one put there, or nothing once it was deleted).
struct MeanwhileCase {
    const char* name;
    bool replacing;
    void (*meanwhile)(const fs::path& destination);
    bool lands;
};

void PrintTo(const MeanwhileCase& c, std::ostream* os) { *os << c.name; }

class MeanwhileAtTheName : public CopyTest, public testing::WithParamInterface<MeanwhileCase> {};

TEST_P(MeanwhileAtTheName, FailsOrLandsAsTheNamingSays) {
    const MeanwhileCase& c = GetParam();
    writeLongSource(path("source.bin"), 256u << 20);
    if (c.replacing) {
        writeFile(path("copy.bin"), "old content");
    }
    std::vector<std::string> logged;
    const testsupport::LogCapture log(logged);
    const DuringTheLoop input(w(), drawn, [this, &c] { c.meanwhile(path("copy.bin")); });
    if (c.replacing) {
        answers({QMessageBox::Yes, QMessageBox::Ok});
    } else {
        answers({QMessageBox::Ok});
    }

    copy(path("source.bin"), path("copy.bin"));

    ASSERT_TRUE(input.sent);
    EXPECT_EQ(namesIn(dir), (std::set<std::string>{"source.bin", "copy.bin"}));
    if (c.lands) {
        EXPECT_EQ(boxes.size(), c.replacing ? 1u : 0u);
        EXPECT_EQ(fs::file_size(path("copy.bin")), 256u << 20) << "the whole copy landed";
        EXPECT_TRUE(logged.empty());
        expectIdleAfterwards();
    } else {
        ASSERT_EQ(boxes.size(), 1u);
        expectFailureBox(boxes[0]);
        EXPECT_EQ(readFile(path("copy.bin")), "another file");
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find(path("copy.bin")), std::string::npos) << logged[0];
        EXPECT_NE(logged[0].find("appeared meanwhile"), std::string::npos) << logged[0];
        expectIdleAfterFailure();
    }
}

void anotherFile(const fs::path& at) { writeFile(at, "another file"); }

INSTANTIATE_TEST_SUITE_P(
    Table, MeanwhileAtTheName,
    testing::Values(MeanwhileCase{"a_file_appears_at_a_new_name", false, anotherFile, false},
                    MeanwhileCase{"the_old_one_replaced_by_another", true,
                                  [](const fs::path& at) {
                                      writeFile(at.string() + ".other", "another file");
                                      fs::rename(at.string() + ".other", at);
                                  },
                                  true},
                    MeanwhileCase{"the_old_one_deleted", true, [](const fs::path& at) { fs::remove(at); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
