// A destination that lands whole or not at all (sys::Landing), the writes
// that say how much they wrote, the threads that take no signals, and the
// writeback's bound: each on real files, the faults through the seam.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "sys/faults.h"
#include "sys/landing.h"
#include "sys/threads.h"
#include "sys/write_all.h"
#include "tests/support/files.h"
#include "tests/support/injected_faults.h"
#include "tests/support/unprivileged.h"

namespace fs = std::filesystem;

namespace {

using sys::Landing;
using sys::Naming;
using testsupport::InjectedFaults;
using testsupport::namesIn;
using testsupport::readFile;
using testsupport::writeFile;

// Whether a name in the folder is a landing's hidden one.
bool isHidden(const std::string& name) { return name.starts_with(".") && name.ends_with("~"); }

std::size_t hiddenIn(const fs::path& folder) {
    std::size_t count = 0;
    for (const std::string& name : namesIn(folder)) {
        count += isHidden(name);
    }
    return count;
}

// Every test runs with unnamed files and without them (the hidden-name
// fallback, as on vfat).
class Landings : public testing::TestWithParam<bool> {
protected:
    bool fallback() const { return GetParam(); }
    std::string path(const std::string& name) const { return (scratch / name).string(); }
    // Opens `landing` for `name` and writes `content` through it.
    void write(Landing& landing, const std::string& name, const std::string& content, mode_t mode = 0644) {
        ASSERT_EQ(landing.open(path(name), mode), 0);
        EXPECT_EQ(landing.hidden(), fallback());
        ASSERT_EQ(landing.write(content.data(), content.size()), content.size());
    }

    testsupport::ScratchDir scratch{"landing"};
    InjectedFaults faults{{.refuseUnnamedFiles = GetParam()}};
};

INSTANTIATE_TEST_SUITE_P(Table, Landings, testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "hidden_name" : "unnamed"); });

TEST_P(Landings, ANewNameAppearsOnlyOnceTheFileIsWholeAndOnTheDisk) {
    Landing landing;
    write(landing, "new.bin", "whole new bytes");
    EXPECT_FALSE(fs::exists(path("new.bin")));
    EXPECT_EQ(hiddenIn(scratch.path()), fallback() ? 1u : 0u);
    ASSERT_EQ(landing.land(Naming::New), 0);
    EXPECT_TRUE(landing.named());
    EXPECT_EQ(readFile(path("new.bin")), "whole new bytes");
    EXPECT_EQ(namesIn(scratch.path()), std::set<std::string>{"new.bin"});
    landing.abandon();
    EXPECT_EQ(readFile(path("new.bin")), "whole new bytes") << "a named file stays";
}

TEST_P(Landings, ANameThatAppearsMeanwhileIsNeverReplaced) {
    Landing landing;
    write(landing, "new.bin", "whole new bytes");
    writeFile(path("new.bin"), "another program's");
    EXPECT_EQ(landing.land(Naming::New), EEXIST);
    EXPECT_FALSE(landing.named());
    landing.abandon();
    EXPECT_EQ(readFile(path("new.bin")), "another program's");
    EXPECT_EQ(namesIn(scratch.path()), std::set<std::string>{"new.bin"});
}

TEST_P(Landings, AReplacementKeepsTheOldFileWholeUntilOneRename) {
    writeFile(path("old.bin"), "old bytes");
    const fs::path link = scratch / "link";
    fs::create_symlink(path("old.bin"), link);
    Landing landing;
    write(landing, "old.bin", "whole new bytes");
    EXPECT_EQ(readFile(path("old.bin")), "old bytes");
    ASSERT_EQ(landing.land(Naming::Replace), 0);
    EXPECT_EQ(readFile(path("old.bin")), "whole new bytes");
    EXPECT_EQ(namesIn(scratch.path()), (std::set<std::string>{"old.bin", "link"}));

    // A link at the name is replaced itself; what it leads to stays.
    Landing overLink;
    write(overLink, "link", "through the link");
    ASSERT_EQ(overLink.land(Naming::Replace), 0);
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(readFile(link), "through the link");
    EXPECT_EQ(readFile(path("old.bin")), "whole new bytes");
}

TEST_P(Landings, AnotherNameInTheSameFolder) {
    Landing landing;
    write(landing, "data.out", "what a damaged file gave");
    ASSERT_EQ(landing.name(Naming::New, "data.out.partial"), 0);
    ASSERT_EQ(landing.syncFolder(), 0);
    EXPECT_EQ(namesIn(scratch.path()), std::set<std::string>{"data.out.partial"});
}

