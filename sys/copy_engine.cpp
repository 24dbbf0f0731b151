#include "sys/copy_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "sys/faults.h"
#include "sys/write_all.h"

namespace sys {
namespace {

constexpr std::int64_t ToTheEnd = std::numeric_limits<std::int64_t>::max();

// copy_file_range's refusals: the kernel cannot copy between these files,
// which a copy through a buffer still can.
bool refusal(int error) {
    return error == EXDEV || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS;
}

// The length of the file open at `fd`; `known` where fstat cannot tell.
std::int64_t lengthOf(int fd, std::int64_t known) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_size : known;
}

// How many of `count` bytes may be written at `at` before an injected
// failure.
std::int64_t allowedBeforeFault(std::int64_t at, std::int64_t count) {
    const std::int64_t failAt = faults().failCopyAt;
    if (failAt < 0 || at + count <= failAt) {
        return count;
    }
    return std::max<std::int64_t>(0, failAt - at);
}

}  // namespace

std::optional<HoleMap::Stretch> HoleMap::at(std::int64_t offset, std::int64_t length) {
    if (offset < knownFrom_ || offset >= dataEnd_) {
        const off_t data = ::lseek(fd_, offset, SEEK_DATA);
        if (data < 0 && errno == ENXIO) {
            // Only a hole from here to the end, unless the file has become
            // shorter than its reader knows it.
            if (lengthOf(fd_, length) < length) {
                return std::nullopt;
            }
            knownFrom_ = offset;
            dataStart_ = dataEnd_ = ToTheEnd;
        } else if (data < 0) {
            knownFrom_ = dataStart_ = 0;
            dataEnd_ = ToTheEnd;
        } else {
            const off_t hole = ::lseek(fd_, data, SEEK_HOLE);
            knownFrom_ = offset;
            dataStart_ = data;
            dataEnd_ = hole < 0 ? ToTheEnd : std::int64_t{hole};
            if (dataEnd_ <= offset) {
                // The file changed between the two questions: take it as data.
                dataStart_ = offset;
                dataEnd_ = ToTheEnd;
            }
        }
    }
    return offset < dataStart_ ? Stretch{false, dataStart_} : Stretch{true, dataEnd_};
}

// What one move of data did: the bytes moved before the fault, if any.
struct CopyEngine::Moved {
    std::int64_t count = 0;
    CopyFault fault = CopyFault::None;
    int error = 0;
};

Copied CopyEngine::copy(HoleMap& source, const Span& span, std::span<char> buffer, const Paced& paced) {
    std::int64_t from = span.from;
    std::int64_t to = span.to;
    // The length the destination's reader finds, and the length on the
    // disk, short of it by a hole skipped at the end.
    std::int64_t length = span.destinationLength;
    std::int64_t onDisk = span.destinationLength;
    const auto failed = [&](CopyFault fault, int error) {
        return Copied{to - span.to, lengthOf(fd_, onDisk), fault, error};
    };
    for (std::int64_t left = span.count; left > 0;) {
        const std::optional<HoleMap::Stretch> stretch = source.at(from, span.sourceLength);
        if (!stretch) {
            return failed(CopyFault::SourceEnded, 0);
        }
        std::int64_t n = std::min(left, stretch->end - from);
        if (!stretch->data && to >= length) {
            // A hole past the destination's end: nothing to move.
            from += n;
            to += n;
            length = std::max(length, to);
        } else {
            if (!stretch->data) {
                // A hole over bytes the destination has: its zeros are
                // copied, so that they replace those bytes.
                n = std::min(n, length - to);
            }
            const Moved moved = moveData(source.fd(), from, to, n, buffer);
            from += moved.count;
            to += moved.count;
            length = std::max(length, to);
            onDisk = std::max(onDisk, to);
            if (moved.fault != CopyFault::None) {
                return failed(moved.fault, moved.error);
            }
        }
        left -= n;
        paced(to);
    }
    if (onDisk < length && ::ftruncate(fd_, length) != 0) {
        return failed(CopyFault::WriteFailed, errno);
    }
    return {to - span.to, length};
}

CopyEngine::Moved CopyEngine::moveData(int source, std::int64_t from, std::int64_t to, std::int64_t count,
                                       std::span<char> buffer) {
    std::int64_t done = 0;
    while (done < count) {
        const std::int64_t allowed = allowedBeforeFault(to + done, count - done);
        if (allowed == 0) {
            return {done, CopyFault::CopyFailed, faults().copyError};
        }
        if (faults().refuseKernelCopy) {
            inKernel_ = false;
        }
        Moved step = inKernel_ ? copyInKernel(source, from + done, to + done, allowed) : Moved{};
        if (!inKernel_) {
            step = copyThroughBuffer(source, from + done, to + done, allowed, buffer);
        }
        done += step.count;
        if (step.fault != CopyFault::None) {
            return {done, step.fault, step.error};
        }
    }
    return {done};
}

CopyEngine::Moved CopyEngine::copyInKernel(int source, std::int64_t from, std::int64_t to,
                                           std::int64_t count) {
    for (;;) {
        loff_t in = from;
        loff_t out = to;
        const ssize_t n = ::copy_file_range(source, &in, fd_, &out, static_cast<std::size_t>(count), 0);
        if (n > 0) {
            return {n};
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0 || refusal(errno)) {
            // Refused, or given up early (as at a source cut short): the
            // buffer takes over from here.
            inKernel_ = false;
            return {};
        }
        return {0, CopyFault::CopyFailed, errno};
    }
}

CopyEngine::Moved CopyEngine::copyThroughBuffer(int source, std::int64_t from, std::int64_t to,
                                                std::int64_t count, std::span<char> buffer) {
    const auto size = static_cast<std::size_t>(std::min(count, static_cast<std::int64_t>(buffer.size())));
    ssize_t got;
    do {
        got = ::pread(source, buffer.data(), size, from);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return {0, CopyFault::ReadFailed, errno};
    }
    if (got == 0) {
        return {0, CopyFault::SourceEnded, 0};
    }
    const auto read = static_cast<std::size_t>(got);
    if (fullWriteAt(fd_, buffer.data(), read, to) != read) {
        return {0, CopyFault::WriteFailed, errno};
    }
    return {got};
}

}  // namespace sys
