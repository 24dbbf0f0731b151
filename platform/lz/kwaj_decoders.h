// The decoders behind lz::kwaj::makeDecoder. Internal to the reader; the
// rules each one keeps are in kwaj.h.
#pragma once

#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/lz/input.h"
#include "platform/lz/kwaj.h"

namespace lz::kwaj {

// Methods 0 and 1: the data as it is, or with every byte inverted.
class StoredDecoder final : public Expander {
public:
    StoredDecoder(bool inverted, std::optional<std::uint32_t> expandedLength, Source& source);
    std::ptrdiff_t read(std::uint8_t* buffer, std::size_t size) override;
    Cause cause() const override { return cause_; }

private:
    void fail(Cause cause);
    void checkEnd();

    Source& source_;
    const bool inverted_;
    const std::uint64_t expandedLength_;  // UINT64_MAX when none is stated
    const bool lengthStated_;
    std::uint64_t produced_ = 0;
    Cause cause_ = Cause::None;
    bool finished_ = false;
};

// Method 3. The stage holds the last LzhWindowSize bytes of history followed
// by the bytes decoded since, so that a match is a copy from `distance` bytes
// back with no ring arithmetic.
class LzhDecoder final : public Expander {
public:
    static constexpr std::size_t StageSize = 64 * 1024;

    LzhDecoder(std::optional<std::uint32_t> expandedLength, Source& source);
    std::ptrdiff_t read(std::uint8_t* buffer, std::size_t size) override;
    Cause cause() const override { return cause_; }

private:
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
    void fail(Cause cause);

    std::uint64_t produced() const { return stageBase_ + (op_ - LzhWindowSize); }

    InputBuffer input_;
    const std::uint64_t expandedLength_;  // UINT64_MAX when none is stated
    const bool lengthStated_;
    Cause cause_ = Cause::None;
    bool finished_ = false;
    bool tablesRead_ = false;

    // The next bits of the stream, most significant first: count_ of them
    // are valid; the bits after them are zero or the stream's own next bits.
    std::uint64_t bits_ = 0;
    unsigned count_ = 0;

    std::array<HuffmanTable, TableCount> tables_;
    Table matchTable_ = Table::MatchLength;

    // Copies of up to 32 bytes may run past the end of a match.
    static constexpr std::size_t CopySlack = 32;
    std::array<std::uint8_t, LzhWindowSize + StageSize + CopySlack> stage_;
    std::size_t op_ = LzhWindowSize;  // next byte to decode
    std::size_t rd_ = LzhWindowSize;  // next byte to deliver
    std::uint64_t stageBase_ = 0;     // expanded bytes before stage_[LzhWindowSize]
};

// Method 4, over zlib's raw inflate. The stage holds up to DeflateWindow bytes
// of history, handed to zlib as the dictionary of each block, followed by
// the bytes decoded since.
class MsZipDecoder final : public Expander {
public:
    static constexpr std::size_t StageSize = 8 * MaxBlockOutput;

    MsZipDecoder(std::optional<std::uint32_t> expandedLength, Source& source);
    ~MsZipDecoder() override;
    MsZipDecoder(const MsZipDecoder&) = delete;
    MsZipDecoder& operator=(const MsZipDecoder&) = delete;

    std::ptrdiff_t read(std::uint8_t* buffer, std::size_t size) override;
    Cause cause() const override { return cause_; }

private:
    void decodeStage();
    bool startBlock();
    bool inflateBlock();
    void endOfStream();
    void endOfInput();
    void failInput();
    void fail(Cause cause);

    std::uint64_t produced() const { return stageBase_ + (op_ - DeflateWindow); }

    InputBuffer input_;
    const std::uint64_t expandedLength_;  // UINT64_MAX when none is stated
    const bool lengthStated_;
    Cause cause_ = Cause::None;
    bool finished_ = false;

    z_stream zlib_{};
    bool inBlock_ = false;
    std::size_t blockLeft_ = 0;    // deflate bytes of the current block not yet given to zlib
    std::size_t blockOutput_ = 0;  // bytes the current block has expanded to

    // One spare byte past a whole block shows a block that expands too far.
    std::array<std::uint8_t, DeflateWindow + StageSize + 1> stage_;
    std::size_t op_ = DeflateWindow;
    std::size_t rd_ = DeflateWindow;
    std::uint64_t stageBase_ = 0;  // expanded bytes before stage_[DeflateWindow]
};

}  // namespace lz::kwaj
