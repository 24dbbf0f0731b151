// The later single-file compressed format of Microsoft's COMPRESS (KWAJ):
// header parsing, and a decoder for each of its five methods. Nothing here
// opens files; bytes come from a Source that the caller provides.
//
// Layout:
//   0..7   magic 4B 57 41 4A 88 F0 27 D1
//   8..9   method, 16-bit unsigned little-endian (0..4)
//   10..11 file offset of the compressed data, 16-bit little-endian
//   12..13 flags: which of the optional fields below follow, in this order
//   bit 0  expanded length, 32-bit unsigned little-endian
//   bit 1  two bytes of unknown use
//   bit 2  a 16-bit little-endian count, then that many bytes of unknown use
//   bit 3  the original file name, NUL-terminated, at most 8 characters
//   bit 4  the original extension, NUL-terminated, at most 3 characters
//   bit 5  a 16-bit little-endian count, then that many bytes of text
// The data starts at the stated offset, which may skip further bytes after
// the fields. Fields that would reach past that offset, or a name or
// extension without its NUL within its limit, make the header damaged.
//
// Methods:
//   0  the bytes as they are
//   1  every byte XOR 0xFF
//   2  SZDD's LZSS (szdd.h) with the QBasic start position, 4096 - 18
//   3  LZ + Huffman (see LzhDecoder below)
//   4  MS-ZIP: blocks of deflate data whose history carries over (see
//      MsZipDecoder below)
//
// Where the header states the expanded length it is binding, as in SZDD:
// data that ends short of it is TruncatedData, data that goes on past it
// TrailingData, each after every good byte has been delivered. Without a
// length the stream's own end decides: the input's end for methods 0-3, the
// size of 0 or the input's end between two blocks for method 4; a stream cut
// inside an item is TruncatedData.
//
// Padding (input.h): once the stated length is reached, and after method
// 4's size of 0, bytes of 0x00 and 0x1A alone may follow to the input's end;
// the stream is whole, and they are counted (Expander::paddingAfterEnd).
// Any other byte there is TrailingData. Without a stated length methods 0-3
// have no end but the input's, so what a file holds there is the stream's
// own (the stored bytes, LZSS or method 3 items), as in a file without
// padding; method 4 takes padding only after its size of 0, since between
// two blocks the input's end already ends it and a cut block size would
// read as padding.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lz/cause.h"
#include "lz/stream.h"

