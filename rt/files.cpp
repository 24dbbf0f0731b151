#include "rt/files.h"

#include "rt/runtime.h"
#include "sys/copy_engine.h"
#include "sys/durable.h"
#include "sys/landing.h"
#include "sys/path_query.h"
#include "sys/regular_file.h"
#include "sys/threads.h"
#include "sys/write_all.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace rt {
namespace {

constexpr std::size_t BufferSize = IoBufferSize;
constexpr std::size_t PageSize = 4096;

[[noreturn]] void fail(const std::string& what, int error) {
    throw Failure(Failure::Kind::File, what + ": " + std::strerror(error));
}

[[noreturn]] void fail(const std::string& what) { throw Failure(Failure::Kind::File, what); }

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<char, FreeDeleter>;

Buffer allocateBuffer(const std::string& path) {
    Buffer buffer(static_cast<char*>(std::aligned_alloc(PageSize, BufferSize)));
    if (!buffer) {
        fail("Out of memory opening " + path);
    }
    return buffer;
}

// What one pread of a window gave: the byte count, or the error.
struct ReadResult {
    ssize_t count;
    int error;
};

ReadResult readAt(int fd, char* buffer, std::int64_t offset) {
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, BufferSize, offset);
        if (n >= 0 || errno != EINTR) {
            return {n, n < 0 ? errno : 0};
        }
    }
}

// Reads the next window of a file opened for reading only on a thread of its
// own while the caller works through the current one, so that reading from
// the disk or the page cache overlaps the caller's work. Nothing is written
// through such a file, so a window read ahead is never stale; an error is
// kept and reported only if that window is wanted.
class ReadAhead {
public:
    ReadAhead(int fd, Buffer spare) : fd_(fd), spare_(std::move(spare)), worker_(sys::startThread([this] { run(); })) {}

    ~ReadAhead() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        worker_.join();
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Starts reading the window at `offset` into the spare buffer.
    void start(std::int64_t offset) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            offset_ = offset;
            state_ = State::Wanted;
        }
        wake_.notify_all();
    }

    // When the window at `offset` was started, waits for it, swaps it into
    // `buffer` and tells what the read gave; otherwise lets any read in
    // flight finish and gives false.
    bool take(std::int64_t offset, Buffer& buffer, ReadResult& result) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (state_ == State::Idle) {
            return false;
        }
        done_.wait(lock, [this] { return state_ == State::Done; });
        state_ = State::Idle;
        if (offset_ != offset) {
            return false;
        }
        buffer.swap(spare_);
        result = result_;
        return true;
    }

private:
    enum class State { Idle, Wanted, Reading, Done };

    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || state_ == State::Wanted; });
            if (stopping_) {
                return;
            }
            state_ = State::Reading;
            const std::int64_t offset = offset_;
            char* const target = spare_.get();
            lock.unlock();
            const ReadResult result = readAt(fd_, target, offset);
            lock.lock();
            result_ = result;
            state_ = State::Done;
            done_.notify_all();
        }
    }

    const int fd_;
    Buffer spare_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    State state_ = State::Idle;
    bool stopping_ = false;
    std::int64_t offset_ = 0;
    ReadResult result_{0, 0};
    std::thread worker_;  // last: starts once everything above is in place
};

