#include "bench/job_account.h"

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>

namespace platform {
class PictureBox;
}

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

bool accountOpen = false;
// The start of the latest fdatasync, on any thread, in nanoseconds of the
// steady clock; 0 for none since the account opened.
std::atomic<std::int64_t> lastSyncStart{0};
// The time in fsync (a folder's, after a file got its name), in nanoseconds.
std::atomic<std::int64_t> folderSyncNanoseconds{0};
thread_local bool accountThread = false;
JobAccount totals;
Clock::time_point openedAt;
rusage usageAtOpen{};

// Time spent in timed calls nested inside the current one, so that each
// part keeps only its own.
thread_local double nestedSeconds = 0;
thread_local int xWaitDepth = 0;

class Timed {
public:
    explicit Timed(Part part) : part_(part), active_(accountOpen && accountThread) {
        if (active_) {
            saved_ = nestedSeconds;
            nestedSeconds = 0;
            start_ = Clock::now();
        }
    }
    ~Timed() {
        if (!active_) {
            return;
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
        const auto index = static_cast<std::size_t>(part_);
        totals.seconds[index] += elapsed - nestedSeconds;
        ++totals.calls[index];
        nestedSeconds = saved_ + elapsed;
    }
    Timed(const Timed&) = delete;
    Timed& operator=(const Timed&) = delete;

private:
    Part part_;
    bool active_;
    double saved_ = 0;
    Clock::time_point start_;
};

// The X wait calls nest inside one another within libxcb; only the
// outermost is timed.
class TimedXWait {
public:
    TimedXWait() {
        if (xWaitDepth++ == 0) {
            timed_.emplace(Part::XWait);
        }
    }
    ~TimedXWait() {
        timed_.reset();
        --xWaitDepth;
    }
    TimedXWait(const TimedXWait&) = delete;
    TimedXWait& operator=(const TimedXWait&) = delete;

private:
    std::optional<Timed> timed_;
};

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

template <typename Function>
Function next(const char* name) {
    void* symbol = ::dlsym(RTLD_NEXT, name);
    if (!symbol) {
        std::fprintf(stderr, "job account: no %s to forward to\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(symbol);
}

const char* const PartNames[PartCount] = {"decode", "read", "write", "draw", "pump", "xwait"};

}  // namespace

double JobAccount::rest() const {
    double accounted = 0;
    for (const double s : seconds) {
        accounted += s;
    }
    return wall - accounted;
}

const char* partName(Part part) { return PartNames[static_cast<int>(part)]; }

void openAccount() {
    totals = JobAccount{};
    accountThread = true;
    nestedSeconds = 0;
    ::getrusage(RUSAGE_THREAD, &usageAtOpen);
    lastSyncStart = 0;
    folderSyncNanoseconds = 0;
    openedAt = Clock::now();
    accountOpen = true;
}

JobAccount closeAccount() {
    accountOpen = false;
    JobAccount account = totals;
    const Clock::time_point closedAt = Clock::now();
    account.wall = std::chrono::duration<double>(closedAt - openedAt).count();
    if (const std::int64_t syncStart = lastSyncStart; syncStart != 0) {
        account.finalSync =
            std::chrono::duration<double>(closedAt - Clock::time_point(Clock::duration(syncStart))).count();
    }
    account.folderSync = static_cast<double>(folderSyncNanoseconds.load()) / 1e9;
    rusage now{};
    ::getrusage(RUSAGE_THREAD, &now);
    account.cpuUser = seconds(now.ru_utime) - seconds(usageAtOpen.ru_utime);
    account.cpuSystem = seconds(now.ru_stime) - seconds(usageAtOpen.ru_stime);
    account.voluntarySwitches = now.ru_nvcsw - usageAtOpen.ru_nvcsw;
    account.involuntarySwitches = now.ru_nivcsw - usageAtOpen.ru_nivcsw;
    accountThread = false;
    return account;
}

std::string toLine(const JobAccount& a) {
    std::ostringstream out;
    out.precision(9);
    out << "wall=" << a.wall;
    for (int i = 0; i < PartCount; ++i) {
        out << ' ' << PartNames[i] << '=' << a.seconds[static_cast<std::size_t>(i)] << ' ' << PartNames[i]
            << "_calls=" << a.calls[static_cast<std::size_t>(i)];
    }
    out << " user=" << a.cpuUser << " system=" << a.cpuSystem << " voluntary=" << a.voluntarySwitches
        << " involuntary=" << a.involuntarySwitches << " final_sync=" << a.finalSync
        << " folder_sync=" << a.folderSync;
    return out.str();
}

JobAccount fromLine(const std::string& line) {
    JobAccount a;
    std::istringstream in(line);
    std::string field;
    while (in >> field) {
        const auto equals = field.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string name = field.substr(0, equals);
        const std::string value = field.substr(equals + 1);
        if (name == "wall") {
            a.wall = std::stod(value);
        } else if (name == "user") {
            a.cpuUser = std::stod(value);
        } else if (name == "system") {
            a.cpuSystem = std::stod(value);
        } else if (name == "voluntary") {
            a.voluntarySwitches = std::stol(value);
        } else if (name == "involuntary") {
            a.involuntarySwitches = std::stol(value);
        } else if (name == "final_sync") {
            a.finalSync = std::stod(value);
        } else if (name == "folder_sync") {
            a.folderSync = std::stod(value);
        }
        for (int i = 0; i < PartCount; ++i) {
            const auto index = static_cast<std::size_t>(i);
            if (name == PartNames[i]) {
                a.seconds[index] = std::stod(value);
            } else if (name == std::string(PartNames[i]) + "_calls") {
                a.calls[index] = std::stol(value);
            }
        }
    }
    return a;
}

// The wrappers. The linker sends the program's calls of each wrapped
// function here (--wrap=NAME turns a call of NAME into __wrap_NAME, and
// __real_NAME into the original); the asm labels give the C++ functions those
// names.
namespace hooks {

std::int32_t realLZRead(std::int32_t, char*, std::int32_t) __asm__("__real__ZN2lz6LZReadEiPci");
std::int32_t wrapLZRead(std::int32_t, char*, std::int32_t) __asm__("__wrap__ZN2lz6LZReadEiPci");
std::int32_t wrapLZRead(std::int32_t handle, char* buffer, std::int32_t count) {
    const Timed timed(Part::Decode);
    return realLZRead(handle, buffer, count);
}

std::int32_t realLWrite(std::int32_t, const char*, std::uint32_t) __asm__("__real__ZN2lz7_lwriteEiPKcj");
std::int32_t wrapLWrite(std::int32_t, const char*, std::uint32_t) __asm__("__wrap__ZN2lz7_lwriteEiPKcj");
std::int32_t wrapLWrite(std::int32_t handle, const char* buffer, std::uint32_t count) {
    const Timed timed(Part::Write);
    return realLWrite(handle, buffer, count);
}

void realDrawProgress(platform::PictureBox&, float, std::optional<int>) __asm__(
    "__real__ZN7General12DrawProgressERN8platform10PictureBoxEfSt8optionalIiE");
void wrapDrawProgress(platform::PictureBox&, float, std::optional<int>) __asm__(
    "__wrap__ZN7General12DrawProgressERN8platform10PictureBoxEfSt8optionalIiE");
void wrapDrawProgress(platform::PictureBox& box, float percent, std::optional<int> unused) {
    const Timed timed(Part::Draw);
    realDrawProgress(box, percent, unused);
}

void realProcessEvents(QEventLoop::ProcessEventsFlags) __asm__(
    "__real__ZN16QCoreApplication13processEventsE6QFlagsIN10QEventLoop17ProcessEventsFlagEE");
void wrapProcessEvents(QEventLoop::ProcessEventsFlags) __asm__(
    "__wrap__ZN16QCoreApplication13processEventsE6QFlagsIN10QEventLoop17ProcessEventsFlagEE");
void wrapProcessEvents(QEventLoop::ProcessEventsFlags flags) {
    const Timed timed(Part::Pump);
    realProcessEvents(flags);
}

void realWait(std::condition_variable*, std::unique_lock<std::mutex>&) __asm__(
    "__real__ZNSt18condition_variable4waitERSt11unique_lockISt5mutexE");
void wrapWait(std::condition_variable*, std::unique_lock<std::mutex>&) __asm__(
    "__wrap__ZNSt18condition_variable4waitERSt11unique_lockISt5mutexE");
void wrapWait(std::condition_variable* condition, std::unique_lock<std::mutex>& lock) {
    const Timed timed(Part::Read);
    realWait(condition, lock);
}

}  // namespace hooks
}  // namespace bench

extern "C" {

ssize_t __real_pread(int, void*, size_t, off_t);
ssize_t __wrap_pread(int fd, void* buffer, size_t count, off_t offset) {
    const bench::Timed timed(bench::Part::Read);
    return __real_pread(fd, buffer, count, offset);
}

ssize_t __real_copy_file_range(int, off_t*, int, off_t*, size_t, unsigned);
ssize_t __wrap_copy_file_range(int in, off_t* inOffset, int out, off_t* outOffset, size_t count,
                               unsigned flags) {
    const bench::Timed timed(bench::Part::Write);
    return __real_copy_file_range(in, inOffset, out, outOffset, count, flags);
}

int __real_sync_file_range(int, off_t, off_t, unsigned);
int __wrap_sync_file_range(int fd, off_t offset, off_t count, unsigned flags) {
    const bench::Timed timed(bench::Part::Write);
    return __real_sync_file_range(fd, offset, count, flags);
}

int __real_fdatasync(int);
int __wrap_fdatasync(int fd) {
    if (bench::accountOpen) {
        bench::lastSyncStart = bench::Clock::now().time_since_epoch().count();
    }
    return __real_fdatasync(fd);
}

int __real_fsync(int);
int __wrap_fsync(int fd) {
    if (!bench::accountOpen) {
        return __real_fsync(fd);
    }
    const auto start = bench::Clock::now();
    const int result = __real_fsync(fd);
    bench::folderSyncNanoseconds +=
        std::chrono::duration_cast<std::chrono::nanoseconds>(bench::Clock::now() - start).count();
    return result;
}

ssize_t __real_pwrite(int, const void*, size_t, off_t);
ssize_t __wrap_pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    const bench::Timed timed(bench::Part::Write);
    return __real_pwrite(fd, buffer, count, offset);
}

// The X connection's blocking calls, interposed: the executable exports
// them, so the toolkit's calls (and libxcb's own) come here first. Their
// types are libxcb's, reduced to what is passed on (connections, errors and
// replies as untyped pointers, a cookie as its sequence number).
struct XcbVoidCookie {
    unsigned int sequence;
};

void* xcb_wait_for_reply(void* connection, unsigned int request, void** error) {
    using Function = void* (*)(void*, unsigned int, void**);
    static const auto real = bench::next<Function>("xcb_wait_for_reply");
    const bench::TimedXWait timed;
    return real(connection, request, error);
}

void* xcb_wait_for_reply64(void* connection, uint64_t request, void** error) {
    using Function = void* (*)(void*, uint64_t, void**);
    static const auto real = bench::next<Function>("xcb_wait_for_reply64");
    const bench::TimedXWait timed;
    return real(connection, request, error);
}

void* xcb_request_check(void* connection, XcbVoidCookie cookie) {
    using Function = void* (*)(void*, XcbVoidCookie);
    static const auto real = bench::next<Function>("xcb_request_check");
    const bench::TimedXWait timed;
    return real(connection, cookie);
}

}  // extern "C"
