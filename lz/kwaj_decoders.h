// The decoders behind lz::kwaj::makeDecoder. Internal to the reader; the
// rules each one keeps are in kwaj.h.
#pragma once

#include <zlib.h>

#include <array>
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
