// Every writer of a destination lands it whole or not at all: one table over
// the three writers (the copy through the real window, the window's
// expansion, farvelo -x) and the ways a job ends. Each row checks what is
// under the final name (the whole new bytes, or what was there before),
// that nothing else is left in the folder, and what the job said (its status
// line and boxes, or its exit status and line). Besides: the bits and time
// a landed file takes, a name that appears meanwhile, and the animation
// while a writer waits for the disk.
//
// The sources live in in/, the destinations in out/, so that the folder a
// row looks at holds nothing but what the job left.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/msgbox.h"
#include "platform/picturebox.h"
#include "sys/faults.h"
#include "sys/landing.h"
#include "terminal/expand_cli.h"
#include "tests/support/exec_program.h"
#include "tests/support/files.h"
#include "tests/support/injected_faults.h"
#include "tests/support/log_capture.h"
#include "tests/support/window_fixture.h"
#include "tools/szdd_encoder.h"

namespace fs = std::filesystem;

namespace {

using testsupport::InjectedFaults;
using testsupport::namesIn;
using testsupport::readFile;
using testsupport::writeFile;

const fs::path Program = fs::path(FARVELO_BUILD_DIR) / "farvelo";
// Set in a child that runs a row's job until it is killed: the scratch
// folder the parent made.
const char* const ChildFolder = "FARVELO_LANDING_CHILD";

const QString CopyFailed = QStringLiteral("Errore Di Copia!, Riprovare di nuovo...");
const QString CopyEnded = QStringLiteral("Fine Copia del file...");
const QString Copying = QStringLiteral("Copia del file...");
const QString CopyFailedStatus = QStringLiteral("Errore Di Copia!");
const QString ExpansionFailed = QStringLiteral("Errore di Decompressione!, Riprova di nuovo...");
const QString ExpansionEnded = QStringLiteral("Fine Decompressione del file");
const QString Expanding = QStringLiteral("Fase di Decompressione del file...");

std::string packed(const std::string& data) {
    szdd_encoder::EncodeOptions options;
    options.literalsOnly = true;  // quick to make for any size
    const std::vector<std::uint8_t> bytes = szdd_encoder::encode(
        std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), options);
    return std::string(bytes.begin(), bytes.end());
}

enum class Writer { Copy, Expansion, Terminal };

const char* writerName(Writer writer) {
    switch (writer) {
    case Writer::Copy:
        return "copy";
    case Writer::Expansion:
        return "expansion";
    case Writer::Terminal:
        break;
    }
    return "terminal";
}

enum class Ending {
    Lands,       // the job runs to its end
    WriteFails,  // a file-size limit of 1 MiB in the middle of the data (EFBIG)
    DiskFills,   // a 1 MiB tmpfs that fills in the middle of the data (ENOSPC)
    SyncFails,   // the final sync fails (EIO, through the seam)
    Close,       // the window's close ("&Annulla"), or SIGTERM, in the middle of the data
    Killed,      // SIGKILL in the middle of the data, in a child process
};

const char* endingName(Ending ending) {
    switch (ending) {
    case Ending::Lands:
        return "lands";
    case Ending::WriteFails:
        return "write_fails";
    case Ending::DiskFills:
        return "disk_fills";
    case Ending::SyncFails:
        return "sync_fails";
    case Ending::Close:
        return "close";
    case Ending::Killed:
        break;
    }
    return "killed";
}

struct Row {
    Writer writer;
    Ending ending;
    bool replacing;  // an old file at the name (the copy answered "Sì", the terminal given -f)
    bool fallback;   // no unnamed files (O_TMPFILE refused through the seam): a hidden name
};

std::string rowName(const Row& row) {
    return std::string(writerName(row.writer)) + "_" + endingName(row.ending) +
           (row.replacing ? "_replacing" : "_new_name") + (row.fallback ? "_hidden_name" : "");
}

