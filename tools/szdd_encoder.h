// Writes files in the single-file compressed format (SZDD) that our reader in
// lz/ expands: a greedy compressor for ordinary use and fixtures, and
// an item-by-item writer for streams made by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "lz/szdd.h"

namespace szdd_encoder {

using lz::szdd::Variant;

// Builds a stream one item at a time. The header's expanded length is the
// sum of the items unless set with declareLength(). A flag byte is written
// when the first item of its group arrives, and the unused bits of the last
// one stay zero.
class StreamWriter {
public:
    explicit StreamWriter(Variant variant = Variant::Standard, char nameChar = 0);

    void literal(std::uint8_t byte);
    // A match naming an absolute window position; length 3..18.
    void match(unsigned position, unsigned length);
    // A match `distance` bytes behind the write position, 1..4096; 4096 names
    // the write position itself.
    void matchBack(unsigned distance, unsigned length);
    // A flag byte that governs no item yet, as a compressor leaves it when it
    // writes the flag byte ahead of its items.
    void flagByteOnly();

    void declareLength(std::uint32_t length) { declared_ = length; }
    // The window position the next expanded byte goes to.
    unsigned writePosition() const;
    std::uint64_t expandedSize() const { return produced_; }

    std::vector<std::uint8_t> finish() const;

private:
    void item(bool isLiteral);

    Variant variant_;
    char nameChar_;
    std::vector<std::uint8_t> data_;
    std::size_t flagAt_ = 0;
    unsigned flagItems_ = lz::szdd::ItemsPerFlagByte;
    std::uint64_t produced_ = 0;
    std::optional<std::uint32_t> declared_;
};

struct EncodeOptions {
    Variant variant = Variant::Standard;
    char nameChar = 0;
    // Longest match to write, 3..18.
    unsigned maxMatch = lz::szdd::MaxMatchLength;
    // Cut matches to 3, 4, ... 18 in turn (a match too short for the next
    // length is written as found), so that every length occurs.
    bool cycleLengths = false;
    // Let matches read the window's initial spaces.
    bool usePrefill = false;
    // Only literals.
    bool literalsOnly = false;
    // The header's expanded length, when it should not be the data's size.
    std::optional<std::uint32_t> declaredLength = std::nullopt;
};

// Greedy compression with a hash chain over the last 4096 bytes; matches may
// overlap the bytes they produce.
std::vector<std::uint8_t> encode(std::span<const std::uint8_t> data, const EncodeOptions& options = {});

}  // namespace szdd_encoder