// Abandoned (a failure or a close), at the landing's end, or at exit: the
// name is as it was and nothing else is left.
TEST_P(Landings, AFileGivenUpLeavesNothing) {
    writeFile(path("old.bin"), "old bytes");
    {
        Landing ended;
        write(ended, "old.bin", "new bytes");
    }
    Landing abandoned;
    write(abandoned, "new.bin", "new bytes");
    abandoned.abandon();
    EXPECT_EQ(abandoned.fd(), -1);
    Landing synced;
    write(synced, "old.bin", "new bytes");
    ASSERT_EQ(synced.sync(), 0);
    synced.abandon();
    EXPECT_EQ(namesIn(scratch.path()), std::set<std::string>{"old.bin"});
    EXPECT_EQ(readFile(path("old.bin")), "old bytes");

    // exit() in the middle of a landing, as the toolkit's end of the program
    // on a lost display.
    const pid_t child = ::fork();
    if (child == 0) {
        Landing atExit;
        const std::string content = "written when the program ended";
        if (atExit.open(path("exit.bin"), 0644) != 0 || atExit.write(content.data(), content.size()) == 0) {
            ::_exit(2);
        }
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(namesIn(scratch.path()), std::set<std::string>{"old.bin"});
}

// A hidden file that something else has replaced meanwhile is not ours, and
// stays.
TEST(HiddenNames, AreRemovedOnlyWhileTheyAreTheLandingsFile) {
    testsupport::ScratchDir scratch{"landing"};
    const InjectedFaults faults({.refuseUnnamedFiles = true});
    Landing landing;
    ASSERT_EQ(landing.open((scratch / "new.bin").string(), 0644), 0);
    ASSERT_TRUE(landing.hidden());
    const std::set<std::string> names = namesIn(scratch.path());
    ASSERT_EQ(names.size(), 1u);
    const std::string hidden = *names.begin();
    EXPECT_TRUE(isHidden(hidden)) << hidden;
    EXPECT_TRUE(hidden.starts_with(".new.bin.")) << hidden;

    // What a signal handler does: the hidden file goes.
    Landing::removeHiddenFiles();
    EXPECT_TRUE(namesIn(scratch.path()).empty());

    Landing replaced;
    ASSERT_EQ(replaced.open((scratch / "other.bin").string(), 0644), 0);
    const std::string other = *namesIn(scratch.path()).begin();
    fs::remove(scratch / other);
    writeFile(scratch / other, "not the landing's");
    replaced.abandon();
    EXPECT_EQ(readFile(scratch / other), "not the landing's");
}

TEST(Landing, RefusesWhatCannotLand) {
    testsupport::ScratchDir scratch{"landing"};
    fs::create_directory(scratch / "folder");
    Landing landing;
    EXPECT_EQ(landing.open((scratch / "folder").string(), 0644), EISDIR);
    EXPECT_EQ(landing.open((scratch / "folder/").string(), 0644), EISDIR);
    EXPECT_EQ(landing.open((scratch / "missing" / "x").string(), 0644), ENOENT);
    EXPECT_EQ(landing.open("", 0644), EISDIR);
    EXPECT_EQ(landing.fd(), -1);
    EXPECT_EQ(namesIn(scratch.path()), std::set<std::string>{"folder"});
}

// The bits a file lands with: the given ones less the umask, never set-ID or
// sticky, whether given at the open or later, and never more for a moment
// (the file is made with them, or owner-only until they are set).
struct ModeCase {
    mode_t mode;
    mode_t umask;
};

class LandedModes : public testing::TestWithParam<std::tuple<ModeCase, bool, bool>> {};

TEST_P(LandedModes, AreTheGivenBitsLessTheUmask) {
    const auto& [c, fallback, later] = GetParam();
    testsupport::ScratchDir scratch{"landing"};
    const InjectedFaults faults({.refuseUnnamedFiles = fallback});
    const mode_t previous = ::umask(c.umask);
    Landing landing;
    const int opened = landing.open((scratch / "file").string(), later ? 0600 : c.mode);
    struct stat during {};
    ::fstat(landing.fd(), &during);
    if (later) {
        landing.setMode(c.mode);
    }
    const int landed = landing.land(Naming::New);
    ::umask(previous);
    ASSERT_EQ(opened, 0);
    ASSERT_EQ(landed, 0);
    const mode_t expected = c.mode & 0777 & ~c.umask;
    EXPECT_EQ(during.st_mode & 07777 & ~expected, 0u) << "wider than its final mode while written";
    struct stat status {};
    ASSERT_EQ(::stat((scratch / "file").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, expected) << std::oct << c.mode << " under " << c.umask;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LandedModes,
    testing::Combine(testing::Values(ModeCase{0600, 022}, ModeCase{0640, 022}, ModeCase{0755, 022},
                                     ModeCase{04755, 022}, ModeCase{0600, 077}, ModeCase{0640, 077},
                                     ModeCase{0755, 077}, ModeCase{04755, 077}),
                     testing::Bool(), testing::Bool()),
    [](const auto& info) {
        const ModeCase& c = std::get<0>(info.param);
        char name[64];
        std::snprintf(name, sizeof name, "mode_%04o_umask_%03o%s%s", unsigned(c.mode), unsigned(c.umask),
                      std::get<1>(info.param) ? "_hidden_name" : "", std::get<2>(info.param) ? "_set_later" : "");
        return std::string(name);
    });

TEST_P(Landings, KeepsTheModificationTimeToTheNanosecond) {
    Landing landing;
    write(landing, "dated.bin", "bytes");
    landing.keepTime({1234567890, 987654321});
    ASSERT_EQ(landing.land(Naming::New), 0);
    struct stat status {};
    ASSERT_EQ(::stat(path("dated.bin").c_str(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, 1234567890);
    EXPECT_EQ(status.st_mtim.tv_nsec, 987654321);
}

// As an ordinary user, who may need /proc to link an unnamed file.
TEST_P(Landings, LandAsAnOrdinaryUser) {
    if (testsupport::ranUnprivileged()) {
        return;
    }
    writeFile(path("old.bin"), "old bytes");
    Landing fresh;
    write(fresh, "new.bin", "new bytes");
    ASSERT_EQ(fresh.land(Naming::New), 0);
    Landing replacing;
    write(replacing, "old.bin", "replaced");
    ASSERT_EQ(replacing.land(Naming::Replace), 0);
    EXPECT_EQ(readFile(path("new.bin")), "new bytes");
    EXPECT_EQ(readFile(path("old.bin")), "replaced");
    EXPECT_EQ(namesIn(scratch.path()), (std::set<std::string>{"new.bin", "old.bin"}));
}

// A folder without write permission takes no file, of either kind.
TEST_P(Landings, AFolderWithoutWritePermissionTakesNone) {
    if (testsupport::ranUnprivileged()) {
        return;
    }
    fs::create_directory(scratch / "locked");
    fs::permissions(scratch / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    Landing landing;
    EXPECT_EQ(landing.open(path("locked/file"), 0644), EACCES);
}

// A failed sync (injected after the system's own) and a held one.
TEST(Landing, ASyncThatFailsOrIsHeld) {
    testsupport::ScratchDir scratch{"landing"};
    {
        const InjectedFaults faults({.syncError = EIO});
        Landing landing;
        ASSERT_EQ(landing.open((scratch / "f").string(), 0644), 0);
        EXPECT_EQ(landing.land(Naming::New), EIO);
        EXPECT_EQ(landing.dataSync()->run(), EIO);
    }
    EXPECT_TRUE(namesIn(scratch.path()).empty());

    const InjectedFaults faults({.holdSyncs = true});
    Landing landing;
    ASSERT_EQ(landing.open((scratch / "f").string(), 0644), 0);
    std::unique_ptr<sys::DataSync> sync = landing.dataSync();
    int result = -1;
    std::thread syncing([&] { result = sync->run(); });
    ASSERT_TRUE(sys::syncGate().waitForArrival(std::chrono::seconds(30)));
    landing.abandon();  // the job ends while its sync is held
    sys::syncGate().open();
    syncing.join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(namesIn(scratch.path()).empty());
}

// A writer waits at the writeback's bound while the disk has not taken its
// data (the writeback's thread held here), calling back as it waits; a
// callback that says no more ends the wait.
TEST(Writeback, TheWriterWaitsAtTheBoundCallingBack) {
    testsupport::ScratchDir scratch{"landing"};
    const InjectedFaults faults({.holdWriteback = true});
    Landing landing;
    ASSERT_EQ(landing.open((scratch / "big").string(), 0644), 0);
    int calls = 0;
    std::int64_t lengthWhileWaiting = 0;
    std::int64_t written = 0;
    landing.writeback().whileWaiting([&] {
        if (calls == 0) {
            lengthWhileWaiting = written;
        }
        return ++calls < 3;
    });
    const std::string piece(1 << 20, 'w');
    while (written < 3 * sys::Writeback::Bound) {
        ASSERT_EQ(landing.write(piece.data(), piece.size()), piece.size());
        written += static_cast<std::int64_t>(piece.size());
    }
    EXPECT_GE(calls, 3);
    EXPECT_GE(lengthWhileWaiting, sys::Writeback::Bound);
    EXPECT_LE(lengthWhileWaiting, sys::Writeback::Bound + 3 * sys::Writeback::Piece);
    sys::writebackGate().open();
}

TEST(Landing, AHeldWriterWaitsAtItsGate) {
    testsupport::ScratchDir scratch{"landing"};
    const InjectedFaults faults({.holdWritesAt = 1000});
    Landing landing;
    ASSERT_EQ(landing.open((scratch / "f").string(), 0644), 0);
    const std::string bytes(600, 'x');
    std::size_t second = 0;
    std::thread writer([&] {
        landing.write(bytes.data(), bytes.size());
        second = landing.write(bytes.data(), bytes.size());
    });
    ASSERT_TRUE(sys::writeGate().waitForArrival(std::chrono::seconds(30)));
    EXPECT_EQ(testsupport::landingBytes(::getpid(), scratch.path()), 1200u) << "held once past 1000 bytes";
    sys::writeGate().open();
    writer.join();
    EXPECT_EQ(second, bytes.size());
}

// --- Writes that say how much they wrote ------------------------------------

TEST(FullWrite, GivesTheCountWrittenAndWhyItStopped) {
    testsupport::ScratchDir scratch{"write-all"};
    const std::string data = testsupport::randomBytes(300000, 4);
    const int fd = ::open((scratch / "f").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sys::fullWrite(fd, data.data(), data.size()), data.size());
    EXPECT_EQ(sys::fullWrite(fd, data.data(), 0), 0u);
    EXPECT_EQ(sys::fullWriteAt(fd, "AB", 2, 10), 2u);
    EXPECT_EQ(readFile(scratch / "f"), data.substr(0, 10) + "AB" + data.substr(12));

    // Past a file-size limit: what fitted, and EFBIG.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previous);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = 400000;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    errno = 0;
    const std::size_t more = sys::fullWrite(fd, data.data(), data.size());
    const int error = errno;
    errno = 0;
    const std::size_t at = sys::fullWriteAt(fd, data.data(), data.size(), 350000);
    const int atError = errno;
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_EQ(more, 100000u);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(at, 50000u);
    EXPECT_EQ(atError, EFBIG);
    ::close(fd);
    EXPECT_EQ(sys::fullWrite(-1, data.data(), 1), 0u);
    EXPECT_EQ(errno, EBADF);
}

// --- Threads that take no signals --------------------------------------------

TEST(StartThread, BlocksTheSignalsAHandlerTakesAndLeavesTheCallersMask) {
    sigset_t before;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &before);
    sigset_t inside;
    sigemptyset(&inside);
    sys::startThread([&inside] { ::pthread_sigmask(SIG_SETMASK, nullptr, &inside); }).join();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1, SIGCHLD, SIGALRM, SIGXFSZ}) {
        EXPECT_EQ(sigismember(&inside, signal), 1) << strsignal(signal);
    }
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
        EXPECT_EQ(sigismember(&inside, fault), 0) << strsignal(fault);
    }
    sigset_t after;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &after);
    for (int signal = 1; signal < NSIG; ++signal) {
        EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << signal;
    }
}

// A signal sent to the process while a started thread runs reaches the
// thread that takes it: the main one.
TEST(StartThread, ASignalToTheProcessRunsItsHandlerOnTheMainThread) {
    static std::atomic<pthread_t> handledOn{};
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = [](int) { handledOn = ::pthread_self(); };
    ::sigaction(SIGUSR1, &action, &previous);
    std::atomic<bool> stop{false};
    std::thread busy = sys::startThread([&stop] {
        while (!stop) {
            std::this_thread::yield();
        }
    });
    ::kill(::getpid(), SIGUSR1);
    for (int i = 0; i < 10000 && handledOn.load() == pthread_t{}; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop = true;
    busy.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_TRUE(::pthread_equal(handledOn.load(), ::pthread_self()));
}

}  // namespace
