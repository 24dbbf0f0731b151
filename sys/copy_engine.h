// Copying a span of one file into another, on descriptors: inside the kernel
// where the file systems allow it, the source's holes left as holes, and
// through a buffer of the caller's where they refuse.
//
// A span is `count` bytes from an offset of the source to an offset of the
// destination. The source is taken stretch by stretch, as its hole map
// (HoleMap) tells them:
//
//   data     copy_file_range, again after each short copy (a file system
//            that shares extents may clone them)
//   a hole   skipped where the destination has no bytes yet, and the
//            destination grown over it (ftruncate) where the span ends in
//            it; copied as zeros over bytes the destination already has
//
// Once the kernel refuses copy_file_range (EXDEV between file systems,
// EINVAL, EOPNOTSUPP, ENOSYS, or an early 0), a CopyEngine copies through
// the buffer for the rest of its life: pread into the buffer, then
// fullWriteAt (write_all.h). After each stretch the writer's pacing is told
// how far the destination's bytes go (a Landing's written(), or a
// Writeback's: durable.h).
//
// The faults a test injects (faults.h): refuseKernelCopy, as a refusal;
// failCopyAt with copyError, a failure of the copy once the destination
// would pass that offset.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace sys {

// Where the data of a file lies, as lseek's SEEK_DATA and SEEK_HOLE tell it.
// The last answer is kept, so that a copy in many spans asks once for each
// stretch. A file system that cannot tell holes makes the whole file data.
class HoleMap {
public:
    // The file open for reading at `fd`, which must stay open while the map
    // is used.
    explicit HoleMap(int fd) : fd_(fd) {}

    // A stretch of data or of hole, from the offset asked for to `end`.
    struct Stretch {
        bool data;
        std::int64_t end;  // the stretch's end; INT64_MAX where it runs to the file's end
    };

    // The stretch that `offset` is in. Empty when only a hole is left from
    // there to the file's end and the file has become shorter than
    // `length`, the length its reader knows.
    std::optional<Stretch> at(std::int64_t offset, std::int64_t length);

    int fd() const { return fd_; }

private:
    int fd_;
    // [knownFrom_, dataStart_) is a hole, [dataStart_, dataEnd_) data.
    std::int64_t knownFrom_ = 0;
    std::int64_t dataStart_ = 0;
    std::int64_t dataEnd_ = 0;
};

// One span to copy, and what the caller knows of both files.
struct Span {
    std::int64_t from = 0;               // the source's offset
    std::int64_t to = 0;                 // the destination's offset
    std::int64_t count = 0;              // bytes to copy
    std::int64_t sourceLength = 0;       // the source's length, as its reader knows it
    std::int64_t destinationLength = 0;  // the destination's length before the copy
};

// How a span's copy ended.
enum class CopyFault {
    None,
    SourceEnded,  // the source had fewer bytes than its length said (it shrank meanwhile)
    ReadFailed,   // reading the source failed
    WriteFailed,  // writing the destination, or growing it over a hole, failed
    CopyFailed,   // the kernel's copy failed, or a failure was injected
};

struct Copied {
    // The bytes of the span done, holes included: both offsets move on by
    // this much.
    std::int64_t count = 0;
    // The destination's length now: the span's end where the span took it
    // further; after a failure, what the file holds (fstat).
    std::int64_t length = 0;
    CopyFault fault = CopyFault::None;
    int error = 0;  // the errno of the fault (ENOSPC for a write short without one)
};

// The copies into one destination.
class CopyEngine {
public:
    // The writer's pacing, told the end of the destination's bytes so far.
    using Paced = std::function<void(std::int64_t end)>;

    // The file open for writing at `destination`, which must stay open while
    // the engine is used.
    explicit CopyEngine(int destination) : fd_(destination) {}

    // Copies `span` from the file that `source` maps, through `buffer` where
    // the kernel refuses. The bytes that reached the destination before a
    // fault stay there.
    Copied copy(HoleMap& source, const Span& span, std::span<char> buffer, const Paced& paced);

    // Whether the copies still go through the kernel.
    bool inKernel() const { return inKernel_; }

private:
    struct Moved;
    Moved moveData(int source, std::int64_t from, std::int64_t to, std::int64_t count,
                   std::span<char> buffer);
    Moved copyInKernel(int source, std::int64_t from, std::int64_t to, std::int64_t count);
    Moved copyThroughBuffer(int source, std::int64_t from, std::int64_t to, std::int64_t count,
                            std::span<char> buffer);

    int fd_;
    bool inKernel_ = true;
};

}  // namespace sys