namespace lz::kwaj {

inline constexpr std::array<std::uint8_t, 8> Magic{0x4B, 0x57, 0x41, 0x4A, 0x88, 0xF0, 0x27, 0xD1};
inline constexpr std::size_t MagicSize = 8;
inline constexpr std::size_t MethodAt = 8;
inline constexpr std::size_t DataOffsetAt = 10;
inline constexpr std::size_t FlagsAt = 12;
inline constexpr std::size_t FixedHeaderSize = 14;
// The data offset is a 16-bit field, so no header is longer than this.
inline constexpr std::size_t MaxHeaderSize = 0xFFFF;

enum class Method : std::uint16_t { Stored = 0, Xor = 1, Lzss = 2, LzHuffman = 3, MsZip = 4 };
inline constexpr std::uint16_t MethodCount = 5;

inline constexpr std::uint16_t HasLength = 1u << 0;
inline constexpr std::uint16_t HasUnknownPair = 1u << 1;
inline constexpr std::uint16_t HasUnknownData = 1u << 2;
inline constexpr std::uint16_t HasName = 1u << 3;
inline constexpr std::uint16_t HasExtension = 1u << 4;
inline constexpr std::uint16_t HasText = 1u << 5;
inline constexpr std::size_t UnknownPairSize = 2;
inline constexpr std::size_t MaxNameLength = 8;
inline constexpr std::size_t MaxExtensionLength = 3;

inline constexpr std::uint8_t XorMask = 0xFF;

struct Header {
    Method method = Method::Stored;
    std::uint16_t flags = 0;
    std::size_t dataOffset = FixedHeaderSize;
    std::optional<std::uint32_t> expandedLength;  // set when flag bit 0 is
    std::string name;                             // empty when not stored
    std::string extension;                        // empty when not stored
    std::vector<std::uint8_t> text;               // the bit 5 bytes
};

// Whether the bytes start with the whole magic.
bool hasMagic(const std::uint8_t* bytes, std::size_t size);

// How many of the file's first bytes parseHeader() needs: the stated data
// offset, or the fixed header when that is larger. `bytes` must hold the
// fixed header.
std::size_t headerSize(const std::uint8_t* bytes);

// Reads the header from the first bytes of a file: all of them, or at least
// headerSize(). Gives None and fills `header`; BadSignature when the bytes do
// not start with the magic (also when there are fewer than a magic's worth);
// TruncatedHeader when the file ends inside the fixed header, inside a field
// or before the stated data offset; UnknownMethod for a method above 4;
// BadHeader for a data offset inside the fixed header or the fields, or a
// name or extension without its NUL within its limit.
Cause parseHeader(const std::uint8_t* bytes, std::size_t size, Header& header);

// A decoder for the data of `header`'s method. `source` is positioned at the
// data offset and must outlive the decoder. Allocation failure throws.
std::unique_ptr<Expander> makeDecoder(const Header& header, Source& source);

// ---------------------------------------------------------------------------
// Method 3: LZ + Huffman.
//
// A bit stream read most significant bit first. It opens with six 4-bit
// values: the code-length encoding (0..3) of each of five tables in the order
// below, then one of padding. The five lists of code lengths follow, then
// the items. Codes are canonical: shorter codes first, and within a length
// in the order of the symbols. A code length list is encoded as
//   0  every length is the table's fixed one (LiteralRun: 5, Literal: 8, ...)
//   1  4 bits for the first length, then per symbol: 0 the same as the one
//      before; 10 one more; 11 and 4 bits the length itself
//   2  4 bits for the first length, then per symbol 2 bits s: 3 and 4 bits
//      the length itself, else the one before plus s - 1
//   3  4 bits per length
// A length of 0 leaves its symbol out. Lengths outside 0..15, or lengths that
// ask for more codes than there are, make the table damaged; a table with
// fewer codes than it could hold is accepted, and a code it lacks met in the
// data is BadCode.
//
// Items, over a 4096-byte window that starts as spaces, with matches named
// by their distance back:
//   - a code from the match-length table in use (MatchLength at the start
//     and after a match, MatchLengthAfterRun after a run of 1..31
//     literals): c > 0 is a match of c + 2 bytes; its distance is an Offset
//     code times 64 plus 6 plain bits, 0 naming the byte 4096 back;
//   - c = 0 is a run of literals: a LiteralRun code r, then r + 1 Literal
//     codes; r = 31 leaves the table in use as it was.
//
// There is no end marker. With a stated length the data ends there; the rest
// of the byte that holds the last item's last bit is unused, and the bytes
// after it may be padding only (see above). Without one, the stream ends
// where only the unused rest of a byte is left: fewer than 8 bits, all zero,
// where the next item would start. A stream that ends inside the tables or
// inside an item is TruncatedData; the literals of a cut run that are whole
// are delivered.
enum class Table { MatchLength, MatchLengthAfterRun, LiteralRun, Offset, Literal };
inline constexpr unsigned TableCount = 5;
inline constexpr std::array<unsigned, TableCount> TableSymbols{16, 16, 32, 64, 256};
inline constexpr std::array<unsigned, TableCount> FixedCodeLength{4, 4, 5, 6, 8};
inline constexpr unsigned TableEncodingBits = 4;
inline constexpr unsigned TableEncodingCount = 4;
inline constexpr unsigned TableEncodingFields = 6;  // five tables and one of padding
inline constexpr unsigned LengthBits = 4;
inline constexpr unsigned MaxCodeLength = 15;
inline constexpr unsigned MaxSymbols = 256;

inline constexpr unsigned LzhWindowSize = 4096;
inline constexpr unsigned LzhWindowMask = LzhWindowSize - 1;
inline constexpr std::uint8_t LzhWindowFill = ' ';
inline constexpr unsigned MatchLengthBias = 2;  // a match-length code c > 0 copies c + 2 bytes
inline constexpr unsigned LzhMinMatch = 1 + MatchLengthBias;
inline constexpr unsigned LzhMaxMatch = 15 + MatchLengthBias;
inline constexpr unsigned OffsetLowBits = 6;
inline constexpr unsigned LongRunCode = 31;  // a run of 32 that leaves the table in use alone
inline constexpr unsigned MaxLiteralRun = LongRunCode + 1;
inline constexpr unsigned PaddingBits = 8;  // the padding is fewer bits than this

// How far back a match reads: the distance field, 0 naming LzhWindowSize.
inline constexpr unsigned lzhDistance(unsigned field) { return ((field - 1) & LzhWindowMask) + 1; }

// The canonical code of one table, with a direct lookup of the first
// FastBits bits and a walk over the code lengths for longer codes.
//
// An entry is symbol << SymbolShift | code length, 0 for no code. The
// length sits alone in the low six bits, so that an entry can shift a
// 64-bit buffer by its code's length as it is (a shift takes its count
// modulo 64).
class HuffmanTable {
public:
    static constexpr unsigned FastBits = 10;
    static constexpr unsigned SymbolShift = 6;

