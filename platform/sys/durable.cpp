#include "platform/sys/durable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

bool stillNamedBy(const std::string& path, const FileId& written) {
    struct stat st {};
    return written.linked && ::stat(path.c_str(), &st) == 0 && FileId{st.st_dev, st.st_ino} == written;
}

bool removeIfSame(const std::string& path, const FileId& created) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !(FileId{st.st_dev, st.st_ino} == created)) {
        return false;
    }
    return ::unlink(path.c_str()) == 0;
}

void Writeback::written(std::int64_t end) {
    if (end - started_ >= Piece) {
        ::sync_file_range(fd_, started_, end - started_, SYNC_FILE_RANGE_WRITE);
        started_ = end;
    }
    // Waiting for the piece before the latest ones keeps the device busy
    // with those while this one is done.
    const std::int64_t behind = end - Bound;
    if (behind - waited_ >= Piece) {
        const std::int64_t count = behind - waited_;
        ::sync_file_range(fd_, waited_, count,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        ::posix_fadvise(fd_, waited_, count, POSIX_FADV_DONTNEED);
        if (sourceFd_ >= 0) {
            ::posix_fadvise(sourceFd_, waited_, count, POSIX_FADV_DONTNEED);
        }
        waited_ = behind;
    }
}

DataSync::DataSync(int fd) : fd_(::fcntl(fd, F_DUPFD_CLOEXEC, 0)) {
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
    return faults().syncError;
}

}  // namespace sys
