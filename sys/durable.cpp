#include "sys/durable.h"

#include "sys/path_query.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace sys {

Faults& faults() {
    static Faults injected;
    return injected;
}

std::optional<FileId> idOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return std::nullopt;
    }
    return FileId{st.st_dev, st.st_ino, st.st_nlink > 0};
}

namespace {

bool names(const PathFacts& at, const FileId& file) {
    return at.found() && FileId{at.device, at.inode} == file;
}

}  // namespace

bool stillNamedBy(const std::string& path, const FileId& written) {
    return written.linked && names(whatIsAt(path, Links::Follow), written);
}

int writeAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(fd, bytes + done, size - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return put < 0 ? errno : EIO;
        }
        done += static_cast<std::size_t>(put);
    }
    return 0;
}

bool removeIfSame(const std::string& path, const FileId& created) {
    if (!names(whatIsAt(path, Links::DoNotFollow), created)) {
        return false;
    }
    return ::unlink(path.c_str()) == 0;
}

namespace {

int duplicate(int fd) { return fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

}  // namespace

// The thread that starts, waits for and drops the pieces.
struct Writeback::Pacer {
    Pacer(int fd, int sourceFd) : fd(fd), sourceFd(sourceFd), worker([this] { run(); }) {}
    ~Pacer() {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        worker.join();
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
            lock.unlock();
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
                if (sourceFd >= 0) {
                    ::posix_fadvise(sourceFd, waitedBefore, count, POSIX_FADV_DONTNEED);
                }
            }
            lock.lock();
            started = end;
            waited = std::max(waitedBefore, behind);
            changed.notify_all();
        }
    }

    const int fd;
    const int sourceFd;
    std::mutex mutex;
    std::condition_variable changed;
    std::int64_t posted = 0;   // written up to here, as the writer said
    std::int64_t started = 0;  // writeback started below this offset
    std::int64_t waited = 0;   // and waited for below this one
    bool stopping = false;
    std::thread worker;  // last: starts once everything above is in place
};

Writeback::Writeback(int fd, int sourceFd) : fd_(duplicate(fd)), sourceFd_(duplicate(sourceFd)) {}

Writeback::~Writeback() {
    pacer_.reset();
    for (const int fd : {fd_, sourceFd_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void Writeback::written(std::int64_t end) {
    if (end - posted_ < Piece || fd_ < 0) {
        return;
    }
    if (!pacer_) {
        try {
            pacer_ = std::make_unique<Pacer>(fd_, sourceFd_);
        } catch (const std::exception&) {
            // Without a thread, the kernel paces the writes by itself.
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
    std::unique_lock<std::mutex> lock(pacer_->mutex);
    pacer_->posted = posted_ = end;
    pacer_->changed.notify_all();
    pacer_->changed.wait(lock, [&] { return end - pacer_->waited <= Bound + 2 * Piece; });
}

DataSync::DataSync(int fd) : fd_(::fcntl(fd, F_DUPFD_CLOEXEC, 0)), faults_(faults()) {
    if (fd_ < 0) {
        error_ = errno;
    }
}

DataSync::~DataSync() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

int DataSync::run() {
    if (fd_ < 0) {
        return error_;
    }
    while (::fdatasync(fd_) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    if (faults_.syncDelayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(faults_.syncDelayMs));
    }
    return faults_.syncError;
}

}  // namespace sys
