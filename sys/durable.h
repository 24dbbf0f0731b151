// Writing a file so that it ends on the disk: the writeback of what is
// written started as it goes and kept bounded, and the data made durable at
// the end.
//
// The page cache is not the disk: a write returns once its bytes are in
// memory, and the kernel writes them out later, on its own schedule. A job
// that writes a large file paces itself with Writeback, so that its dirty
// data stays bounded (the job then runs at the device's speed, and a stop
// leaves little to flush), and ends with a sync of its data (fdatasync),
// after which the data is on the device. A Landing (landing.h) does both for
// every writer of a destination.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "sys/faults.h"

namespace sys {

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

    // The file open at `fd`, which must stay open until written() and
    // startRest() have returned for the last time; the thread, started with
    // the first whole piece, works on duplicates of the descriptors.
    explicit Writeback(int fd);
    // Stops the thread after its current step.
    ~Writeback();
    Writeback(const Writeback&) = delete;
    Writeback& operator=(const Writeback&) = delete;

    // The file's bytes come from the file open at `sourceFd`, whose pages
    // are dropped with the file's.
    void dropAlso(int sourceFd);

    // While the writer waits at the bound, `keepWaiting` is called every few
    // milliseconds on the writer's thread (a window keeps its animation
    // going there); once it gives false the writer waits no more in this
    // call, and goes on past the bound.
    void whileWaiting(std::function<bool()> keepWaiting);

    // The bytes up to `end` have been written (or skipped as holes).
    void written(std::int64_t end);

    // The bytes up to `end` are all there is: their writeback is started
    // now, without waiting for it (for a small file, on the calling thread).
    void startRest(std::int64_t end);

private:
    struct Pacer;
    void post(std::int64_t end, bool wait);

    std::unique_ptr<Pacer> pacer_;
    int fd_;
    int sourceFd_ = -1;
    bool unpaced_ = false;  // no thread could be started: the kernel paces the writes
    std::int64_t posted_ = 0;
    std::function<bool()> keepWaiting_;
    Faults faults_;  // as injected when the writeback was made
};

// Waits until the data of the file open at `fd` is on the disk (fdatasync,
// restarted when interrupted); 0, or the errno of the failure (EIO; ENOSPC
// and EDQUOT, which some file systems report only now). The faults given
// (syncError, holdSyncs) are injected after the system's own sync.
int syncData(int fd, const Faults& injected);

// The data of a file made durable on any thread: it holds a duplicate of the
// descriptor, so that the file may be closed, and its landing given up,
// meanwhile.
class DataSync {
public:
    // A descriptor that cannot be duplicated makes run() fail with its errno.
    explicit DataSync(int fd);
    ~DataSync();
    DataSync(const DataSync&) = delete;
    DataSync& operator=(const DataSync&) = delete;

    // syncData on the duplicate.
    int run();

private:
    int fd_;
    int error_ = 0;
    Faults faults_;  // as injected when the sync was made
};

}  // namespace sys
