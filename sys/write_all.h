// Writing a whole buffer: write(2) and pwrite(2) may write less than asked
// (a full disk part way, a file-size limit, a signal) and may be interrupted.
//
// Both calls go on after short writes and interruptions, and give the count
// of bytes written; when it is less than `size`, errno says why (ENOSPC for
// a write that wrote nothing without an error of its own). So a caller that
// reports how much reached the file needs no loop of its own.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace sys {

// Writes `size` bytes at the descriptor's position.
std::size_t fullWrite(int fd, const void* data, std::size_t size);

// Writes `size` bytes at `offset`, leaving the position alone.
std::size_t fullWriteAt(int fd, const void* data, std::size_t size, off_t offset);

}  // namespace sys
