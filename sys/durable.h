// Writing a file so that it ends on the disk: the writeback of what is
// written started as it goes and kept bounded, the data made durable at the
// end, and the file told apart from whatever else the path may name by then.
//
// The page cache is not the disk: a write returns once its bytes are in
// memory, and the kernel writes them out later, on its own schedule. A job
// that writes a large file paces itself with Writeback, so that its dirty
// data stays bounded (the job then runs at the device's speed, and a stop
// leaves little to flush), and ends with DataSync (fdatasync), after which
// the data is on the device.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace sys {

// Which file an open descriptor or a path names.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool linked = true;  // the file still has a name (a link count above 0)
    bool operator==(const FileId& other) const { return device == other.device && inode == other.inode; }
};

// The file open at `fd` (fstat), or nothing when the system cannot tell.
std::optional<FileId> idOf(int fd);

// Whether `path` still names the file `written`, which is still linked: the
// file a job wrote is the file that is there. A path that leads nowhere, or
// to another file, does not.
bool stillNamedBy(const std::string& path, const FileId& written);

// Writes all `size` bytes at `fd`'s position, going on after short writes
// and interruptions; 0, or the errno value of the write that failed (EIO
// for one that wrote nothing).
int writeAll(int fd, const void* data, std::size_t size);

// Removes the file at `path` when it is still the file `created` (the same
// device and inode, by lstat); anything else at the path is left alone.
// True when it was removed.
bool removeIfSame(const std::string& path, const FileId& created);

// The writeback of a file written from its start onwards, kept bounded.
//
// As the file grows, a thread of this object's own starts the writeback of
// each new piece (sync_file_range with SYNC_FILE_RANGE_WRITE), waits for the
// pieces more than Bound behind the end, and drops the pages waited for from
// the cache (POSIX_FADV_DONTNEED), the file's and those of the source they
// came from (if given), which a copy does not read again. The writer waits
// only when its dirty data would pass the bound: it then runs at the speed
// the device takes the data. Errors are left to the final sync: a failed
// writeback is reported there by the system as well.
class Writeback {
public:
    // Dirty data is handed to the disk in pieces of Piece bytes; about Bound
    // bytes of the file, and at most Bound + 2 Piece, are dirty or in
    // writeback at once.
    static constexpr std::int64_t Piece = std::int64_t{4} << 20;
    static constexpr std::int64_t Bound = std::int64_t{32} << 20;

    // Works on duplicates of the descriptors, so that either file may be
    // closed first.
    explicit Writeback(int fd, int sourceFd = -1);
    // Stops the thread after its current step.
    ~Writeback();
    Writeback(const Writeback&) = delete;
    Writeback& operator=(const Writeback&) = delete;

    // The bytes up to `end` have been written (or skipped as holes).
    void written(std::int64_t end);

private:
    struct Pacer;
    std::unique_ptr<Pacer> pacer_;
    int fd_;
    int sourceFd_;
    std::int64_t posted_ = 0;
};

// Faults that tests inject into the layers that write files, and the refusal
// of the kernel's copy that makes the numbered files fall back to their own
// reads and writes. Nothing is injected by default.
struct Faults {
    bool refuseKernelCopy = false;  // copy_file_range refused (EXDEV), as across some file systems
    std::int64_t failCopyAt = -1;   // a copy fails once its destination would pass this offset ...
    int copyError = 0;              // ... with this errno
    int syncError = 0;              // every DataSync::run fails with this errno
    int syncDelayMs = 0;            // every DataSync::run takes this long first, as a slow disk would
};
Faults& faults();

// The data of a file made durable (fdatasync) on any thread: it holds a
// duplicate of the descriptor, so that the file may be closed meanwhile.
class DataSync {
public:
    // A descriptor that cannot be duplicated makes run() fail with its errno.
    explicit DataSync(int fd);
    ~DataSync();
    DataSync(const DataSync&) = delete;
    DataSync& operator=(const DataSync&) = delete;

    // Waits until the file's data is on the disk; 0, or the errno of the
    // failure (EIO; ENOSPC and EDQUOT, which some file systems report only
    // now).
    int run();

private:
    int fd_;
    int error_ = 0;
    Faults faults_;  // as injected when the sync was made
};

}  // namespace sys
