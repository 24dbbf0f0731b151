// Numbered files for byte access, and the file services by path.
//
// A file is opened under a number and read or written at its current
// position. Callers may move data in small logical blocks: underneath, reads
// and writes go through one large page-aligned buffer per file, so that many
// small transfers cost few system calls. The length of an open file is kept
// by this layer and includes what has been written but not yet flushed, so
// asking for it costs no system call either.
//
// Every error is an rt::Failure of kind File.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rt {

enum class Access {
    Read,       // reading only; the file must exist
    ReadWrite,  // reading and writing; a missing file is created, an existing one keeps its content
};

// The lowest file number that is not in use.
int FreeFile();

// Opens `path` under `number` with the position at the first byte. Fails when
// the number is in use, the path names a folder or the file cannot be opened.
void Open(int number, const std::string& path, Access access);

// Reads exactly `count` bytes at the current position and advances it.
// Reading past the end of the file is a failure.
void Get(int number, char* data, std::size_t count);

// Writes `count` bytes at the current position and advances it; writing past
// the end grows the file.
void Put(int number, const char* data, std::size_t count);

// Length in bytes of an open file, buffered writes included.
std::int64_t Lof(int number);

// Flushes and closes. Closing a number that is not open does nothing. A
// flush that fails (a full disk) is a failure; the file is closed all the same.
void Close(int number);

// Existence test: the file name part of `path` when something other than a
// folder exists at exactly that path (hidden names included; no wildcard has a
// pattern meaning), else the empty text.
std::string Dir(const std::string& path);

// Deletes the file at `path`. Fails when it cannot be deleted, a read-only file
// (no owner write permission) or a folder included.
void Kill(const std::string& path);

// Size in bytes of the file at `path`; a missing file is a failure.
std::int64_t FileLen(const std::string& path);

// True when both paths name the same existing file (also through links).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace rt