// One open file: a descriptor and a window of the file held in memory.
//
// The window holds the bytes [windowStart_, windowStart_ + windowLength_) of
// the file. Reads are served from it and refill it from the disk when they
// leave it. Writes go into it as long as they continue it without a gap;
// when `dirty_`, its bytes are newer than the disk's and are written back
// before the window moves and on close. `length_` is the file's length as the
// caller sees it, written-back or not; `diskLength_` what the disk holds.
// A file opened to land writes through its landing's descriptor, which the
// landing keeps, and paces its writeback through the landing.
class OpenFile {
public:
    // Takes over `fd`, which is closed even when this fails.
    OpenFile(int fd, std::string path, bool writable, std::int64_t length)
        : fd_(fd), path_(std::move(path)), writable_(writable), length_(length), diskLength_(length) {
        try {
            buffer_ = allocateBuffer(path_);
        } catch (...) {
            ::close(fd_);
            throw;
        }
        // A file of more than one window that is only read gets its next
        // window read ahead; without memory or a thread for that, it is read
        // as it goes.
        if (!writable_ && length_ > static_cast<std::int64_t>(BufferSize)) {
            try {
                readAhead_ = std::make_unique<ReadAhead>(fd_, allocateBuffer(path_));
            } catch (const std::exception&) {
            }
        }
    }

    // Takes over the landing, whose file this is.
    OpenFile(std::unique_ptr<sys::Landing> landing, std::string path)
        : fd_(landing->fd()), path_(std::move(path)), writable_(true), length_(0), diskLength_(0),
          landing_(std::move(landing)) {
        buffer_ = allocateBuffer(path_);
    }