void PrintTo(const Row& row, std::ostream* os) { *os << rowName(row); }

// The window's expansion never replaces (the command refuses an existing
// name); a job killed with SIGKILL may leave the fallback's hidden file (no
// program can remove it); the seam reaches the terminal's code only in this
// process, where no signal can be sent to it.
std::vector<Row> rows() {
    std::vector<Row> all;
    for (const Writer writer : {Writer::Copy, Writer::Expansion, Writer::Terminal}) {
        for (const Ending ending : {Ending::Lands, Ending::WriteFails, Ending::DiskFills, Ending::SyncFails,
                                    Ending::Close, Ending::Killed}) {
            for (const bool replacing : {false, true}) {
                for (const bool fallback : {false, true}) {
                    const bool signalled = ending == Ending::Close || ending == Ending::Killed;
                    if ((writer == Writer::Expansion && replacing) || (ending == Ending::Killed && fallback) ||
                        (writer == Writer::Terminal && signalled && fallback)) {
                        continue;
                    }
                    all.push_back({writer, ending, replacing, fallback});
                }
            }
        }
    }
    return all;
}

// How a job ended, as the user saw it.
struct Told {
    std::vector<testsupport::ShownBox> boxes;
    QString status;
    int exitStatus = -1;  // the terminal: its exit status, -1 when a signal ended it
    int signal = 0;
    std::string err;
};

// Lets go of what the writeback's gate holds should a test's own condition
// never come, so that the test fails instead of hanging.
class GateGuard {
public:
    GateGuard() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            fired = true;
            sys::writebackGate().open();
        });
        timer_.start(60000);
    }
    bool fired = false;

private:
    QTimer timer_;
};

class LandingTest : public testsupport::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (const char* folder = std::getenv(ChildFolder)) {
            root = folder;
        } else {
            scratch.emplace("landing-writers");
            root = scratch->path();
            fs::create_directories(root / "in");
            fs::create_directories(root / "out");
        }
    }
    void TearDown() override {
        if (mounted) {
            ::umount2((root / "out").c_str(), MNT_DETACH);
        }
        WindowTest::TearDown();
    }

    fs::path in(const std::string& name) const { return root / "in" / name; }
    fs::path out(const std::string& name = {}) const { return name.empty() ? root / "out" : root / "out" / name; }

    // A 1 MiB tmpfs over out/; false when none can be mounted here.
    bool mountSmallDisk() {
        mounted = ::mount("tmpfs", out().c_str(), "tmpfs", 0, "size=1m") == 0;
        return mounted;
    }

    // The source of `writer` with `data`, and what its job takes as its
    // source's path.
    fs::path makeSource(Writer writer, const std::string& data) const {
        const fs::path source = writer == Writer::Copy ? in("data.bin") : in("data.bi_");
        EXPECT_TRUE(writeFile(source, writer == Writer::Copy ? data : packed(data)));
        return source;
    }

    // Queues answers for the boxes: "Sì" for a question, OK for any other,
    // each recorded.
    void answerBoxes(std::vector<testsupport::ShownBox>& shown) {
        for (int i = 0; i < 3; ++i) {
            testsupport::answerNextModal([&shown](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                if (!box) {
                    modal->close();
                    return;
                }
                shown.push_back(testsupport::shownBox(*box));
                testsupport::press(*box, box->button(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok);
            });
        }
    }

    // Runs the window's job of `writer` from `source` to out/data.bin.
    void runWindowJob(Writer writer, const fs::path& source) {
        w().Filepath->setText(source.string());
        w().Destinationpath->setText(out("data.bin").string());
        if (writer == Writer::Copy) {
            w().Copy->click();
        } else {
            QTest::mouseClick(w().Command3, Qt::LeftButton);
        }
    }

    // The terminal's arguments for `source` into out/data.bin.
    std::vector<std::string> terminalArguments(const std::string& source, bool force) const {
        std::vector<std::string> arguments{"-x", "-q", "-d", out().string(), "--name", "data.bin"};
        if (force) {
            arguments.push_back("-f");
        }
        arguments.push_back(source);
        return arguments;
    }

    std::optional<testsupport::ScratchDir> scratch;
    fs::path root;
    bool mounted = false;
};

