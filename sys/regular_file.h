// Opening a file that must be a regular file, without ever blocking.
//
// A named pipe with no writer holds a plain open(2) forever, and a device or
// a socket is no file of bytes with a length. So the path is opened with
// O_NONBLOCK, which returns at once for every kind of file, and anything but
// a regular file (or a link to one) is closed again and refused. O_NONBLOCK
// has no effect on the regular files that are kept.
#pragma once

#include <sys/types.h>

#include <string>

namespace sys {

struct OpenResult {
    int fd = -1;      // the open descriptor, or -1
    int error = 0;    // errno of a failed open or fstat; 0 when refused for its type
    mode_t type = 0;  // the file's type bits (S_IFMT) once known
    off_t size = 0;   // the file's size, for a regular file
    bool ok() const { return fd >= 0; }
};

// Opens `path` with `flags` (O_NONBLOCK and O_CLOEXEC are added) and, when
// O_CREAT is among them, `mode`. A path that names anything but a regular
// file is refused: fd is -1, error 0 and type tells what it is.
OpenResult openRegularFile(const char* path, int flags, mode_t mode = 0666);

// Why an open failed, in words: the system's message, or what kind of file
// it was ("a folder", "a named pipe", ...), for messages and the log.
std::string describeOpenFailure(const OpenResult& result);

}  // namespace sys
