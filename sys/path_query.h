// What is at a path: the one question every layer asks of a path before it
// acts on it, with links followed or not, asked here alone so that the
// answers agree.
#pragma once

#include <sys/types.h>

#include <string>

namespace sys {

// Whether a link at the path is looked through to what it leads to, or
// looked at itself.
enum class Links { Follow, DoNotFollow };

// The kinds of file a path can name. Link is only ever the answer when links
// are not followed.
enum class Kind { None, File, Folder, Link, Pipe, Device, Socket, Other };

struct PathFacts {
    Kind kind = Kind::None;  // None when nothing could be looked at
    int error = 0;           // errno when kind is None, else 0
    mode_t mode = 0;         // type and permission bits (st_mode)
    dev_t device = 0;        // with inode, the file's identity
    ino_t inode = 0;
    off_t size = 0;

    // Something is at the path.
    bool found() const { return kind != Kind::None; }
    // Nothing is at the path: no such name, or a name on the way that is no
    // folder. Other errors (no search permission on a folder on the way, a
    // loop of links) leave it unknown: neither found nor absent.
    bool absent() const;
    // Both name the same existing file.
    bool sameFileAs(const PathFacts& other) const;
};

// Looks at `path`. Never opens it, so it never blocks, whatever is there.
PathFacts whatIsAt(const std::string& path, Links links);

}  // namespace sys
