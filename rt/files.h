// Numbered files for byte access.
//
// A file is opened under a number and read or written at its current
// position. Callers may move data in small logical blocks: underneath, reads
// and writes go through one large page-aligned buffer per file, so that many
// small transfers cost few system calls. The length of an open file is kept
// by this layer and includes what has been written but not yet flushed, so
// asking for it costs no system call either. A file opened for reading only
// has its next buffer read ahead on a thread of its own while the current one
// is used; a read error there is reported when those bytes are asked for.
//
// Only regular files are opened: a folder, a device, a pipe or a socket is
// refused at once, so that opening never blocks and lengths mean bytes.
//
// A copy moves its bytes between two open files with CopySpan, through the
// system's copy engine (sys::CopyEngine): inside the kernel
// (copy_file_range), with the source's holes left as holes and the
// destination's writeback paced (sys::Writeback); where the file systems
// refuse the kernel's copy, through the destination's buffer, with the same
// result.
//
// A destination is opened to land (OpenToLand): its file has no name until
// its landing (sys::Landing, LandingOf) gives it one, once its data is on the
// disk, and whatever the path names stays as it is until then.
//
// Every error is an rt::Failure of kind File.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "sys/landing.h"
#include "sys/path_query.h"

namespace rt {

enum class Access {
    Read,       // reading only; the file must exist
    ReadWrite,  // reading and writing; a missing file is created, an existing one keeps its content
};

// The size of each file's buffer: large enough that a copy in 1024-byte
// blocks costs a system call only every 256 blocks, small enough that the
// buffers of a source and a destination stay in the processor's cache;
// page-aligned so the kernel moves whole pages.
inline constexpr std::size_t IoBufferSize = 256 * 1024;

// File numbers run from 1 to MaxFileNumber.
inline constexpr int MaxFileNumber = 511;

// The lowest file number that is not in use. Fails when all are in use.
int FreeFile();

// Opens `path` under `number` with the position at the first byte. Fails when
// the number is out of range or in use, the path names anything but a regular
// file (or a link to one), or the file cannot be opened or created.
void Open(int number, const std::string& path, Access access);

// Reads exactly `count` bytes at the current position and advances it.
// Reading past the end of the file is a failure that moves nothing.
void Get(int number, char* data, std::size_t count);

// Writes `count` bytes at the current position and advances it; writing past
// the end grows the file. The bytes may stay in the buffer until a later Put
// or Close writes them out, so a write error (a full disk) can surface there.
// After a write error the file holds what reached the disk, Lof reports that
// length and the position is no further than it. A file opened for reading
// only refuses Put.
void Put(int number, const char* data, std::size_t count);

// Length in bytes of an open file, buffered writes included.
std::int64_t Lof(int number);

// Moves the next `count` bytes of the file `from` (opened for reading) to
// the file `to` (opened for writing) at their current positions, and
// advances both, as Get and Put of those bytes would. The bytes move inside
// the kernel where the file systems allow it (a file system that shares
// extents may clone them); once they refuse, for the rest of `to`'s life,
// through its buffer. A hole of `from` (SEEK_DATA,
// SEEK_HOLE) is left a hole in `to`. The writeback of `to` is started as it
// grows and kept bounded (sys::Writeback); the pages of both that are on the
// disk are dropped from the cache. Reading past the end of `from` is a
// failure, as for Get; so is a failed copy (a full disk, a read error), after
// which `to` holds what reached it, Lof reports that and the position is no
// further.
void CopySpan(int from, int to, std::int64_t count);

// Opens under `number`, for reading and writing, a new empty file that is to
// land as `path`: it has no name until its landing names it, and whatever is
// at the path stays as it is until then. It gets the permission bits of
// `mode` less the umask (never set-ID or sticky). Fails when the number is
// out of range or in use, or the path's folder cannot take the file (it is
// missing, or a folder holds the name).
void OpenToLand(int number, const std::string& path, mode_t mode);

// The landing of a file opened with OpenToLand, for the file's end (its
// data's sync, its name): what is buffered is written out first. Fails for
// any other file.
sys::Landing& LandingOf(int number);

// What the file open under `number` is (fstat): its mode, identity, length
// on the disk and modification time.
sys::PathFacts FactsOf(int number);

// Writes out what is buffered and closes. Closing a number that is not open
// does nothing. A file opened to land that has not been named goes. A failed
// write-out (a full disk) or close is a failure; the number is free
// afterwards all the same.
void Close(int number);

// A numbered file for the span of a scope: opened under the lowest free
// number, closed when the scope ends however it ends (a failure to close
// there is dropped: close() reports it).
class OpenedFile {
public:
    OpenedFile() = default;
    ~OpenedFile();
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    // FreeFile and Open; fails as they do, leaving nothing open.
    void open(const std::string& path, Access access);
    // FreeFile and OpenToLand; fails as they do, leaving nothing open.
    void openToLand(const std::string& path, mode_t mode);
    // Close; the number is free afterwards even when it fails.
    void close();
    // The file's number, 0 while none is open.
    int number() const { return number_; }

private:
    int number_ = 0;
};

}  // namespace rt