    // A file still open when the program ends keeps what was written to it;
    // one that was to land and has not, goes.
    ~OpenFile() {
        if (fd_ < 0) {
            return;
        }
        try {
            flush();
        } catch (const Failure&) {
        }
        readAhead_.reset();
        release();
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    void read(char* data, std::size_t count) {
        if (static_cast<std::int64_t>(count) > length_ - position_) {
            fail("Input past end of file: " + path_);
        }
        while (count > 0) {
            if (position_ < windowStart_ || position_ >= windowEnd()) {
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
        if (!writable_) {
            fail("Bad file mode (opened for reading): " + path_);
        }
        while (count > 0) {
            // A write that would leave a gap in the window, or that finds it
            // full, starts a new window at the position.
            if (position_ < windowStart_ || position_ > windowEnd() ||
                position_ == windowStart_ + static_cast<std::int64_t>(BufferSize)) {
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
        }
    }

    std::int64_t length() const { return length_; }

    int descriptor() const { return fd_; }

    // The landing of a file opened to land, what is buffered written out;
    // null for any other file.
    sys::Landing* landing() {
        if (landing_) {
            flush();
        }
        return landing_.get();
    }

    // Moves the next `count` bytes of `from` here, at both positions: see
    // CopySpan. The write window is written out first and left empty, so
    // that the bytes that arrive behind it are the file's, and its buffer
    // serves the copy where the kernel refuses it.
    void copyFrom(OpenFile& from, std::int64_t count) {
        if (!writable_) {
            fail("Bad file mode (opened for reading): " + path_);
        }
        if (count > from.length_ - from.position_) {
            fail("Input past end of file: " + from.path_);
        }
        flush();
        windowStart_ = position_;
        windowLength_ = 0;
        if (landing_) {
            landing_->writeback().dropAlso(from.fd_);
        } else if (!writeback_) {
            writeback_ = std::make_unique<sys::Writeback>(fd_);
            writeback_->dropAlso(from.fd_);
        }
        const sys::Copied copied =
            copies_.copy(from.holes_,
                         {.from = from.position_,
                          .to = position_,
                          .count = count,
                          .sourceLength = from.length_,
                          .destinationLength = length_},
                         {buffer_.get(), BufferSize}, [this](std::int64_t end) { paced(end); });
        from.position_ += copied.count;
        position_ += copied.count;
        length_ = diskLength_ = copied.length;
        if (copied.fault != sys::CopyFault::None) {
            position_ = std::min(position_, length_);
            copyFailed(from, copied);
        }
    }

    void close() {
        readAhead_.reset();
        try {
            flush();
        } catch (...) {
            release();
            throw;
        }
        if (landing_) {
            release();
            return;
        }
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            fail("Error closing " + path_, errno);
        }
    }

private:
    // The descriptor closed, or the landing ended (its file goes unless it
    // has been named).
    void release() {
        writeback_.reset();
        if (landing_) {
            landing_.reset();
        } else {
            ::close(fd_);
        }
        fd_ = -1;
    }

    // The writeback of what lies below `end` paced.
    void paced(std::int64_t end) {
        if (landing_) {
            landing_->written(end);
        } else if (writeback_) {
            writeback_->written(end);
        }
    }

    std::int64_t windowEnd() const { return windowStart_ + static_cast<std::int64_t>(windowLength_); }

    // A failed copy, in the words of the step that failed.
    [[noreturn]] void copyFailed(const OpenFile& from, const sys::Copied& copied) const {
        switch (copied.fault) {
        case sys::CopyFault::SourceEnded:
            // The file became shorter than this layer knew it.
            fail("Input past end of file: " + from.path_);
        case sys::CopyFault::ReadFailed:
            fail("Read error on " + from.path_, copied.error);
        case sys::CopyFault::WriteFailed:
            fail("Write error on " + path_, copied.error);
        case sys::CopyFault::None:
        case sys::CopyFault::CopyFailed:
            break;
        }
        fail("Copy error from " + from.path_ + " to " + path_, copied.error);
    }

    // Moves the window to the position and fills it from the disk, or from
    // the window read ahead when that is the one.
    void fill() {
        flush();
        windowStart_ = position_;
        windowLength_ = 0;
        ReadResult got{0, 0};
        if (!readAhead_ || !readAhead_->take(windowStart_, buffer_, got)) {
            got = readAt(fd_, buffer_.get(), windowStart_);
        }
        if (got.count < 0) {
            fail("Read error on " + path_, got.error);
        }
        if (got.count == 0) {
            // The file became shorter than this layer knew it.
            fail("Input past end of file: " + path_);
        }
        windowLength_ = static_cast<std::size_t>(got.count);
        if (readAhead_ && windowEnd() < length_) {
            readAhead_->start(windowEnd());
        }
    }

    // Writes the window back if it holds bytes the disk does not have yet.
    void flush() {
        if (!dirty_) {
            return;
        }
        const std::size_t done = sys::fullWriteAt(fd_, buffer_.get(), windowLength_, windowStart_);
        if (done != windowLength_) {
            writeFailed(done, errno);
        }
        diskLength_ = std::max(diskLength_, windowEnd());
        dirty_ = false;
        paced(diskLength_);
    }

    // The bytes that did not reach the disk are dropped, so that the file,
    // its length and a later flush (on close) agree with what the disk holds.
    [[noreturn]] void writeFailed(std::size_t done, int error) {
        windowLength_ = done;
        dirty_ = false;
        struct stat st {};
        length_ = ::fstat(fd_, &st) == 0 ? st.st_size : std::max(diskLength_, windowEnd());
        diskLength_ = length_;
        position_ = std::min(position_, length_);
        fail("Write error on " + path_, error);
    }

    int fd_;
    std::string path_;
    bool writable_;
    std::int64_t length_;
    std::int64_t diskLength_;
    std::int64_t position_ = 0;
    Buffer buffer_;
    std::unique_ptr<ReadAhead> readAhead_;
    std::int64_t windowStart_ = 0;
    std::size_t windowLength_ = 0;
    bool dirty_ = false;
    // As a source of copies, where its data lies; as a destination, its
    // copies and the pacing of its writeback (a landing's own, if it lands).
    sys::HoleMap holes_{fd_};
    sys::CopyEngine copies_{fd_};
    std::unique_ptr<sys::Writeback> writeback_;
    std::unique_ptr<sys::Landing> landing_;  // last: its descriptor is fd_
};

// The open files by number (index 0 unused). Constant-initialised, so that
// the per-block calls find it without a guard; files still open at the end
// of the program are written out by their destructors.
std::array<std::unique_ptr<OpenFile>, MaxFileNumber + 1> openFiles;

void checkNumber(int number) {
    if (number < 1 || number > MaxFileNumber) {
        fail("Bad file number " + std::to_string(number));
    }
}

OpenFile& file(int number) {
    checkNumber(number);
    OpenFile* f = openFiles[static_cast<std::size_t>(number)].get();
    if (!f) {
        fail("Bad file number " + std::to_string(number));
    }
    return *f;
}

}  // namespace

int FreeFile() {
    for (int number = 1; number <= MaxFileNumber; ++number) {
        if (!openFiles[static_cast<std::size_t>(number)]) {
            return number;
        }
    }
    fail("Too many files");
}

void Open(int number, const std::string& path, Access access) {
    checkNumber(number);
    auto& slot = openFiles[static_cast<std::size_t>(number)];
    if (slot) {
        fail("File number already open: " + std::to_string(number));
    }
    const sys::OpenResult opened =
        sys::openRegularFile(path.c_str(), access == Access::Read ? O_RDONLY : O_RDWR | O_CREAT);
    if (!opened.ok()) {
        fail("Cannot open " + path + ": " + sys::describeOpenFailure(opened));
    }
    const int fd = opened.fd;
    // A file that the system gives no length for while it has bytes to read
    // (the files under /proc) could not be copied by its length.
    if (access == Access::Read && opened.size == 0) {
        char probe;
        if (::pread(fd, &probe, 1, 0) > 0) {
            ::close(fd);
            fail("Cannot open " + path + ": the system gives no length for its contents");
        }
    }
    if (access == Access::Read) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    slot = std::make_unique<OpenFile>(fd, path, access == Access::ReadWrite, opened.size);
}

void Get(int number, char* data, std::size_t count) { file(number).read(data, count); }

void Put(int number, const char* data, std::size_t count) { file(number).write(data, count); }

std::int64_t Lof(int number) { return file(number).length(); }

void CopySpan(int from, int to, std::int64_t count) {
    OpenFile& source = file(from);
    OpenFile& destination = file(to);
    if (&source == &destination) {
        fail("Cannot copy a file onto itself: file number " + std::to_string(from));
    }
    destination.copyFrom(source, count);
}

void OpenToLand(int number, const std::string& path, mode_t mode) {
    checkNumber(number);
    auto& slot = openFiles[static_cast<std::size_t>(number)];
    if (slot) {
        fail("File number already open: " + std::to_string(number));
    }
    auto landing = std::make_unique<sys::Landing>();
    if (const int error = landing->open(path, mode)) {
        fail("Cannot create " + path, error);
    }
    slot = std::make_unique<OpenFile>(std::move(landing), path);
}

sys::Landing& LandingOf(int number) {
    sys::Landing* landing = file(number).landing();
    if (!landing) {
        fail("Not a file to land: file number " + std::to_string(number));
    }
    return *landing;
}

sys::PathFacts FactsOf(int number) {
    const sys::PathFacts facts = sys::whatIsOpen(file(number).descriptor());
    if (!facts.found()) {
        fail("Cannot look at file number " + std::to_string(number), facts.error);
    }
    return facts;
}

void Close(int number) {
    if (number < 1 || number > MaxFileNumber) {
        return;
    }
    std::unique_ptr<OpenFile> f = std::move(openFiles[static_cast<std::size_t>(number)]);
    if (f) {
        f->close();
    }
}

OpenedFile::~OpenedFile() {
    try {
        close();
    } catch (const Failure&) {
    }
}

void OpenedFile::open(const std::string& path, Access access) {
    close();
    const int number = FreeFile();
    Open(number, path, access);
    number_ = number;
}

void OpenedFile::openToLand(const std::string& path, mode_t mode) {
    close();
    const int number = FreeFile();
    OpenToLand(number, path, mode);
    number_ = number;
}

void OpenedFile::close() {
    const int number = number_;
    number_ = 0;
    Close(number);
}

}  // namespace rt
