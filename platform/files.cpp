#include "platform/files.h"

#include "platform/runtime.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace rt {
namespace {

// Large enough that a copy runs near the disk's speed, small enough to stay
// in the caches; page-aligned so the kernel can move whole pages.
constexpr std::size_t BufferSize = 256 * 1024;
constexpr std::size_t PageSize = 4096;

[[noreturn]] void fail(const std::string& what, int error) {
    throw Failure(Failure::Kind::File, what + ": " + std::strerror(error));
}

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

// One open file: a descriptor and a window of the file held in memory.
// The window covers [windowStart, windowStart + windowLength); when `dirty`,
// its bytes differ from the disk and must be written back.
class OpenFile {
public:
    OpenFile(int fd, std::string path, std::int64_t length)
        : fd_(fd), path_(std::move(path)), length_(length),
          buffer_(static_cast<char*>(std::aligned_alloc(PageSize, BufferSize))) {
        if (!buffer_) {
            ::close(fd_);
            throw Failure(Failure::Kind::File, "Out of memory opening " + path_);
        }
    }
    ~OpenFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    void read(char* data, std::size_t count) {
        if (static_cast<std::int64_t>(count) > length_ - position_) {
            throw Failure(Failure::Kind::File, "Input past end of file: " + path_);
        }
        while (count > 0) {
            if (!inWindow(position_) || position_ >= windowStart_ + windowLength_) {
                fill();
            }
            const std::size_t offset = static_cast<std::size_t>(position_ - windowStart_);
            const std::size_t n = std::min(count, windowLength_ - offset);
            std::memcpy(data, buffer_.get() + offset, n);
            data += n;
            count -= n;
            position_ += static_cast<std::int64_t>(n);
        }
    }

    void write(const char* data, std::size_t count) {
        while (count > 0) {
            // Writes extend the window only contiguously, so that a flush never
            // writes bytes that were not read from or written to the file.
            if (!inWindow(position_) || position_ > windowStart_ + windowLength_) {
                flush();
                windowStart_ = position_;
                windowLength_ = 0;
            }
            const std::size_t offset = static_cast<std::size_t>(position_ - windowStart_);
            const std::size_t n = std::min(count, BufferSize - offset);
            std::memcpy(buffer_.get() + offset, data, n);
            dirty_ = true;
            windowLength_ = std::max(windowLength_, offset + n);
            data += n;
            count -= n;
            position_ += static_cast<std::int64_t>(n);
            length_ = std::max(length_, position_);
            if (windowLength_ == BufferSize) {
                flush();
                windowStart_ += static_cast<std::int64_t>(windowLength_);
                windowLength_ = 0;
            }
        }
    }

    std::int64_t length() const { return length_; }

    // Writes the window back if it holds unwritten bytes.
    void flush() {
        if (!dirty_) {
            return;
        }
        std::size_t done = 0;
        while (done < windowLength_) {
            const ssize_t n = ::pwrite(fd_, buffer_.get() + done, windowLength_ - done,
                                       windowStart_ + static_cast<std::int64_t>(done));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                const int error = errno;
                // What could not be written is dropped, so that a later flush
                // (on close) does not report the same failure again.
                dirty_ = false;
                length_ = windowStart_ + static_cast<std::int64_t>(done);
                windowLength_ = done;
                fail("Write error on " + path_, error);
            }
            done += static_cast<std::size_t>(n);
        }
        dirty_ = false;
    }

    void close() {
        try {
            flush();
        } catch (...) {
            ::close(fd_);
            fd_ = -1;
            throw;
        }
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            fail("Error closing " + path_, errno);
        }
    }

private:
    bool inWindow(std::int64_t pos) const {
        return pos >= windowStart_ && pos < windowStart_ + static_cast<std::int64_t>(BufferSize);
    }

    void fill() {
        flush();
        windowStart_ = position_;
        windowLength_ = 0;
        while (windowLength_ == 0) {
            const ssize_t n = ::pread(fd_, buffer_.get(), BufferSize, windowStart_);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                fail("Read error on " + path_, errno);
            }
            if (n == 0) {
                throw Failure(Failure::Kind::File, "Input past end of file: " + path_);
            }
            windowLength_ = static_cast<std::size_t>(n);
        }
    }

    int fd_;
    std::string path_;
    std::int64_t length_;
    std::int64_t position_ = 0;
    std::unique_ptr<char, FreeDeleter> buffer_;
    std::int64_t windowStart_ = 0;
    std::size_t windowLength_ = 0;
    bool dirty_ = false;
};

std::map<int, std::unique_ptr<OpenFile>>& openFiles() {
    static std::map<int, std::unique_ptr<OpenFile>> files;
    return files;
}

OpenFile& file(int number) {
    auto it = openFiles().find(number);
    if (it == openFiles().end()) {
        throw Failure(Failure::Kind::File, "Bad file number " + std::to_string(number));
    }
    return *it->second;
}

}  // namespace

int FreeFile() {
    int number = 1;
    for (const auto& [n, f] : openFiles()) {
        if (n != number) {
            break;
        }
        ++number;
    }
    return number;
}

void Open(int number, const std::string& path, Access access) {
    if (openFiles().count(number)) {
        throw Failure(Failure::Kind::File, "File number already open: " + std::to_string(number));
    }
    const int flags = access == Access::Read ? O_RDONLY : O_RDWR | O_CREAT;
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        fail("Cannot open " + path, errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        fail("Cannot open " + path, error);
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        fail("Cannot open " + path, EISDIR);
    }
    if (access == Access::Read) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    openFiles().emplace(number, std::make_unique<OpenFile>(fd, path, st.st_size));
}

void Get(int number, char* data, std::size_t count) { file(number).read(data, count); }

void Put(int number, const char* data, std::size_t count) { file(number).write(data, count); }

std::int64_t Lof(int number) { return file(number).length(); }

void Close(int number) {
    auto it = openFiles().find(number);
    if (it == openFiles().end()) {
        return;
    }
    std::unique_ptr<OpenFile> f = std::move(it->second);
    openFiles().erase(it);
    f->close();
}

std::string Dir(const std::string& path) {
    if (path.empty()) {
        return {};
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return {};
    }
    struct stat target {};
    if (::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
        return {};
    }
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Kill(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        fail("Cannot delete " + path, errno);
    }
    if (S_ISDIR(st.st_mode)) {
        fail("Cannot delete " + path, EISDIR);
    }
    if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
        fail("Cannot delete " + path, EACCES);
    }
    if (::unlink(path.c_str()) != 0) {
        fail("Cannot delete " + path, errno);
    }
}

std::int64_t FileLen(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        fail("File not found: " + path, errno);
    }
    if (S_ISDIR(st.st_mode)) {
        fail("File not found: " + path, EISDIR);
    }
    return st.st_size;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) {
        return false;
    }
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace rt
