// A second, deliberately plain KWAJ expander to hold the reader's decoders
// against, for every method, with the same end rules (see kwaj.h), padding
// after the end included. Shared by
// the tests and the fuzz target. Method 3 reads one bit at a time and looks
// codes up per length; method 4 hands each whole block to zlib at once.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "lz/kwaj.h"
#include "tests/lz_oracle.h"

namespace lz_test {

namespace kwaj_reference {

using lz::Cause;
using namespace lz::kwaj;

inline Expanded stored(const std::uint8_t* data, std::size_t size, bool inverted,
                       std::optional<std::uint32_t> length) {
    Expanded out;
    const std::size_t kept = length ? std::min<std::size_t>(size, *length) : size;
    out.bytes.assign(data, data + kept);
    if (inverted) {
        for (std::uint8_t& byte : out.bytes) {
            byte ^= XorMask;
        }
    }
    if (length && size < *length) {
        out.cause = Cause::TruncatedData;
    } else if (length && size > *length) {
        endWith(data + *length, size - *length, out);
    }
    return out;
}

// SZDD's LZSS from the QBasic start position; without a length the input's
// end decides, and only half a match pair is a cut.
inline Expanded lzss(const std::uint8_t* data, std::size_t size, std::optional<std::uint32_t> length) {
    using namespace lz::szdd;
    if (length) {
        return referenceExpand(data, size, Variant::QBasic, *length);
    }
    Expanded out;
    std::array<std::uint8_t, WindowSize> window;
    window.fill(WindowFill);
    unsigned write = QBasicStartPosition;
    std::size_t at = 0;
    while (at < size) {
        const unsigned flags = data[at++];
        for (unsigned item = 0; item < ItemsPerFlagByte && at < size; ++item) {
            if ((flags >> item) & 1) {
                out.bytes.push_back(data[at++]);
                window[write] = out.bytes.back();
                write = (write + 1) & WindowMask;
                continue;
            }
            if (at + 2 > size) {
                out.cause = Cause::TruncatedData;
                return out;
            }
            const unsigned position = matchPosition(data[at], data[at + 1]);
            const unsigned count = matchLength(data[at + 1]);
            at += 2;
            for (unsigned k = 0; k < count; ++k) {
                out.bytes.push_back(window[(position + k) & WindowMask]);
                window[write] = out.bytes.back();
                write = (write + 1) & WindowMask;
            }
        }
    }
    return out;
}

// Bits of a byte array, most significant first.
class Bits {
public:
    Bits(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t position() const { return at_; }
    std::size_t left() const { return size_ * 8 - at_; }
    bool read(unsigned count, unsigned& value) {
        if (left() < count) {
            return false;
        }
        value = 0;
        for (unsigned i = 0; i < count; ++i, ++at_) {
            value = value << 1 | ((data_[at_ / 8] >> (7 - at_ % 8)) & 1);
        }
        return true;
    }
    bool restZero() const {
        for (std::size_t i = at_; i < size_ * 8; ++i) {
            if ((data_[i / 8] >> (7 - i % 8)) & 1) {
                return false;
            }
        }
        return true;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// One table: for each code length, the symbol of each code, or -1.
struct Code {
    std::array<std::vector<int>, MaxCodeLength + 1> symbolOf;
};

// Codes given out in the order of (length, symbol), each one more than the
// last, shifted left as the length grows. False when they run out.
inline bool makeCode(const std::vector<unsigned>& lengths, Code& code) {
    std::uint32_t room = 0;
    for (const unsigned length : lengths) {
        if (length > 0) {
            room += 1u << (MaxCodeLength - length);
        }
    }
    if (room > (1u << MaxCodeLength)) {
        return false;
    }
    for (unsigned length = 1; length <= MaxCodeLength; ++length) {
        code.symbolOf[length].assign(std::size_t(1) << length, -1);
    }
    std::uint32_t next = 0;
    unsigned previous = 1;
    for (unsigned length = 1; length <= MaxCodeLength; ++length) {
        for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
            if (lengths[symbol] != length) {
                continue;
            }
            next <<= length - previous;
            previous = length;
            code.symbolOf[length][next++] = int(symbol);
        }
    }
    return true;
}

enum class Read { Ok, Cut, Bad };

inline Read readSymbol(Bits& bits, const Code& code, unsigned& symbol) {
    unsigned value = 0;
    for (unsigned length = 1; length <= MaxCodeLength; ++length) {
        unsigned bit = 0;
        if (!bits.read(1, bit)) {
            return Read::Cut;
        }
        value = value << 1 | bit;
        if (code.symbolOf[length][value] >= 0) {
            symbol = unsigned(code.symbolOf[length][value]);
            return Read::Ok;
        }
    }
    return Read::Bad;
}

inline Expanded lzh(const std::uint8_t* data, std::size_t size, std::optional<std::uint32_t> length) {
    Expanded out;
    Bits bits(data, size);
    auto cut = [&] {
        out.cause = Cause::TruncatedData;
        return out;
    };
    auto fault = [&](Cause cause) {
        out.cause = cause;
        return out;
    };

    std::array<unsigned, TableEncodingFields> encodings{};
    for (unsigned& encoding : encodings) {
        if (!bits.read(TableEncodingBits, encoding)) {
            return cut();
        }
    }
    std::array<Code, TableCount> codes;
    for (unsigned t = 0; t < TableCount; ++t) {
        if (encodings[t] > 3) {
            return fault(Cause::BadHuffmanTable);
        }
        std::vector<unsigned> lengths(TableSymbols[t], FixedCodeLength[t]);
        int last = 0;
        for (unsigned s = 0; s < TableSymbols[t] && encodings[t] != 0; ++s) {
            unsigned v = 0;
            int value = 0;
            if (encodings[t] == 3 || s == 0) {
                if (!bits.read(4, v)) {
                    return cut();
                }
                value = int(v);
            } else if (encodings[t] == 1) {
                if (!bits.read(1, v)) {
                    return cut();
                }
                value = last;
                if (v == 1) {
                    if (!bits.read(1, v)) {
                        return cut();
                    }
                    if (v == 0) {
                        value = last + 1;
                    } else {
                        if (!bits.read(4, v)) {
                            return cut();
                        }
                        value = int(v);
                    }
                }
            } else {
                if (!bits.read(2, v)) {
                    return cut();
                }
                if (v == 3) {
                    if (!bits.read(4, v)) {
                        return cut();
                    }
                    value = int(v);
                } else {
                    value = last + int(v) - 1;
                }
            }
            if (value < 0 || value > 15) {
                return fault(Cause::BadHuffmanTable);
            }
            lengths[s] = unsigned(value);
            last = value;
        }
        if (!makeCode(lengths, codes[t])) {
            return fault(Cause::BadHuffmanTable);
        }
    }

    auto symbol = [&](Table table, unsigned& value) {
        const Read read = readSymbol(bits, codes[std::size_t(table)], value);
        if (read == Read::Cut) {
            out.cause = Cause::TruncatedData;
        } else if (read == Read::Bad) {
            out.cause = Cause::BadCode;
        }
        return read == Read::Ok;
    };
    auto put = [&](std::uint8_t byte) { out.bytes.push_back(byte); };
    auto full = [&] { return length && out.bytes.size() == *length; };

    Table matchTable = Table::MatchLength;
    for (;;) {
        if (full()) {
            const std::size_t end = (bits.position() + 7) / 8;
            endWith(data + end, size - end, out);
            return out;
        }
        if (!length && bits.left() < PaddingBits && bits.restZero()) {
            return out;
        }
        unsigned code = 0;
        if (!symbol(matchTable, code)) {
            return out;
        }
        if (code > 0) {
            unsigned high = 0;
            unsigned low = 0;
            if (!symbol(Table::Offset, high)) {
                return out;
            }
            if (!bits.read(OffsetLowBits, low)) {
                return cut();
            }
            const unsigned field = high << OffsetLowBits | low;
            const std::size_t distance = field == 0 ? LzhWindowSize : field;
            for (unsigned k = 0; k < code + MatchLengthBias; ++k) {
                if (full()) {
                    return fault(Cause::TrailingData);
                }
                const std::size_t at = out.bytes.size();
                put(at >= distance ? out.bytes[at - distance] : LzhWindowFill);
            }
            matchTable = Table::MatchLength;
            continue;
        }
        unsigned run = 0;
        if (!symbol(Table::LiteralRun, run)) {
            return out;
        }
        for (unsigned k = 0; k <= run; ++k) {
            if (full()) {
                return fault(Cause::TrailingData);
            }
            unsigned literal = 0;
            if (!symbol(Table::Literal, literal)) {
                return out;
            }
            put(std::uint8_t(literal));
        }
        if (run != LongRunCode) {
            matchTable = Table::MatchLengthAfterRun;
        }
    }
}

// MS-ZIP, one whole block at a time through a fresh zlib stream that is
// given the block's history as its dictionary; the stream ends at a size of
// 0 or where the input ends between two blocks.
inline Expanded msZip(const std::uint8_t* data, std::size_t size, std::optional<std::uint32_t> length) {
    Expanded out;
    std::size_t at = 0;
    for (;;) {
        if (length && out.bytes.size() == *length) {
            // The end: a size of 0 may follow, then padding only.
            if (size - at >= BlockSizeBytes && data[at] == 0 && data[at + 1] == 0) {
                at += BlockSizeBytes;
            }
            endWith(data + at, size - at, out);
            return out;
        }
        if (at == size) {
            if (length && out.bytes.size() < *length) {
                out.cause = Cause::TruncatedData;
            }
            return out;
        }
        if (size - at < BlockSizeBytes) {
            out.cause = Cause::TruncatedData;
            return out;
        }
        const std::size_t blockSize = data[at] | std::size_t(data[at + 1]) << 8;
        if (blockSize == 0) {
            at += BlockSizeBytes;
            if (length && out.bytes.size() < *length) {
                out.cause = Cause::TruncatedData;
            } else {
                endWith(data + at, size - at, out);
            }
            return out;
        }
        if (blockSize < 2) {
            out.cause = Cause::BadBlock;
            return out;
        }
        if (size - at < BlockHeaderSize) {
            out.cause = Cause::TruncatedData;
            return out;
        }
        if (data[at + 2] != 'C' || data[at + 3] != 'K') {
            out.cause = Cause::BadBlock;
            return out;
        }
        at += BlockHeaderSize;
        const std::size_t deflateSize = blockSize - 2;
        const std::size_t given = std::min(deflateSize, size - at);

        z_stream zlib{};
        inflateInit2(&zlib, -15);
        const std::size_t history = std::min<std::size_t>(out.bytes.size(), DeflateWindow);
        if (history > 0) {
            inflateSetDictionary(&zlib, out.bytes.data() + out.bytes.size() - history, uInt(history));
        }
        std::vector<std::uint8_t> block(MaxBlockOutput + 1);
        zlib.next_in = const_cast<Bytef*>(data + at);
        zlib.avail_in = uInt(given);
        zlib.next_out = block.data();
        zlib.avail_out = uInt(block.size());
        const int status = inflate(&zlib, Z_FINISH);
        const std::size_t taken = given - zlib.avail_in;
        const std::size_t made = block.size() - zlib.avail_out;
        inflateEnd(&zlib);
        out.bytes.insert(out.bytes.end(), block.begin(), block.begin() + std::ptrdiff_t(made));
        at += taken;

        if (length && out.bytes.size() > *length) {
            out.bytes.resize(*length);
            out.cause = Cause::TrailingData;
            return out;
        }
        if (made > MaxBlockOutput) {
            out.bytes.pop_back();
            out.cause = Cause::BadBlock;
            return out;
        }
        if (status == Z_STREAM_END) {
            if (taken != deflateSize) {
                out.cause = Cause::BadBlock;
                return out;
            }
            continue;
        }
        if (status == Z_BUF_ERROR && given < deflateSize && taken == given) {
            out.cause = Cause::TruncatedData;
            return out;
        }
        out.cause = Cause::BadBlock;
        return out;
    }
}

}  // namespace kwaj_reference

// The expansion of the data after a KWAJ header.
inline Expanded referenceExpandKwaj(const std::uint8_t* data, std::size_t size,
                                    const lz::kwaj::Header& header) {
    using lz::kwaj::Method;
    switch (header.method) {
    case Method::Stored:
        return kwaj_reference::stored(data, size, false, header.expandedLength);
    case Method::Xor:
        return kwaj_reference::stored(data, size, true, header.expandedLength);
    case Method::Lzss:
        return kwaj_reference::lzss(data, size, header.expandedLength);
    case Method::LzHuffman:
        return kwaj_reference::lzh(data, size, header.expandedLength);
    case Method::MsZip:
        return kwaj_reference::msZip(data, size, header.expandedLength);
    }
    return {};
}

// Expands through the reader's decoder for `header` in `chunk`-byte reads
// until 0 or -1.
inline Expanded kwajDecoderExpand(const lz::kwaj::Header& header, lz::Source& source, std::size_t chunk) {
    const std::unique_ptr<lz::Expander> decoder = lz::kwaj::makeDecoder(header, source);
    Expanded out;
    std::vector<std::uint8_t> buffer(chunk);
    for (;;) {
        const std::ptrdiff_t got = decoder->read(buffer.data(), chunk);
        if (got <= 0) {
            out.cause = decoder->cause();
            out.padding = decoder->paddingAfterEnd();
            return out;
        }
        out.bytes.insert(out.bytes.end(), buffer.begin(), buffer.begin() + got);
    }
}

}  // namespace lz_test
