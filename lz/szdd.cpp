#include "lz/szdd.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace lz::szdd {

namespace {

std::uint32_t readLittleEndian32(const std::uint8_t* bytes) {
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

bool startsWith(const std::uint8_t* bytes, std::size_t size,
                const std::array<std::uint8_t, MagicSize>& magic) {
    return size >= MagicSize && std::equal(magic.begin(), magic.end(), bytes);
}

}  // namespace

Cause parseHeader(const std::uint8_t* bytes, std::size_t size, Header& header) {
    if (startsWith(bytes, size, StandardMagic)) {
        if (size < StandardHeaderSize) {
            return Cause::TruncatedHeader;
        }
        if (bytes[8] != ModeA) {
            return Cause::UnknownMode;
        }
        header.variant = Variant::Standard;
        header.nameChar = char(bytes[9]);
        header.expandedLength = readLittleEndian32(bytes + 10);
        header.dataOffset = StandardHeaderSize;
        return Cause::None;
    }
    if (startsWith(bytes, size, QBasicMagic)) {
        if (size < QBasicHeaderSize) {
            return Cause::TruncatedHeader;
        }
        header.variant = Variant::QBasic;
        header.nameChar = 0;
        header.expandedLength = readLittleEndian32(bytes + 8);
        header.dataOffset = QBasicHeaderSize;
        return Cause::None;
    }
    return Cause::BadSignature;
}

// The first output byte lands at the start position. stage_[WindowSize] is
// that byte, so stage_[0], WindowSize bytes earlier, maps to the same ring
// position; the prefilled history before it is all spaces either way.
Decoder::Decoder(Variant variant, std::optional<std::uint32_t> expandedLength, Source& source)
    : StagedExpander(expandedLength), stageOrigin_(startPosition(variant)), input_(source) {
    std::fill(stage_.begin(), stage_.begin() + WindowSize, WindowFill);
}

// Decodes until the stage is full, the expanded length is reached or the
// input fails. Whole flag groups go through decodeGroups() while the input,
// the stage and the expanded length all have room for eight of the longest
// items; near any of those ends one item at a time with every check.
void Decoder::decodeStage() {
    if (op_ > WindowSize) {
        stageOrigin_ = unsigned((stageOrigin_ + slide()) & WindowMask);
    }

    constexpr std::size_t maxGroupOutput = ItemsPerFlagByte * MaxMatchLength;
    while (!finished_) {
        const std::uint64_t left = expandedLength_ - produced();
        if (left == 0) {
            checkEnd();
            return;
        }
        const std::size_t room = StageEnd - op_;
        if (room < MaxMatchLength) {
            return;
        }
        if (flagItems_ == 0) {
            if (input_.available() < MaxGroupInput) {
                input_.fill(MaxGroupInput);
            }
            const std::size_t groups = std::min<std::uint64_t>(
                {input_.available() / MaxGroupInput, room / maxGroupOutput, left / maxGroupOutput});
            if (groups > 0) {
                decodeGroups(groups);
                continue;
            }
        }
        if (!decodeItem()) {
            return;
        }
    }
}

// Whole flag groups with no bounds checks: the caller has made sure that the
// input holds MaxGroupInput bytes per group and that the stage and the
// expanded length have room for eight longest matches per group. The loop
// turns once per match rather than once per item: the literals up to the
// next match are one copy of a flag byte's worth, read from the input and
// its zero tail. A match at least the longest length behind is one copy of
// that length; one at least a piece behind is three pieces, each reading
// bytes that the ones before it wrote; a run of one byte is a fill. What the
// copies write past an item's end, the next item overwrites; past the last
// group's room it lands in the stage's spare bytes.
void Decoder::decodeGroups(std::size_t groups) {
    static_assert((ItemsPerFlagByte - 1) * MaxMatchLength + PiecesPerMatch * CopyPiece <=
                  ItemsPerFlagByte * MaxMatchLength + MaxMatchLength);
    const std::uint8_t* in = input_.data();
    std::uint8_t* const stage = stage_.data();
    std::uint8_t* out = stage + op_;
    const unsigned origin = stageOrigin_;
    while (groups-- > 0) {
        unsigned flags = *in++;
        unsigned items = ItemsPerFlagByte;
        for (;;) {
            // The bits above the items left are clear, so the run stops there.
            const unsigned literals = unsigned(std::countr_one(flags));
            std::memcpy(out, in, CopyPiece);
            in += literals;
            out += literals;
            items -= literals;
            if (items == 0) {
                break;
            }
            const unsigned position = matchPosition(in[0], in[1]);
            const unsigned length = matchLength(in[1]);
            in += 2;
            const unsigned distance = matchDistance((origin + unsigned(out - stage)) & WindowMask, position);
            const std::uint8_t* from = out - distance;
            if (distance >= MaxMatchLength) {
                std::memcpy(out, from, MaxMatchLength);
            } else if (distance >= CopyPiece) {
                for (unsigned piece = 0; piece < PiecesPerMatch * CopyPiece; piece += CopyPiece) {
                    std::memcpy(out + piece, from + piece, CopyPiece);
                }
            } else if (distance == 1) {
                std::memset(out, *from, MaxMatchLength);
            } else {
                for (unsigned i = 0; i < length; ++i) {
                    out[i] = from[i];
                }
            }
            out += length;
            flags >>= literals + 1;
            if (--items == 0) {
                break;
            }
        }
    }
    input_.consume(std::size_t(in - input_.data()));
    op_ = std::size_t(out - stage);
}

// One item with every check. A match may name any window position: one that
// nothing has been written to yet reads the space fill, and one at or just
// behind the write position overlaps the bytes it writes, so the copy goes a
// byte at a time. A match that runs past the expanded length gives its bytes
// up to that length, then the stream counts as going on past it.
bool Decoder::decodeItem() {
    if (flagItems_ == 0) {
        if (!input_.fill(1)) {
            endOfInput(true);
            return false;
        }
        flags_ = *input_.data();
        input_.consume(1);
        flagItems_ = ItemsPerFlagByte;
    }
    if (flags_ & 1) {
        if (!input_.fill(1)) {
            endOfInput(true);
            return false;
        }
        stage_[op_++] = *input_.data();
        input_.consume(1);
    } else {
        if (!input_.fill(2)) {
            endOfInput(input_.available() == 0);
            return false;
        }
        const std::uint8_t* pair = input_.data();
        const unsigned position = matchPosition(pair[0], pair[1]);
        const unsigned length = matchLength(pair[1]);
        input_.consume(2);
        const unsigned distance = matchDistance(unsigned((stageOrigin_ + op_) & WindowMask), position);
        if (!copyMatch(distance, length)) {
            return false;
        }
    }
    flags_ >>= 1;
    --flagItems_;
    return true;
}

// The expanded length has been reached. With the flag byte used up, one
// more byte is the stream's, whatever its value: a flag byte that governs
// nothing. Past that, and right away while the flag byte has items left,
// the stream has ended: a further byte would be an item past the length,
// unless it is padding.
void Decoder::checkEnd() { finish(input_.endAfter(flagItems_ > 0 ? 0 : 1)); }

// The input ended, or failed, before the expanded length was reached, or,
// without a length, where the next item should be (`atItemStart`) or inside
// one.
void Decoder::endOfInput(bool atItemStart) {
    if (input_.failed()) {
        fail(Cause::ReadFailed);
    } else if (!lengthStated_ && atItemStart) {
        finished_ = true;
    } else {
        fail(Cause::TruncatedData);
    }
}

}  // namespace lz::szdd
