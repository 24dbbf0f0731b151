#include "sys/path_query.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace sys {

Kind kindOfMode(mode_t mode) {
    switch (mode & S_IFMT) {
    case S_IFREG:
        return Kind::File;
    case S_IFDIR:
        return Kind::Folder;
    case S_IFLNK:
        return Kind::Link;
    case S_IFIFO:
        return Kind::Pipe;
    case S_IFCHR:
    case S_IFBLK:
        return Kind::Device;
    case S_IFSOCK:
        return Kind::Socket;
    default:
        return Kind::Other;
    }
}

const char* kindInWords(Kind kind) {
    switch (kind) {
    case Kind::File:
        return "a regular file";
    case Kind::Folder:
        return "a folder";
    case Kind::Link:
        return "a link";
    case Kind::Pipe:
        return "a named pipe";
    case Kind::Device:
        return "a device";
    case Kind::Socket:
        return "a socket";
    case Kind::None:
    case Kind::Other:
        break;
    }
    return "an unknown kind of file";
}

bool PathFacts::absent() const { return kind == Kind::None && (error == ENOENT || error == ENOTDIR); }

namespace {

PathFacts factsOf(int looked, const struct stat& status) {
    PathFacts facts;
    if (looked != 0) {
        facts.error = errno;
        return facts;
    }
    facts.kind = kindOfMode(status.st_mode);
    facts.mode = status.st_mode;
    facts.id = FileId{status.st_dev, status.st_ino, status.st_nlink > 0};
    facts.size = status.st_size;
    facts.modified = status.st_mtim;
    return facts;
}

}  // namespace

PathFacts whatIsAt(const std::string& path, Links links) {
    return whatIsAt(AT_FDCWD, path, links);
}

PathFacts whatIsAt(int folder, const std::string& name, Links links) {
    struct stat status {};
    const int flags = links == Links::Follow ? 0 : AT_SYMLINK_NOFOLLOW;
    return factsOf(::fstatat(folder, name.c_str(), &status, flags), status);
}

PathFacts whatIsOpen(int fd) {
    struct stat status {};
    return factsOf(::fstat(fd, &status), status);
}

}  // namespace sys
