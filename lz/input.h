// The input side that the decoders which buffer share: a fixed buffer
// refilled from the source, with the end of the input and a read error kept
// apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "lz/stream.h"

namespace lz {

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
    // Where the input must end after at most `allowed` more bytes:
    // Cause::None when it does, TrailingData when more follow, ReadFailed
    // when a read fails first.
    Cause endAfter(std::size_t allowed);

private:
    Source& source_;
    std::array<std::uint8_t, Size + Tail> bytes_{};
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;  // no more input: the end, or a read error
    bool failed_ = false;
};

}  // namespace lz
