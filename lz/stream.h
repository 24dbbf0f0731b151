// What the decoders of the compressed formats share: where their compressed
// bytes come from, and what every one of them offers to the LZ calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lz/cause.h"

namespace lz {

// Where compressed bytes come from. read() places up to `size` bytes at
// `buffer` and gives their count: 0 means the end of the input, a negative
// value an I/O error. It may give fewer bytes than asked for at any time.
class Source {
public:
    virtual ~Source() = default;
    virtual std::ptrdiff_t read(std::uint8_t* buffer, std::size_t size) = 0;
};

// A decoder behind an expanding handle.
//
// read() places up to `size` expanded bytes at `buffer` and gives their
// count, fewer than `size` only when the expanded data ends. 0: all of it has
// been delivered. -1: the stream is damaged or the source failed; cause()
// says which. Every byte decoded before a fault is delivered first: the read
// that meets the fault gives the good bytes, the next one gives -1, and so
// does every read after it.
//
// Where the stream's end is known (a stated length, or an end mark of the
// stream's own), the input may go on after it with padding only (0x00 and
// 0x1A bytes, see input.h), which leaves the stream whole: read() ends with
// 0, and paddingAfterEnd() gives the count of those bytes once it has (0
// where nothing followed).
class Expander {
public:
    virtual ~Expander() = default;
    virtual std::ptrdiff_t read(std::uint8_t* buffer, std::size_t size) = 0;
    virtual Cause cause() const = 0;
    virtual std::uint64_t paddingAfterEnd() const = 0;
};

}  // namespace lz
