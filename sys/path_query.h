// What is at a path: the one question every layer asks of a path before it
// acts on it, with links followed or not, asked here alone so that the
// answers agree. The same facts of a file already open, and of a name in a
// folder held open, come from the same place.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <string>

namespace sys {

// Whether a link at the path is looked through to what it leads to, or
// looked at itself.
enum class Links { Follow, DoNotFollow };

// The kinds of file a path can name. Link is only ever the answer when links
// are not followed.
enum class Kind { None, File, Folder, Link, Pipe, Device, Socket, Other };

// The kind that the type bits of a mode (S_IFMT) name.
Kind kindOfMode(mode_t mode);

// A kind in words, for messages and the log: "a folder", "a named pipe", "a
// device", "a socket", "a link", "a regular file".
const char* kindInWords(Kind kind);

// This file, whatever the path to it: the same device and inode are the same
// file.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool linked = true;  // the file still has a name (a link count above 0)
    bool operator==(const FileId& other) const { return device == other.device && inode == other.inode; }
};

struct PathFacts {
    Kind kind = Kind::None;  // None when nothing could be looked at
    int error = 0;           // errno when kind is None, else 0
    mode_t mode = 0;         // type and permission bits (st_mode)
    FileId id;               // which file it is
    off_t size = 0;
    timespec modified{};  // the time of the last change of its data (st_mtim)

    // Something is at the path.
    bool found() const { return kind != Kind::None; }
    // Nothing is at the path: no such name, or a name on the way that is no
    // folder. Other errors (no search permission on a folder on the way, a
    // loop of links) leave it unknown: neither found nor absent.
    bool absent() const;
    // Something is there, and it is `file`.
    bool is(const FileId& file) const { return found() && id == file; }
};

// Looks at `path`. Never opens it, so it never blocks, whatever is there.
PathFacts whatIsAt(const std::string& path, Links links);

// Looks at `name` in the folder open at `folder` (a path relative to it, or
// an absolute one).
PathFacts whatIsAt(int folder, const std::string& name, Links links);

// Looks at the file open at `fd`.
PathFacts whatIsOpen(int fd);

}  // namespace sys