// Runs the real program with `arguments`, standard error kept; a file-size
// limit of `limit` bytes when given (SIGXFSZ left at its default: the
// program must ignore it itself).
Told runProgram(const std::vector<std::string>& arguments, std::optional<rlim_t> limit, const fs::path& err) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::unsetenv("DISPLAY");
        ::signal(SIGXFSZ, SIG_DFL);
        if (limit) {
            const rlimit limited{*limit, *limit};
            ::setrlimit(RLIMIT_FSIZE, &limited);
        }
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (e < 0 || null < 0) {
            ::_exit(127);
        }
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(e, 2);
        testsupport::execProgram(Program, arguments);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Told told;
    told.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    told.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    told.err = readFile(err);
    fs::remove(err);
    return told;
}

// Runs the terminal's expansion in this process, where the seam reaches it,
// standard error kept; the interrupt handlers it installs are taken back.
Told runTerminalHere(const std::vector<std::string>& arguments, const fs::path& err) {
    constexpr int Handled[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
    struct sigaction saved[std::size(Handled)];
    for (std::size_t i = 0; i < std::size(Handled); ++i) {
        ::sigaction(Handled[i], nullptr, &saved[i]);
    }
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int kept = ::dup(STDERR_FILENO);
    ::dup2(e, STDERR_FILENO);
    Told told;
    told.exitStatus = terminal::run(arguments, "", "");
    ::dup2(kept, STDERR_FILENO);
    ::close(kept);
    ::close(e);
    for (std::size_t i = 0; i < std::size(Handled); ++i) {
        ::sigaction(Handled[i], &saved[i], nullptr);
    }
    told.err = readFile(err);
    fs::remove(err);
    return told;
}

// Feeds the real program's standard input from a pipe, half of `input`,
// until it has written part of its file into `folder`; then sends `signal`.
Told signalTerminalMidway(const std::vector<std::string>& arguments, const std::string& input,
                          const fs::path& folder, int signal) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::unsetenv("DISPLAY");
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ::dup2(fds[0], 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        testsupport::execProgram(Program, arguments);
    }
    ::close(fds[0]);
    const auto previous = ::signal(SIGPIPE, SIG_IGN);
    const std::size_t half = input.size() / 2;
    for (std::size_t at = 0; at < half;) {
        const ssize_t put = ::write(fds[1], input.data() + at, half - at);
        if (put <= 0) {
            break;
        }
        at += std::size_t(put);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (testsupport::landingBytes(pid, folder) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GT(testsupport::landingBytes(pid, folder), 0u) << "the expansion did not start";
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(fds[1]);
    ::signal(SIGPIPE, previous);
    Told told;
    told.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    told.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return told;
}

// Runs this test again in a child, with FARVELO_LANDING_CHILD naming the
// scratch folder; once the child has written `bytes` into `folder`, kills it
// with SIGKILL. Gives the child's wait status.
int killChildMidway(const fs::path& root, const fs::path& folder, std::uintmax_t bytes) {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv(ChildFolder, root.c_str(), 1);
        // The child runs this one test: a sharded run's shard would leave
        // it out.
        ::unsetenv("GTEST_TOTAL_SHARDS");
        ::unsetenv("GTEST_SHARD_INDEX");
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ::dup2(null, 1);
        ::dup2(null, 2);
        char* const argv[] = {const_cast<char*>("landing-child"), const_cast<char*>(filter.c_str()), nullptr};
        ::execv("/proc/self/exe", argv);
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (testsupport::landingBytes(pid, folder) < bytes && std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            ADD_FAILURE() << "the child ended before it was killed";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GE(testsupport::landingBytes(pid, folder), bytes) << "the child's job did not get that far";
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

class LandingEndings : public LandingTest, public testing::WithParamInterface<Row> {};

TEST_P(LandingEndings, LeaveTheNameWholeOrAsItWas) {
    const Row& row = GetParam();
    const bool inChild = std::getenv(ChildFolder) != nullptr;
    if (!inChild && row.ending == Ending::DiskFills && !mountSmallDisk()) {
        GTEST_SKIP() << "cannot mount a 1 MiB tmpfs here (" << std::strerror(errno)
                     << "): the file-size limit rows give the same short write";
    }
    const std::size_t size = row.ending == Ending::Close ? std::size_t{64} << 20 : std::size_t{3} << 20;
    const std::string data = testsupport::randomBytes(size, 31);
    const std::string old = "old content";
    fs::path source = in(row.writer == Writer::Copy ? "data.bin" : "data.bi_");
    if (!inChild) {
        source = makeSource(row.writer, data);
        if (row.replacing) {
            writeFile(out("data.bin"), old);
        }
    }
    const std::set<std::string> before = namesIn(out());
    Told told;
    InjectedFaults faults({.syncError = row.ending == Ending::SyncFails ? EIO : 0,
                           .refuseUnnamedFiles = row.fallback,
                           .holdWritesAt = inChild ? std::int64_t{1} << 20 : -1,
                           .holdWriteback = row.ending == Ending::Close});

    if (inChild) {
        // The child: the job, held in the middle of its data until killed.
        answerBoxes(told.boxes);
        runWindowJob(row.writer, source);
        ::_exit(3);
    }
    if (row.ending == Ending::Killed) {
        if (row.writer == Writer::Terminal) {
            told = signalTerminalMidway(terminalArguments("-", row.replacing), packed(data), out(), SIGKILL);
        } else {
            const int status = killChildMidway(root, out(), std::uintmax_t{1} << 20);
            told.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        }
    } else if (row.writer == Writer::Terminal) {
        const std::vector<std::string> arguments = terminalArguments(source.string(), row.replacing);
        const std::optional<rlim_t> limit =
            row.ending == Ending::WriteFails ? std::optional<rlim_t>(1 << 20) : std::nullopt;
        if (row.ending == Ending::Close) {
            told = signalTerminalMidway(terminalArguments("-", row.replacing), readFile(source), out(), SIGTERM);
        } else if (row.fallback || row.ending == Ending::SyncFails) {
            rlimit saved{};
            ::getrlimit(RLIMIT_FSIZE, &saved);
            if (limit) {
                rlimit limited = saved;
                limited.rlim_cur = *limit;
                ::setrlimit(RLIMIT_FSIZE, &limited);
            }
            told = runTerminalHere(arguments, root / "err");
            ::setrlimit(RLIMIT_FSIZE, &saved);
        } else {
            told = runProgram(arguments, limit, root / "err");
        }
    } else {
        answerBoxes(told.boxes);
        std::vector<std::string> logged;
        const testsupport::LogCapture log(logged);
        const GateGuard guard;
        QTimer closer;
        if (row.ending == Ending::Close) {
            // Once the writeback's thread is held, the writer soon waits at
            // its bound, the animation going: the close comes then.
            QObject::connect(&closer, &QTimer::timeout, [this] {
                if (w().jobRunning() && sys::writebackGate().waitForArrival(std::chrono::milliseconds(0))) {
                    QTest::mouseClick(w().Cancel, Qt::LeftButton);
                    sys::writebackGate().open();
                }
            });
            closer.start(1);
        }
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        if (row.ending == Ending::WriteFails) {
            // Were the signal the limit raises not ignored, it would end
            // this process here.
            ::signal(SIGXFSZ, SIG_DFL);
            rlimit limited = saved;
            limited.rlim_cur = 1 << 20;
            ::setrlimit(RLIMIT_FSIZE, &limited);
        }
        runWindowJob(row.writer, source);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        told.status = w().Label3->text();
        EXPECT_FALSE(guard.fired);
        // One line in the log for a failure, with the destination; none
        // otherwise.
        const bool failure = row.ending != Ending::Lands && row.ending != Ending::Close;
        ASSERT_EQ(logged.size(), failure ? 1u : 0u) << (logged.empty() ? "" : logged[0]);
        if (failure) {
            EXPECT_NE(logged[0].find(out("data.bin").string()), std::string::npos) << logged[0];
        }
    }

    // What is under the name, and nothing else in the folder.
    const bool lands = row.ending == Ending::Lands;
    std::set<std::string> expected = before;
    if (lands) {
        expected.insert("data.bin");
        EXPECT_TRUE(readFile(out("data.bin")) == data) << "the whole new file";
    } else if (row.replacing) {
        EXPECT_EQ(readFile(out("data.bin")), old) << "the old file as it was";
    }
    EXPECT_EQ(namesIn(out()), expected);

    // What the job said.
    const bool failed = !lands && row.ending != Ending::Close && row.ending != Ending::Killed;
    const std::size_t questions = row.writer == Writer::Copy && row.replacing ? 1 : 0;
    switch (row.writer) {
    case Writer::Copy:
    case Writer::Expansion: {
        if (row.ending == Ending::Killed) {
            EXPECT_EQ(told.signal, SIGKILL);
            break;
        }
        const bool copy = row.writer == Writer::Copy;
        ASSERT_EQ(told.boxes.size(), questions + (failed ? 1 : 0));
        if (failed) {
            EXPECT_EQ(told.boxes.back().text, copy ? CopyFailed : ExpansionFailed);
        }
        // A failed copy's status reads as its box, without the retry part; a
        // stopped one keeps what it said while it ran.
        EXPECT_EQ(told.status, lands     ? (copy ? CopyEnded : ExpansionEnded)
                               : !copy   ? Expanding
                               : failed  ? CopyFailedStatus
                                         : Copying);
        break;
    }
    case Writer::Terminal:
        if (row.ending == Ending::Close || row.ending == Ending::Killed) {
            EXPECT_EQ(told.signal, row.ending == Ending::Close ? SIGTERM : SIGKILL);
        } else {
            EXPECT_EQ(told.exitStatus, lands ? 0 : 1) << told.err;
            EXPECT_EQ(std::count(told.err.begin(), told.err.end(), '\n'), lands ? 0 : 1) << told.err;
            if (!lands) {
                EXPECT_TRUE(told.err.starts_with("farvelo: " + source.string() + ": ")) << told.err;
            }
        }
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LandingEndings, testing::ValuesIn(rows()),
                         [](const auto& info) { return rowName(info.param); });

// The bits and the time a landed file takes: the source's (the compressed
// file's for an expansion) permission bits less the umask, never set-ID,
// and its modification time to the nanosecond.
struct ModeRow {
    Writer writer;
    mode_t mode;
    mode_t umask;
};

class LandedBits : public LandingTest, public testing::WithParamInterface<ModeRow> {};

TEST_P(LandedBits, AreTheSourcesLessTheUmaskAndItsTime) {
    const ModeRow& row = GetParam();
    const fs::path source = makeSource(row.writer, testsupport::randomBytes(70000, 5));
    ASSERT_EQ(::chmod(source.c_str(), row.mode), 0);
    const timespec times[2] = {{0, UTIME_OMIT}, {987654321, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
    std::vector<testsupport::ShownBox> boxes;
    const mode_t previous = ::umask(row.umask);
    if (row.writer == Writer::Terminal) {
        const Told told = runProgram(terminalArguments(source.string(), false), std::nullopt, root / "err");
        EXPECT_EQ(told.exitStatus, 0) << told.err;
    } else {
        answerBoxes(boxes);
        runWindowJob(row.writer, source);
    }
    ::umask(previous);
    EXPECT_TRUE(boxes.empty());
    struct stat landed {};
    ASSERT_EQ(::stat(out("data.bin").c_str(), &landed), 0);
    EXPECT_EQ(landed.st_mode & 07777, row.mode & 0777 & ~row.umask) << std::oct << row.mode << " " << row.umask;
    EXPECT_EQ(landed.st_mtim.tv_sec, 987654321);
    EXPECT_EQ(landed.st_mtim.tv_nsec, 123456789);
}

std::vector<ModeRow> modeRows() {
    std::vector<ModeRow> all;
    for (const Writer writer : {Writer::Copy, Writer::Expansion, Writer::Terminal}) {
        for (const mode_t mode : {0600, 0640, 0755, 04755}) {
            for (const mode_t umask : {022, 077}) {
                all.push_back({writer, mode, umask});
            }
        }
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Table, LandedBits, testing::ValuesIn(modeRows()), [](const auto& info) {
    char name[64];
    std::snprintf(name, sizeof name, "%s_%04o_umask_%03o", writerName(info.param.writer),
                  unsigned(info.param.mode), unsigned(info.param.umask));
    return std::string(name);
});

// A file that another program puts at a new name while the job writes: the
// job fails, and that file stays as it is.
class NameMeanwhile : public LandingTest, public testing::WithParamInterface<Writer> {};

TEST_P(NameMeanwhile, IsTheJobsFailureAndStays) {
    const Writer writer = GetParam();
    // Long enough that the copy, its writeback held, waits at its bound.
    const std::string data = testsupport::randomBytes(64 << 20, 9);
    const fs::path source = makeSource(writer, data);
    Told told;
    if (writer == Writer::Terminal) {
        // The expansion from a pipe, the name taken while it waits for the
        // rest of its input.
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        const fs::path err = root / "err";
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::unsetenv("DISPLAY");
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fds[0], 0);
            ::dup2(e, 2);
            ::execl(Program.c_str(), Program.c_str(), "-x", "-q", "-d", out().c_str(), "--name", "data.bin", "-",
                    nullptr);
            ::_exit(127);
        }
        ::close(fds[0]);
        const std::string input = readFile(source);
        const auto feed = [&](std::size_t from, std::size_t to) {
            for (std::size_t at = from; at < to;) {
                const ssize_t put = ::write(fds[1], input.data() + at, to - at);
                ASSERT_GT(put, 0);
                at += std::size_t(put);
            }
        };
        feed(0, input.size() / 2);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (testsupport::landingBytes(pid, out()) == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        writeFile(out("data.bin"), "another program's");
        feed(input.size() / 2, input.size());
        ::close(fds[1]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        told.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        told.err = readFile(err);
        fs::remove(err);
        EXPECT_EQ(told.exitStatus, 1);
        EXPECT_EQ(told.err, "farvelo: -: '" + out("data.bin").string() +
                                "' è comparso nel frattempo: non è stato sostituito\n");
    } else {
        // The writeback's thread held: the name is taken while the job
        // writes, and then the job goes on.
        const InjectedFaults faults({.holdWriteback = true});
        answerBoxes(told.boxes);
        const GateGuard guard;
        QTimer meanwhile;
        QObject::connect(&meanwhile, &QTimer::timeout, [this] {
            if (w().jobRunning() && sys::writebackGate().waitForArrival(std::chrono::milliseconds(0)) &&
                !fs::exists(out("data.bin"))) {
                writeFile(out("data.bin"), "another program's");
                sys::writebackGate().open();
            }
        });
        meanwhile.start(1);
        runWindowJob(writer, source);
        EXPECT_FALSE(guard.fired);
        ASSERT_EQ(told.boxes.size(), 1u);
        EXPECT_EQ(told.boxes[0].text, writer == Writer::Copy ? CopyFailed : ExpansionFailed);
        EXPECT_NE(w().Label3->text(), writer == Writer::Copy ? CopyEnded : ExpansionEnded);
    }
    EXPECT_EQ(readFile(out("data.bin")), "another program's");
    EXPECT_EQ(namesIn(out()), std::set<std::string>{"data.bin"});
}

INSTANTIATE_TEST_SUITE_P(Table, NameMeanwhile, testing::Values(Writer::Copy, Writer::Expansion, Writer::Terminal),
                         [](const auto& info) { return std::string(writerName(info.param)); });

// While a window's job waits for the disk at its writeback's bound (the
// writeback's thread held), the animation keeps moving and the input waits:
// a click on the other job's button is not handled while the job waits.
class WaitingForTheDisk : public LandingTest, public testing::WithParamInterface<Writer> {};

TEST_P(WaitingForTheDisk, TheAnimationMovesAndTheInputWaits) {
    const Writer writer = GetParam();
    const std::string data = testsupport::randomBytes(64 << 20, 12);
    const fs::path source = makeSource(writer, data);
    const InjectedFaults faults({.holdWriteback = true});
    std::vector<testsupport::ShownBox> boxes;
    answerBoxes(boxes);
    QToolButton* other = writer == Writer::Copy ? w().Command3 : w().Copy;
    bool waiting = false;
    int handledWhileWaiting = 0;
    QObject::connect(other, &QToolButton::clicked, [&] { handledWhileWaiting += waiting ? 1 : 0; });
    std::set<int> frames;
    std::uintmax_t heldAt = 0;
    std::uintmax_t lastSeen = 0;
    int drawings = 0;
    int drawingsSeen = 0;
    QObject::connect(w().Picture1, &platform::PictureBox::printed, [&] { ++drawings; });
    bool grewWhileHeld = false;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (!w().jobRunning() || !sys::writebackGate().waitForArrival(std::chrono::milliseconds(0))) {
            return;
        }
        // With nothing of the writeback done, a writer past the bound and its
        // margin waits there: from one look to the next its file no longer
        // grows and its bar is not drawn (a job between two looks has drawn
        // or written more; the expansion writes its blocks in larger pieces,
        // so its file alone may stay as it was).
        const std::uintmax_t written = testsupport::landingBytes(::getpid(), out());
        const bool still = written == lastSeen && drawings == drawingsSeen;
        lastSeen = written;
        drawingsSeen = drawings;
        if (written <= std::uintmax_t(sys::Writeback::Bound + 2 * sys::Writeback::Piece) ||
            (heldAt == 0 && !still)) {
            return;
        }
        if (heldAt == 0) {
            heldAt = written;
            waiting = true;
            QTest::mouseClick(other, Qt::LeftButton);
        }
        grewWhileHeld = grewWhileHeld || written != heldAt;
        frames.insert(w().Animation1->currentFrame());
        if (frames.size() >= 5 && waiting) {
            waiting = false;
            sys::writebackGate().open();
        }
    });
    sampler.start(1);
    const GateGuard guard;
    runWindowJob(writer, source);
    sampler.stop();
    EXPECT_FALSE(guard.fired);

    EXPECT_GE(frames.size(), 5u) << "the animation moved on while the job waited for the disk";
    EXPECT_FALSE(grewWhileHeld) << "the job waited at its bound";
    EXPECT_EQ(handledWhileWaiting, 0) << "input waited";
    EXPECT_EQ(w().Label3->text(), writer == Writer::Copy ? CopyEnded : ExpansionEnded);
    EXPECT_TRUE(readFile(out("data.bin")) == data);
}

INSTANTIATE_TEST_SUITE_P(Table, WaitingForTheDisk, testing::Values(Writer::Copy, Writer::Expansion),
                         [](const auto& info) { return std::string(writerName(info.param)); });

}  // namespace
