#include "sys/path_query.h"

#include <sys/stat.h>

#include <cerrno>

namespace sys {
namespace {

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

}  // namespace

bool PathFacts::absent() const { return kind == Kind::None && (error == ENOENT || error == ENOTDIR); }

bool PathFacts::sameFileAs(const PathFacts& other) const {
    return found() && other.found() && device == other.device && inode == other.inode;
}

PathFacts whatIsAt(const std::string& path, Links links) {
    PathFacts facts;
    struct stat status {};
    const int looked =
        links == Links::Follow ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
    if (looked != 0) {
        facts.error = errno;
        return facts;
    }
    facts.kind = kindOfMode(status.st_mode);
    facts.mode = status.st_mode;
    facts.device = status.st_dev;
    facts.inode = status.st_ino;
    facts.size = status.st_size;
    return facts;
}

}  // namespace sys
