// Writes files in the later single-file compressed format (KWAJ) that our
// reader in lz/ expands, in every method: a compressor for ordinary
// use and fixtures, and writers for headers, bit streams and method 3 items
// made by hand.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lz/kwaj.h"
#include "tools/szdd_encoder.h"

namespace kwaj_encoder {

using lz::kwaj::Method;
using Bytes = std::vector<std::uint8_t>;

// The optional header fields; each one present sets its flag bit. Names and
// extensions are written as given, followed by their NUL, so that a header
// that breaks their limits can be made too.
struct HeaderOptions {
    bool includeLength = true;
    std::optional<std::uint32_t> declaredLength;  // a length other than the data's
    std::optional<std::array<std::uint8_t, 2>> unknownPair;
    std::optional<Bytes> unknownData;
    std::optional<std::string> name;
    std::optional<std::string> extension;
    std::optional<Bytes> text;
    std::size_t skip = 0;                     // bytes between the fields and the data
    std::optional<std::uint16_t> dataOffset;  // a data offset other than the true one
    std::uint16_t extraFlags = 0;             // flag bits of no known field
};

// The header for data of `dataSize` bytes expanded.
Bytes header(Method method, std::uint32_t dataSize, const HeaderOptions& options = {});

// Method 3's choices. For each table its code-length encoding (0..3), or
// none to take the smallest; 0 makes the table its fixed code.
struct LzhOptions {
    std::array<std::optional<unsigned>, lz::kwaj::TableCount> encodings{};
    bool literalsOnly = false;
    bool usePrefill = false;  // let matches read the window's initial spaces
    unsigned maxMatch = lz::kwaj::LzhMaxMatch;
};

struct EncodeOptions {
    Method method = Method::LzHuffman;
    HeaderOptions header;
    szdd_encoder::EncodeOptions lzss;  // method 2; the variant is always QBasic
    LzhOptions lzh;
    int deflateLevel = 6;  // method 4
};

// A whole file: header and data.
Bytes encode(std::span<const std::uint8_t> data, const EncodeOptions& options = {});

// The data alone, as it follows the header. `lengthStated` says whether the
// header will state the expanded length: without one, a method 3 stream is
// laid out so that its last items cannot pass for padding.
Bytes encodeData(std::span<const std::uint8_t> data, const EncodeOptions& options, bool lengthStated);

// ---------------------------------------------------------------------------
// Method 3 by hand.

// Bits, most significant first, padded with zero bits to whole bytes.
class BitWriter {
public:
    // The low `count` bits of `value`, count 0..24.
    void put(std::uint32_t value, unsigned count);
    void append(const BitWriter& other);
    std::size_t bitCount() const { return bits_; }
    bool bit(std::size_t at) const { return (bytes_[at / 8] >> (7 - at % 8)) & 1; }
    // Whether every bit from `at` to the end is zero.
    bool zeroFrom(std::size_t at) const;
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
    std::size_t bits_ = 0;
};

using TableLengths = std::array<std::vector<std::uint8_t>, lz::kwaj::TableCount>;

// The fixed code of every table (encoding 0).
TableLengths fixedLengths();

// Code lengths of at most 15 bits for the symbol frequencies: a complete
// code when at least one symbol is used (a lone symbol shares the code with
// a second one), the fixed code when none is.
std::vector<std::uint8_t> codeLengths(std::span<const std::uint64_t> frequencies, unsigned fixedLength);

// The list of code lengths in `encoding` 1..3 (0 writes nothing), and its
// size in bits.
void writeLengths(BitWriter& out, unsigned encoding, std::span<const std::uint8_t> lengths);
std::size_t lengthsSize(unsigned encoding, std::span<const std::uint8_t> lengths);

// Method 3 items over given code lengths. The writer keeps track of which
// match-length table the decoder will use for the next item.
class LzhWriter {
public:
    explicit LzhWriter(TableLengths lengths = fixedLengths());

    // One run of 1..32 literals.
    void literals(std::span<const std::uint8_t> bytes);
    // A match of 3..17 bytes with its distance field (0..4095; 0 reads the
    // byte 4096 back).
    void match(unsigned length, unsigned distanceField);

    // The stream: the encodings (0..3 each, 0 only for a fixed code), a
    // padding nibble, the tables and the items.
    Bytes finish(const std::array<unsigned, lz::kwaj::TableCount>& encodings, unsigned padding = 0) const;

    const TableLengths& lengths() const { return lengths_; }
    const BitWriter& items() const { return items_; }
    // Where each item starts in items().
    const std::vector<std::size_t>& itemStarts() const { return starts_; }
    std::uint64_t expandedSize() const { return produced_; }

private:
    void code(lz::kwaj::Table table, unsigned symbol);

    TableLengths lengths_;
    std::array<std::vector<std::uint32_t>, lz::kwaj::TableCount> codes_;
    BitWriter items_;
    std::vector<std::size_t> starts_;
    lz::kwaj::Table matchTable_ = lz::kwaj::Table::MatchLength;
    std::uint64_t produced_ = 0;
};

}  // namespace kwaj_encoder
