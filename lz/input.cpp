/*
 * Keeps the unread bytes of a source between two positions in one fixed buffer, and slides them to
 * the front before reading more behind them. The check of a stream's end runs on the same refills,
 * buffer by buffer, until the input is used up.
 */
#include "lz/input.h"

#include <algorithm>
#include <cstring>

namespace lz {

// The bytes not yet consumed move to the front, then reads fill the whole
// rest of the buffer until `count` bytes are there.
bool InputBuffer::fill(std::size_t count) {
    if (available() >= count) {
        return true;
    }
    if (eof_) {
        return false;
    }
    const std::size_t kept = available();
    std::memmove(bytes_.data(), bytes_.data() + at_, kept);
    at_ = 0;
    end_ = kept;
    while (end_ < count) {
        const std::size_t space = Size - end_;
        const std::ptrdiff_t got = source_.read(bytes_.data() + end_, space);
        // Zero is the plain end; a negative count, or one above the space offered, counts as a
        // read error. Bytes from earlier reads stay available either way.
        if (got <= 0 || std::size_t(got) > space) {
            failed_ = got != 0;
            eof_ = true;
            break;
        }
        end_ += std::size_t(got);
    }
    std::memset(bytes_.data() + end_, 0, Tail);
    return end_ >= count;
}

Cause InputBuffer::endAfter(std::size_t allowed, std::uint64_t held) {
    // Asks for one byte more than allowed: with 2 allowed, a third byte means that something
    // follows the stream and must be padding.
    if (fill(allowed + 1)) {
        consume(allowed);
        while (fill(1)) {
            const std::uint8_t* const end = data() + available();
            if (std::find_if_not(data(), end, isPadding) != end) {
                return Cause::TrailingData;
            }
            held += available();
            consume(available());
        }
    }
    if (failed_) {
        return Cause::ReadFailed;
    }
    padding_ = held;
    return Cause::None;
}

}  // namespace lz
