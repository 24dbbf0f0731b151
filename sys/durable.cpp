#include "sys/durable.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "sys/threads.h"

namespace sys {
namespace {

// How often a writer waiting at the bound hands its thread back.
constexpr std::chrono::milliseconds WaitSlice{10};

int duplicate(int fd) { return fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

}  // namespace

// The thread that starts, waits for and drops the pieces.
struct Writeback::Pacer {
    // Takes over both descriptors (the source's may be -1).
    Pacer(int fd, int sourceFd, const Faults& injected)
        : fd(fd), sourceFd(sourceFd), holdAtGate(injected.holdWriteback), worker(startThread([this] { run(); })) {}
    ~Pacer() {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        if (holdAtGate) {
            // Held for a test: the file is done with, so the hold ends.
            writebackGate().open();
        }
        worker.join();
        ::close(fd);
        if (sourceFd >= 0) {
            ::close(sourceFd);
        }
    }

    void run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return stopping || posted > started; });
            if (stopping) {
                return;
            }
            const std::int64_t end = posted;
            const std::int64_t from = started;
            const std::int64_t waitedBefore = waited;
            const int source = sourceFd;
            lock.unlock();
            if (holdAtGate) {
                writebackGate().pass();
            }
            ::sync_file_range(fd, from, end - from, SYNC_FILE_RANGE_WRITE);
            // Waiting for what lies Bound behind keeps the device busy with
            // the pieces after it meanwhile.
            const std::int64_t behind = end - Bound;
            if (behind > waitedBefore) {
                const std::int64_t count = behind - waitedBefore;
                ::sync_file_range(
                    fd, waitedBefore, count,
                    SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
                ::posix_fadvise(fd, waitedBefore, count, POSIX_FADV_DONTNEED);
                if (source >= 0) {
                    ::posix_fadvise(source, waitedBefore, count, POSIX_FADV_DONTNEED);
                }
            }
            lock.lock();
            started = end;
            waited = std::max(waitedBefore, behind);
            changed.notify_all();
        }
    }

    const int fd;
    int sourceFd;  // set once, under the mutex
    const bool holdAtGate;
    std::mutex mutex;
    std::condition_variable changed;
    std::int64_t posted = 0;   // written up to here, as the writer said
    std::int64_t started = 0;  // writeback started below this offset
    std::int64_t waited = 0;   // and waited for below this one
    bool stopping = false;
    std::thread worker;  // last: starts once everything above is in place
};

Writeback::Writeback(int fd) : fd_(fd), faults_(faults()) {}

Writeback::~Writeback() = default;

void Writeback::dropAlso(int sourceFd) {
    if (sourceFd_ >= 0 || sourceFd < 0) {
        return;
    }
    sourceFd_ = sourceFd;
    if (pacer_) {
        const int copy = duplicate(sourceFd);
        const std::lock_guard<std::mutex> lock(pacer_->mutex);
        pacer_->sourceFd = copy;
    }
}

void Writeback::whileWaiting(std::function<bool()> keepWaiting) { keepWaiting_ = std::move(keepWaiting); }

void Writeback::written(std::int64_t end) {
    if (end - posted_ < Piece || fd_ < 0 || unpaced_) {
        return;
    }
    post(end, true);
}

void Writeback::startRest(std::int64_t end) {
    if (end <= posted_ || fd_ < 0) {
        return;
    }
    if (pacer_) {
        post(end, false);
        return;
    }
    ::sync_file_range(fd_, posted_, end - posted_, SYNC_FILE_RANGE_WRITE);
    posted_ = end;
}

void Writeback::post(std::int64_t end, bool wait) {
    if (!pacer_) {
        const int fd = duplicate(fd_);
        const int source = duplicate(sourceFd_);
        if (fd >= 0) {
            try {
                pacer_ = std::make_unique<Pacer>(fd, source, faults_);
            } catch (const std::exception&) {
            }
        }
        if (!pacer_) {
            // Without a thread, the kernel paces the writes by itself.
            for (const int copy : {fd, source}) {
                if (copy >= 0) {
                    ::close(copy);
                }
            }
            unpaced_ = true;
            return;
        }
    }
    std::unique_lock<std::mutex> lock(pacer_->mutex);
    pacer_->posted = posted_ = end;
    pacer_->changed.notify_all();
    if (!wait) {
        return;
    }
    const auto below = [&] { return end - pacer_->waited <= Bound + 2 * Piece; };
    if (!keepWaiting_) {
        pacer_->changed.wait(lock, below);
        return;
    }
    while (!pacer_->changed.wait_for(lock, WaitSlice, below)) {
        lock.unlock();
        const bool goOn = keepWaiting_();
        lock.lock();
        if (!goOn) {
            return;
        }
    }
}

int syncData(int fd, const Faults& injected) {
    int error = 0;
    while (::fdatasync(fd) != 0) {
        if (errno != EINTR) {
            error = errno;
            break;
        }
    }
    if (injected.holdSyncs) {
        syncGate().pass();
    }
    return error != 0 ? error : injected.syncError;
}

DataSync::DataSync(int fd) : fd_(duplicate(fd)), faults_(faults()) {
    if (fd_ < 0) {
        error_ = errno;
    }
}

DataSync::~DataSync() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

int DataSync::run() { return fd_ < 0 ? error_ : syncData(fd_, faults_); }

}  // namespace sys
