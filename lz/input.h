// The input side that the decoders which buffer share: a fixed buffer
// refilled from the source, with the end of the input and a read error kept
// apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "lz/stream.h"

namespace lz {

// What may follow the end of a stream and still leave it whole: the zeros
// that fill a disk image's last sector, and 0x1A, the end-of-file mark with
// which old serial transfers filled their last block.
inline constexpr std::uint8_t PaddingZero = 0x00;
inline constexpr std::uint8_t PaddingEndOfFile = 0x1A;
inline constexpr bool isPadding(std::uint8_t byte) { return byte == PaddingZero || byte == PaddingEndOfFile; }

class InputBuffer {
public:
    static constexpr std::size_t Size = 64 * 1024;
    // Zero bytes after the data, so that a fast path may load a few bytes
    // beyond what it uses.
    static constexpr std::size_t Tail = 8;

    explicit InputBuffer(Source& source) : source_(source) {}

    std::size_t available() const { return end_ - at_; }
    const std::uint8_t* data() const { return bytes_.data() + at_; }
    void consume(std::size_t count) { at_ += count; }
    // Makes `count` bytes available (at most Size), reading as needed.
    // False at the end of the input or after a read error (failed()).
    bool fill(std::size_t count);
    bool failed() const { return failed_; }
    // Where the stream ends, after at most `allowed` more bytes of its own.
    // The input may end there, or go on with padding only (isPadding), read
    // to the input's end: Cause::None either way, with padding() the count
    // of padding bytes, `held` of them already taken from this buffer by the
    // caller and found to be padding. TrailingData when any other byte
    // follows, ReadFailed when a read fails first.
    Cause endAfter(std::size_t allowed, std::uint64_t held = 0);
    // The padding bytes after the end, once endAfter() has given None.
    std::uint64_t padding() const { return padding_; }

private:
    Source& source_;
    // Written before they are read: fill() places the data and zeroes the
    // tail after it, so that a buffer costs no more than the pages it uses.
    std::array<std::uint8_t, Size + Tail> bytes_;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;  // no more input: the end, or a read error
    bool failed_ = false;
    std::uint64_t padding_ = 0;
};

}  // namespace lz
