// The decoders behind lz::kwaj::makeDecoder. Internal to the reader; the
// rules each one keeps are in kwaj.h.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "lz/input.h"
#include "lz/kwaj.h"
#include "lz/staged.h"

namespace lz::kwaj {

// Methods 0 and 1: the data as it is, or with every byte inverted.
class StoredDecoder final : public Expander {
public:
    StoredDecoder(bool inverted, std::optional<std::uint32_t> expandedLength, Source& source);
    std::ptrdiff_t read(std::uint8_t* buffer, std::size_t size) override;
    Cause cause() const override { return cause_; }
    std::uint64_t paddingAfterEnd() const override { return input_.padding(); }

private:
    // Ends the output: where the stream ends for Cause::None, else on that
    // fault.
    void finish(Cause cause);
    void fail(Cause cause) { finish(cause); }
    void checkEnd();
    void endOfInput();

    InputBuffer input_;
    const bool inverted_;
    const std::uint64_t expandedLength_;  // UINT64_MAX when none is stated
    const bool lengthStated_;
    std::uint64_t produced_ = 0;
    Cause cause_ = Cause::None;
    bool finished_ = false;
};

// The first two codes of a method 3 item in one look-up: for each value of
// the next HeadBits bits, the match-length code and the code after it (the
// offset's high part after a match length, the run's length after the 0 of
// a run) where both lie within those bits. A stream keeps its tables
// throughout, so this is built once for each of the two match-length tables.
class ItemHeads {
public:
    static constexpr unsigned HeadBits = 12;
    static_assert(HeadBits >= HuffmanTable::FastBits);

    void build(const HuffmanTable& matchLengths, const HuffmanTable& offsets, const HuffmanTable& runs);

    // The entry for the next HeadBits bits, most significant first: the
    // second code's symbol << SecondShift | the match-length symbol <<
    // FirstShift | the bits both codes take, which sit alone in the low six
    // bits as a HuffmanTable entry's length does. 0 when the two codes do not
    // both lie within those bits; each is then looked up in its own table.
    std::uint16_t at(unsigned bits) const { return heads_[bits]; }
    static constexpr unsigned first(unsigned head) { return (head >> FirstShift) & (MatchLengthSymbols - 1); }
    static constexpr unsigned second(unsigned head) { return head >> SecondShift; }

private:
    static constexpr unsigned MatchLengthSymbols = TableSymbols[std::size_t(Table::MatchLength)];
    static_assert(MatchLengthSymbols == TableSymbols[std::size_t(Table::MatchLengthAfterRun)] &&
                  std::has_single_bit(MatchLengthSymbols));
    static constexpr unsigned FirstShift = HuffmanTable::SymbolShift;
    static constexpr unsigned SecondShift = FirstShift + std::bit_width(MatchLengthSymbols - 1);
    static_assert(std::max(TableSymbols[std::size_t(Table::Offset)],
                           TableSymbols[std::size_t(Table::LiteralRun)]) <= 1u << (16 - SecondShift));

    std::array<std::uint16_t, 1u << HeadBits> heads_;  // every entry written by build()
};

// Method 3. The stage (staged.h) holds LzhWindowSize bytes of history;
// copies of up to 32 bytes may run past the end of a match.
inline constexpr std::size_t LzhStageSize = 64 * 1024;
inline constexpr std::size_t LzhCopySlack = 32;

class LzhDecoder final : public StagedExpander<LzhDecoder, LzhWindowSize, LzhStageSize, LzhCopySlack> {
public:
    LzhDecoder(std::optional<std::uint32_t> expandedLength, Source& source);

private:
    friend StagedExpander;

    enum class Got { Ok, Cut, Bad };

    void decodeStage();
    bool readTables();
    bool readLengths(unsigned encoding, unsigned symbols, std::uint8_t* lengths);
    void decodeFast();
    bool decodeItem();
    bool atPadding();
    void checkEnd();
    bool ensureBits(unsigned count);
    Got readBits(unsigned count, unsigned& value);
    Got readCode(const HuffmanTable& table, unsigned& symbol);
    void failOn(Got got);

    InputBuffer input_;
    bool tablesRead_ = false;

    // The next bits of the stream, most significant first: count_ of them
    // are valid; the bits after them are zero or the stream's own next bits.
    std::uint64_t bits_ = 0;
    unsigned count_ = 0;

    std::array<HuffmanTable, TableCount> tables_;
    // For Table::MatchLength and Table::MatchLengthAfterRun, in that order.
    std::array<ItemHeads, 2> heads_;
    Table matchTable_ = Table::MatchLength;
};

// Method 4, over zlib's raw inflate. The stage (staged.h) holds up to
// DeflateWindow bytes of history, handed to zlib as the dictionary of each
// block; one spare byte past a whole block shows a block that expands too
// far.
inline constexpr std::size_t MsZipStageSize = 8 * MaxBlockOutput;

class MsZipDecoder final : public StagedExpander<MsZipDecoder, DeflateWindow, MsZipStageSize, 1> {
public:
    MsZipDecoder(std::optional<std::uint32_t> expandedLength, Source& source);
    ~MsZipDecoder() override;
    MsZipDecoder(const MsZipDecoder&) = delete;
    MsZipDecoder& operator=(const MsZipDecoder&) = delete;

private:
    friend StagedExpander;

    void decodeStage();
    bool startBlock();
    bool inflateBlock();
    void endOfStream();
    void endOfInput();
    void failInput();

    InputBuffer input_;

    z_stream zlib_{};
    bool inBlock_ = false;
    std::size_t blockLeft_ = 0;    // deflate bytes of the current block not yet given to zlib
    std::size_t blockOutput_ = 0;  // bytes the current block has expanded to
};

}  // namespace lz::kwaj
