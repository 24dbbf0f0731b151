// A second, deliberately plain expander to hold the fast one against, and a
// source of bytes in memory that can trickle or fail. Shared by the tests and
// the fuzz target.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "lz/szdd.h"

namespace lz_test {

struct Expanded {
    std::vector<std::uint8_t> bytes;
    lz::Cause cause = lz::Cause::None;
    std::uint64_t padding = 0;  // padding bytes after the end, for Cause::None
};

// The end of a stream whose last `size` bytes at `after` follow its end:
// whole when there are none or all are padding (0x00, 0x1A), else
// TrailingData.
inline void endWith(const std::uint8_t* after, std::size_t size, Expanded& out) {
    for (std::size_t i = 0; i < size; ++i) {
        if (after[i] != 0x00 && after[i] != 0x1A) {
            out.cause = lz::Cause::TrailingData;
            return;
        }
    }
    out.padding = size;
}

// Byte by byte on the ring window itself, exactly as the format reads: each
// byte of a match is read from the window before the next one is written.
// The end rules are the reader's (see lz::szdd::Decoder::read), padding
// after the end included.
inline Expanded referenceExpand(const std::uint8_t* data, std::size_t size, lz::szdd::Variant variant,
                                std::uint32_t length) {
    using namespace lz::szdd;
    Expanded out;
    std::array<std::uint8_t, WindowSize> window;
    window.fill(WindowFill);
    unsigned write = startPosition(variant);
    auto put = [&](std::uint8_t byte) {
        out.bytes.push_back(byte);
        window[write] = byte;
        write = (write + 1) & WindowMask;
    };

    auto cut = [&] {
        out.cause = lz::Cause::TruncatedData;
        return out;
    };

    std::size_t at = 0;
    unsigned flags = 0;
    unsigned items = 0;
    while (out.bytes.size() < length) {
        if (items == 0) {
            if (at >= size) {
                return cut();
            }
            flags = data[at++];
            items = ItemsPerFlagByte;
        }
        if (flags & 1) {
            if (at >= size) {
                return cut();
            }
            put(data[at++]);
        } else {
            if (at + 2 > size) {
                return cut();
            }
            const unsigned position = matchPosition(data[at], data[at + 1]);
            const unsigned count = matchLength(data[at + 1]);
            at += 2;
            for (unsigned k = 0; k < count; ++k) {
                if (out.bytes.size() == length) {
                    out.cause = lz::Cause::TrailingData;
                    return out;
                }
                put(window[(position + k) & WindowMask]);
            }
        }
        flags >>= 1;
        --items;
    }
    const std::size_t allowed = items > 0 ? 0 : 1;
    if (size - at > allowed) {
        endWith(data + at + allowed, size - at - allowed, out);
    }
    return out;
}

// Gives `bytes` at most `perRead` at a time; read number `failAt` (0-based)
// and every later one fail.
class MemorySource final : public lz::szdd::Source {
public:
    MemorySource(const std::uint8_t* data, std::size_t size, std::size_t perRead = SIZE_MAX,
                 std::size_t failAt = SIZE_MAX)
        : data_(data), size_(size), perRead_(perRead), failAt_(failAt) {}
    std::ptrdiff_t read(std::uint8_t* buffer, std::size_t size) override {
        if (reads_++ >= failAt_) {
            return -1;
        }
        const std::size_t count = std::min({size, perRead_, size_ - at_});
        std::copy_n(data_ + at_, count, buffer);
        at_ += count;
        return std::ptrdiff_t(count);
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t perRead_;
    std::size_t failAt_;
    std::size_t at_ = 0;
    std::size_t reads_ = 0;
};

// Expands through lz::szdd::Decoder in `chunk`-byte reads until 0 or -1.
inline Expanded decoderExpand(lz::szdd::Variant variant, std::uint32_t length, lz::szdd::Source& source,
                              std::size_t chunk) {
    lz::szdd::Decoder decoder(variant, length, source);
    Expanded out;
    std::vector<std::uint8_t> buffer(chunk);
    for (;;) {
        const std::ptrdiff_t got = decoder.read(buffer.data(), chunk);
        if (got <= 0) {
            out.cause = decoder.cause();
            out.padding = decoder.paddingAfterEnd();
            return out;
        }
        out.bytes.insert(out.bytes.end(), buffer.begin(), buffer.begin() + got);
    }
}

}  // namespace lz_test