    // False when the lengths ask for more codes than there are.
    bool build(const std::uint8_t* lengths, unsigned symbols);

    // The entry for the next FastBits bits (most significant first), or 0
    // when the code is longer (see decodeSlow).
    std::uint16_t fast(unsigned bits) const { return fast_[bits]; }
    static constexpr unsigned entryLength(unsigned entry) { return entry & ((1u << SymbolShift) - 1); }
    static constexpr unsigned entrySymbol(unsigned entry) { return entry >> SymbolShift; }
    static constexpr std::uint16_t makeEntry(unsigned symbol, unsigned length) {
        return std::uint16_t(symbol << SymbolShift | length);
    }

    // The entry of the code at the start of the next MaxCodeLength bits, or
    // 0 when the table holds no such code.
    std::uint16_t decodeSlow(unsigned bits) const;

private:
    std::array<std::uint16_t, 1u << FastBits> fast_{};
    std::array<std::uint16_t, MaxCodeLength + 1> count_{};
    std::array<std::uint16_t, MaxCodeLength + 1> first_{};  // first code of each length
    std::array<std::uint16_t, MaxCodeLength + 1> index_{};  // its place in sorted_
    std::array<std::uint8_t, MaxSymbols> sorted_{};
};

// ---------------------------------------------------------------------------
// Method 4: MS-ZIP.
//
// Blocks, each a 16-bit little-endian size n, the bytes "CK" and n - 2 bytes
// of raw deflate data that end with its final block and expand to at most
// 32 KiB. Each block's matches may reach into the 32 KiB before it. A size of
// 0 ends the stream; only padding may follow it. The input's end between two
// blocks ends it too: libmspack, the one peer that expands these, takes
// files with and without the size of 0. Once a stated length is reached, a
// size of 0 may follow, then only padding. A block whose size is 1, whose
// "CK" is missing, whose deflate data is invalid, expands past 32 KiB, or
// ends before or after its n - 2 bytes, is BadBlock. An input that ends
// inside a block or its size is TruncatedData, and so is either end short
// of a stated length.
inline constexpr std::array<std::uint8_t, 2> BlockSignature{'C', 'K'};
inline constexpr std::size_t BlockSizeBytes = 2;
inline constexpr std::size_t BlockHeaderSize = BlockSizeBytes + BlockSignature.size();
inline constexpr std::size_t MaxBlockOutput = 32 * 1024;
inline constexpr std::size_t DeflateWindow = 32 * 1024;

}  // namespace lz::kwaj
