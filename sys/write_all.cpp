/*
 * Each writer gives writeWhole a lambda around one system call; the loop counts progress, the
 * lambda turns it into addresses.
 */
#include "sys/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace sys {
namespace {

// The loop both share: `put` writes at most `count` bytes starting `done`
// bytes in.
template <typename Put>
std::size_t writeWhole(std::size_t size, Put put) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = put(done, size - done);
        // EINTR means nothing was written, so done stands and the same range is asked again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A return of 0 does not set errno, so a stale value would reach the caller.
            if (n == 0) {
                errno = ENOSPC;
            }
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

}  // namespace

std::size_t fullWrite(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    return writeWhole(size, [&](std::size_t done, std::size_t count) { return ::write(fd, bytes + done, count); });
}

std::size_t fullWriteAt(int fd, const void* data, std::size_t size, off_t offset) {
    const auto* bytes = static_cast<const char*>(data);
    return writeWhole(size, [&](std::size_t done, std::size_t count) {
        // After 300 of 1000 bytes at offset 50, the remaining 700 go at 350.
        return ::pwrite(fd, bytes + done, count, offset + static_cast<off_t>(done));
    });
}

}  // namespace sys
