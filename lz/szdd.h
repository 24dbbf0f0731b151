// The single-file compressed format (SZDD) of Microsoft's COMPRESS: header
// parsing and the LZSS expander. Nothing here opens files; bytes come from a
// Source that the caller provides.
//
// Layout of a standard file:
//   0..7   magic 53 5A 44 44 88 F0 27 33
//   8      compression mode, only 'A' exists
//   9      last character of the original name, 0 when not stored
//   10..13 expanded length, 32-bit unsigned little-endian
//   14..   compressed data
// The older variant written by the QBasic 4.5 tools:
//   0..7   magic 53 5A 20 88 F0 27 33 D1
//   8..11  expanded length, 32-bit unsigned little-endian
//   12..   compressed data
//
// The data is LZSS over a 4096-byte ring window that starts filled with
// spaces. A flag byte governs the next eight items, lowest bit first: a set
// bit is one literal byte, a clear bit is a two-byte match (b0, b1) naming an
// absolute window position b0 | (b1 & 0xF0) << 4 and a length (b1 & 0x0F) + 3.
// There is no end marker: the expanded length in the header says where the
// data ends, and this reader holds the stream to it (see Decoder::read).
// KWAJ's method 2 is the same stream with the QBasic start position, with or
// without a stated length (see kwaj.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "lz/cause.h"
#include "lz/input.h"
#include "lz/staged.h"
#include "lz/stream.h"

namespace lz::szdd {

enum class Variant { Standard, QBasic };

inline constexpr std::array<std::uint8_t, 8> StandardMagic{0x53, 0x5A, 0x44, 0x44, 0x88, 0xF0, 0x27, 0x33};
inline constexpr std::array<std::uint8_t, 8> QBasicMagic{0x53, 0x5A, 0x20, 0x88, 0xF0, 0x27, 0x33, 0xD1};
inline constexpr std::size_t MagicSize = 8;
inline constexpr std::size_t StandardHeaderSize = 14;
inline constexpr std::size_t QBasicHeaderSize = 12;
inline constexpr std::size_t MaxHeaderSize = StandardHeaderSize;
inline constexpr std::uint8_t ModeA = 'A';

inline constexpr unsigned WindowSize = 4096;
inline constexpr unsigned WindowMask = WindowSize - 1;
inline constexpr std::uint8_t WindowFill = ' ';
inline constexpr unsigned StandardStartPosition = WindowSize - 16;
inline constexpr unsigned QBasicStartPosition = WindowSize - 18;
inline constexpr unsigned ItemsPerFlagByte = 8;
inline constexpr unsigned MinMatchLength = 3;
inline constexpr unsigned MaxMatchLength = 18;
// The most input one flag byte and its eight items can take.
inline constexpr unsigned MaxGroupInput = 1 + ItemsPerFlagByte * 2;

inline constexpr unsigned startPosition(Variant variant) {
    return variant == Variant::Standard ? StandardStartPosition : QBasicStartPosition;
}

// The window position a match item names, and how many bytes it copies.
inline constexpr unsigned matchPosition(std::uint8_t b0, std::uint8_t b1) {
    return b0 | (unsigned(b1 & 0xF0) << 4);
}
inline constexpr unsigned matchLength(std::uint8_t b1) { return (b1 & 0x0Fu) + MinMatchLength; }
// How far behind the write position a match reads, 1..WindowSize: a match
// that names the write position itself reads the byte written WindowSize ago.
inline constexpr unsigned matchDistance(unsigned writePosition, unsigned position) {
    return ((writePosition - position - 1) & WindowMask) + 1;
}

struct Header {
    Variant variant = Variant::Standard;
    std::uint32_t expandedLength = 0;
    char nameChar = 0;  // 0 when not stored, and always in the QBasic variant
    std::size_t dataOffset = 0;
};

// Reads the header from the first bytes of a file (all of them, or at least
// MaxHeaderSize). Gives None and fills `header`, or BadSignature when the
// bytes start with neither magic (also when there are fewer than a magic's
// worth), TruncatedHeader when a magic is followed by less than a whole
// header, UnknownMode for a standard header with a mode other than 'A'.
Cause parseHeader(const std::uint8_t* bytes, std::size_t size, Header& header);

using lz::Source;

// The decoder's output stage, after the window's worth of history.
inline constexpr std::size_t StageSize = 64 * 1024;
// The fast path copies in pieces of this many bytes: a flag byte's literals
// at once, and a match that starts at least this far behind in three
// pieces, which may write past the match's end.
inline constexpr unsigned CopyPiece = 8;
inline constexpr unsigned PiecesPerMatch = 3;
static_assert(CopyPiece == ItemsPerFlagByte && PiecesPerMatch * CopyPiece >= MaxMatchLength);

// Expands the data that follows a header. Memory is fixed: the window, an
// input buffer and an output stage, whatever the size of the file.
//
// The stage (staged.h) holds the last WindowSize bytes of history followed
// by the bytes decoded since; stage_[i] sits at window position
// (stageOrigin_ + i) & WindowMask. The spare MaxMatchLength bytes take the
// fixed-size copies that run past the end of a shorter match.
class Decoder final : public StagedExpander<Decoder, WindowSize, StageSize, MaxMatchLength> {
public:
    // `source` is positioned at the first byte after the header and must
    // outlive the decoder. Without an expanded length the input's end
    // decides where the data ends.
    Decoder(Variant variant, std::optional<std::uint32_t> expandedLength, Source& source);
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // What read() keeps to, beyond Expander::read:
    //
    // With an expanded length, the length is the contract. Decoding stops at
    // exactly that length. A match that runs past it gives its bytes up to
    // the length and is TrailingData: no compressor writes one, so the header
    // states less than the stream holds. At the length the stream may end,
    // or hold the unused rest of the last flag byte's items, or one more flag
    // byte when the last one was used up: a compressor that writes its flag
    // byte ahead of the items leaves that. Any further byte would be part of
    // an item, so it is TrailingData, unless every byte from there to the
    // input's end is padding (0x00 or 0x1A, input.h): then the stream is
    // whole, and paddingAfterEnd() counts those bytes. An input that ends
    // before the length is reached, also after a flag byte or inside a match
    // pair, is TruncatedData; the partial item gives nothing.
    //
    // Without one, the data ends where the input ends between items: after a
    // whole item, also with items of the last flag byte unused, or after a
    // flag byte that governs nothing yet. Every byte before that end is an
    // item's, padding too. An input that ends inside a match pair is
    // TruncatedData; the half pair gives nothing.

private:
    friend StagedExpander;

    void decodeStage();
    void decodeGroups(std::size_t groups);
    bool decodeItem();
    void checkEnd();
    void endOfInput(bool atItemStart);

    unsigned stageOrigin_;  // the window position of stage_[0]
    InputBuffer input_;

    unsigned flags_ = 0;      // the current flag byte, shifted to the next item
    unsigned flagItems_ = 0;  // items the current flag byte still governs
};

}  // namespace lz::szdd
