#include "sys/regular_file.h"

#include "sys/path_query.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sys {

namespace {

// Refused for its type: what is at the path is no regular file.
OpenResult refused(mode_t type) {
    OpenResult result;
    result.type = type;
    return result;
}

}  // namespace

OpenResult openRegularFile(const char* path, int flags, mode_t mode) {
    // A look before the open, so that a device is never opened at all (an
    // open may rewind a tape); the look after it decides, as what is at the
    // path may have changed in between.
    const PathFacts before = whatIsAt(path, Links::Follow);
    if (before.found() && before.kind != Kind::File) {
        return refused(before.mode & S_IFMT);
    }
    OpenResult result;
    int fd;
    do {
        fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        result.error = errno;
        ::close(fd);
        return result;
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        return refused(status.st_mode & S_IFMT);
    }
    result.fd = fd;
    result.type = S_IFREG;
    result.size = status.st_size;
    return result;
}

std::string describeOpenFailure(const OpenResult& result) {
    if (result.error != 0) {
        return std::strerror(result.error);
    }
    return std::string("not a regular file but ") + kindInWords(kindOfMode(result.type));
}

}  // namespace sys
