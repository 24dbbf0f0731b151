// The platform's LZ expansion calls: files in Microsoft's single-file
// compressed formats (SZDD, see szdd.h, and KWAJ, see kwaj.h) read as their
// expanded data, ordinary files read as they are, and plain output files.
//
// Handles are small positive integers (below 32768), shared by expanding and
// plain handles; a closed handle's number is given out again. The calls are
// meant for one thread.
#pragma once

#include <cstdint>
#include <string>

#include "lz/cause.h"

namespace sys {
class Landing;
}

namespace lz {

constexpr std::uint16_t OF_READ = 0x0000;
constexpr std::uint16_t OF_CREATE = 0x1000;

// Filled by LZOpenFileA: its own size, 0 or the errno value of a failed open,
// and the path (cut to fit, always terminated). Nothing here reads it back.
struct OFSTRUCT {
    std::uint8_t cBytes;
    std::uint8_t fFixedDisk;
    std::uint16_t nErrCode;
    std::uint16_t Reserved1;
    std::uint16_t Reserved2;
    char szPathName[128];
};

// The negative results. lastCause() tells the reason behind the latest one.
constexpr std::int32_t ErrorBadHandle = -1;  // not an open handle; a file that cannot be opened
constexpr std::int32_t ErrorRead = -3;       // a failed read, a damaged header or damaged data
constexpr std::int32_t ErrorWrite = -4;
constexpr std::int32_t ErrorNoHandles = -5;    // the handle table is full
constexpr std::int32_t ErrorBadValue = -7;     // a null buffer, a negative count, an unknown style
constexpr std::int32_t ErrorUnknownMode = -8;  // an SZDD mode other than 'A', a KWAJ method above 4

// OF_READ: a compressed file (SZDD or KWAJ, any method) gives an expanding
// handle; any other file, an empty one too, a plain handle that reads its
// bytes. A file that starts with a whole magic but is cut inside the header,
// whose header is damaged, or that names an unknown mode or method, is
// refused. OF_CREATE: opens a new file that is to land at the path, for
// writing through a plain handle: it has no name, and whatever the path
// names stays as it is, until its landing (LZLanding) names it, once its
// data is on the disk; closing the handle before that gives the file up. It
// is readable by its owner alone until the landing sets its mode. A missing
// file or folder, a denied permission, and anything but a regular file (a
// folder, a named pipe, a device, a socket: never opened in a way that could
// block) give a negative value. `reopen` may be null.
std::int32_t LZOpenFileA(const char* path, OFSTRUCT* reopen, std::uint16_t style);

// ErrorBadHandle (-1) for an expanding handle and for anything that is not an
// open handle; the same handle back for a plain one, nothing new is opened.
std::int32_t LZInit(std::int32_t handle);

// Places up to `count` bytes at `buffer`: expanded bytes from an expanding
// handle, the file's bytes from a plain one. Fewer than `count` only at the
// end of the data, 0 once everything has been read, negative on an error.
// For an expanding handle an expanded length in the header is binding: data
// that ends short of it, or goes on past it, is an error; without one the
// stream's own end decides (szdd.h and kwaj.h say exactly what counts). The
// one exception: after the end, the file may go on with padding only, 0x00
// and 0x1A bytes (a disk image's last sector, an old serial transfer's last
// block), and is then complete: the reads end with 0 as they would without
// it (see LZPaddingAfterEnd). The read that meets a fault still gives every
// good byte before it; the next read gives ErrorRead, and so does every
// later one.
std::int32_t LZRead(std::int32_t handle, char* buffer, std::int32_t count);

// How many padding bytes followed the end of an expanding handle's data:
// valid once LZRead has given 0, and 0 before that, when none followed, and
// for a plain handle (an ordinary file has no end before its last byte).
// -1 for anything that is not an open handle. Where padding can follow the
// end: an SZDD file, and a KWAJ file that states its expanded length (any
// method) or ends its MS-ZIP blocks with a size of 0. Without either, a
// KWAJ stream ends only where the file ends, so any bytes there are the
// stream's, not padding (szdd.h, kwaj.h).
std::int64_t LZPaddingAfterEnd(std::int32_t handle);

// Closes an expanding or a plain handle. Anything else (0, a negative value,
// a handle already closed) is ignored.
void LZClose(std::int32_t handle);

// Writes all `count` bytes to a plain handle and gives `count`, or -1 when
// the write fails (a full disk, a file-size limit, a read-only or unknown
// handle). The writeback of a file created with OF_CREATE is started as it
// grows and kept bounded (its landing's), so that its dirty data stays small.
std::int32_t _lwrite(std::int32_t handle, const char* buffer, std::uint32_t count);

// The descriptor behind a handle: a plain one's file, an expanding one's
// compressed file, a created one's file to land; -1 for anything else. For
// what this layer does not do itself (fstat). It stays the handle's; LZClose
// closes it.
int LZDescriptor(std::int32_t handle);

// The landing of a handle created with OF_CREATE, for the file's end (its
// mode and time, its data's sync, its name); null for any other handle. It
// stays the handle's; LZClose ends it.
sys::Landing* LZLanding(std::int32_t handle);

// A handle for the span of a scope: closed when the scope ends, however it
// ends. Holds 0 (nothing) or what an open gave, a failed one included.
class ScopedHandle {
public:
    ScopedHandle() = default;
    ~ScopedHandle() { reset(); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    // Closes the handle held, then holds `handle`.
    void reset(std::int32_t handle = 0) {
        LZClose(handle_);
        handle_ = handle;
    }
    std::int32_t get() const { return handle_; }

private:
    std::int32_t handle_ = 0;
};

// The expanded length that the header of an expanding handle states; -1 for
// a KWAJ header that states none, for a plain handle, and for anything that
// is not an open handle.
std::int64_t LZExpandedLength(std::int32_t handle);

// What the header of an expanding handle says, for a program that names the
// expanded file after the original and lists compressed files.
enum class Format { Szdd, SzddQBasic, Kwaj };
struct HeaderFacts {
    Format format = Format::Szdd;
    // SZDD: the mode byte ('A'; 0 in the QBasic variant, which has none).
    // KWAJ: the method, 0..4 (see kwaj.h).
    std::uint16_t method = 0;
    std::int64_t expandedLength = -1;  // -1 when the header states none
    // SZDD: the original name's last character, 0 when not stored.
    char nameChar = 0;
    // KWAJ: the original name and extension as stored (without their NUL),
    // and whether the header has them at all: a stored name may be empty.
    bool hasName = false;
    bool hasExtension = false;
    std::string name;
    std::string extension;
    // KWAJ: the header's extra text (the field of flag bit 5, kwaj.h) as
    // stored, any bytes; whether the header has it at all, as it may be
    // empty.
    bool hasText = false;
    std::string text;
};

// Fills `facts` for an expanding handle; false (and `facts` untouched) for a
// plain handle and for anything that is not an open handle.
bool LZHeaderFacts(std::int32_t handle, HeaderFacts& facts);

// As LZOpenFileA with OF_READ, over a descriptor already open for reading
// (standard input; a pipe is read as it comes, blocking as it does). The
// handle takes the descriptor over and closes it with LZClose; a failed open
// closes it too.
std::int32_t LZOpenDescriptor(int fd);

// The reason for the latest failed call (not reset by calls that succeed).
// LZInit of what a failed open gave (0 or a negative value) leaves the
// open's reason in place.
Cause lastCause();

// The system's words for the latest failure ("Permission denied", "not a
// regular file but a named pipe"), empty when the reason alone says it.
const std::string& lastDetail();

// The errno value behind the latest failure (a failed read, open or write),
// 0 when the failure was none of the system's.
int lastError();

// The latest failure in words: the reason, and the system's words when there
// are any ("open failed: Permission denied").
std::string describeLastFailure();

}  // namespace lz
