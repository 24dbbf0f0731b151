// A destination that lands whole or not at all: the one way every writer of
// a destination (the copy, the window's expansion, the terminal's) puts a
// file on the disk.
//
// The data go into a file that has no name yet, in the destination's folder
// (O_TMPFILE), and the file is given its name only once its data is on the
// disk:
//
//   open     the unnamed file, with the mode the file is to have
//   write    through write() or the descriptor, the writeback paced
//            (Writeback: started as it goes, kept bounded)
//   sync     the data on the disk (fdatasync), mode and time set first
//   name     a new name with linkat, which fails if one has appeared
//            meanwhile, or in place of the old file with one rename
//   folder   the folder's entry on the disk (fsync of the folder)
//
// At every moment the name holds what it held before or the whole new file:
// a failure, a close, a signal, kill -9 or a power cut before the name
// leave it as it was, and an unnamed file goes with its last descriptor.
//
// Where the file system has no unnamed files (vfat, some network and FUSE
// ones), the file is written under a hidden name of its own instead
// (".NAME.xxxxxxxxxxxx~", created exclusively), which is removed on every
// ending the program controls: abandon() and the Landing's end, exit(), and
// removeHiddenFiles() from a signal handler. Only kill -9 or a power cut can
// leave one behind. A replacement of an unnamed file takes such a name for
// the moment between its link and its rename, under the same guard.
//
// Opening a landing sets SIGXFSZ to be ignored: a write past a file-size
// limit then fails with EFBIG, a failure the writer reports, where the
// signal's default would end the program with nothing said.
//
// A landing is made and ended on one thread; its sync may run on another
// (dataSync()), and so may its writes while the thread that made it leaves
// it alone and waits for them (the window's expansion writes behind its
// block loop).
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sys/durable.h"

namespace sys {

// How a landed file takes its name.
enum class Naming {
    New,      // a name nothing holds; one that has appeared meanwhile is the failure (EEXIST)
    Replace,  // in place of whatever holds the name then, in one atomic rename
};

class Landing {
public:
    Landing() = default;
    // abandon()
    ~Landing();
    Landing(const Landing&) = delete;
    Landing& operator=(const Landing&) = delete;

    // Opens the file that is to land as `path`, with the permission bits of
    // `mode` (read, write and execute of each class; never set-ID or sticky)
    // less the umask, as a new file gets them. 0 or the errno value: the
    // folder's (ENOENT, ENOTDIR, EACCES), EISDIR for a path that ends in a
    // folder or names one.
    int open(const std::string& path, mode_t mode);
    // The same for `name`, a plain file name, in the folder open at `folder`
    // (the landing keeps a duplicate of it).
    int open(int folder, const std::string& name, mode_t mode);

    // The file's descriptor, open for reading and writing; -1 before open().
    int fd() const { return fd_; }
    // Whether the file is written under a hidden name (no unnamed files here).
    bool hidden() const { return !hiddenName_.empty(); }
    // Whether name() gave the file its name.
    bool named() const { return named_; }
    // The writeback's pacing: what to do while the writer waits at its bound,
    // and the source whose pages go with the file's.
    // Valid once open() has succeeded.
    Writeback& writeback() { return *writeback_; }

    // Writes all `size` bytes at the file's position and paces the
    // writeback; the count written (less than `size` on a failure, errno set).
    std::size_t write(const void* data, std::size_t size);
    // The file's bytes up to `end` are there (written through fd()): paces
    // the writeback.
    void written(std::int64_t end);
    // All the bytes are there: the writeback of the rest is started now,
    // without waiting for it.
    void startWriteback();

    // The permission bits to land with instead of open()'s, less the umask
    // (never set-ID or sticky); set before the file is named.
    void setMode(mode_t mode);
    // The modification time to land with; set before the file is named.
    void keepTime(const timespec& modified);

    // Mode and time set, the rest of the writeback started: the file is
    // ready for its data's sync, by sync(), dataSync() (which do this
    // themselves) or the caller's own fdatasync of fd().
    void prepare();
    // prepare(), then the data on the disk, on this thread: 0 or the errno
    // value.
    int sync();
    // The same, the data's sync on any thread (the landing may be ended
    // meanwhile; the file then does not land).
    std::unique_ptr<DataSync> dataSync();

    // Names the file, once its data is on the disk: as the name given to
    // open(), or as `otherName` in the same folder. 0 or the errno value
    // (EEXIST: a new name that something holds); on a failure the name is as
    // it was and the landing may still be abandoned.
    int name(Naming how);
    int name(Naming how, const std::string& otherName);
    // The folder's entries on the disk: 0 or the errno value.
    int syncFolder();
    // sync(), name() and syncFolder(), on this thread.
    int land(Naming how);

    // Gives up a file that has not been named: it goes, and nothing of it is
    // left (a hidden name is removed). A named file stays. The landing is
    // closed either way.
    void abandon();

    // Removes the hidden files of every landing not yet named: for a signal
    // handler (async-signal-safe) and exit(), which calls it by itself.
    static void removeHiddenFiles();

private:
    // The file for `name` in folder_; on a failure the landing is
    // abandoned, its folder closed.
    int openIn(const std::string& name, mode_t mode);

    int folder_ = -1;
    int fd_ = -1;
    std::string name_;
    std::string hiddenName_;  // the hidden name of the fallback, empty for an unnamed file
    int slot_ = -1;           // its place among the names removed at exit
    bool named_ = false;
    std::int64_t length_ = 0;  // the end of the bytes written
    bool held_ = false;        // the writer has passed the hold that a test injected
    std::optional<mode_t> mode_;
    std::optional<timespec> modified_;
    std::unique_ptr<Writeback> writeback_;
};

// Puts the entries of the folder open at `folder` on the disk (fsync); 0 or
// the errno value. A folder that cannot be synced (EINVAL, as some FUSE file
// systems say) has nothing more to wait for.
int syncFolder(int folder);

}  // namespace sys
