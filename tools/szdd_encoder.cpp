#include "tools/szdd_encoder.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace szdd_encoder {

namespace {

using namespace lz::szdd;

void appendLittleEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(std::uint8_t(value >> shift));
    }
}

}  // namespace

StreamWriter::StreamWriter(Variant variant, char nameChar) : variant_(variant), nameChar_(nameChar) {}

void StreamWriter::item(bool isLiteral) {
    if (flagItems_ == ItemsPerFlagByte) {
        flagByteOnly();
    }
    if (isLiteral) {
        data_[flagAt_] |= std::uint8_t(1u << flagItems_);
    }
    ++flagItems_;
}

void StreamWriter::flagByteOnly() {
    flagAt_ = data_.size();
    data_.push_back(0);
    flagItems_ = 0;
}

void StreamWriter::literal(std::uint8_t byte) {
    item(true);
    data_.push_back(byte);
    ++produced_;
}

void StreamWriter::match(unsigned position, unsigned length) {
    if (position >= WindowSize || length < MinMatchLength || length > MaxMatchLength) {
        throw std::invalid_argument("match outside the window or of a length other than 3..18");
    }
    item(false);
    data_.push_back(std::uint8_t(position & 0xFF));
    data_.push_back(std::uint8_t(((position >> 4) & 0xF0) | (length - MinMatchLength)));
    produced_ += length;
}

void StreamWriter::matchBack(unsigned distance, unsigned length) {
    if (distance < 1 || distance > WindowSize) {
        throw std::invalid_argument("match distance outside 1..4096");
    }
    match((writePosition() - distance) & WindowMask, length);
}

unsigned StreamWriter::writePosition() const {
    return unsigned((startPosition(variant_) + produced_) & WindowMask);
}

std::vector<std::uint8_t> StreamWriter::finish() const {
    std::vector<std::uint8_t> out;
    const std::uint32_t length = declared_.value_or(std::uint32_t(produced_));
    if (variant_ == Variant::Standard) {
        out.assign(StandardMagic.begin(), StandardMagic.end());
        out.push_back(ModeA);
        out.push_back(std::uint8_t(nameChar_));
    } else {
        out.assign(QBasicMagic.begin(), QBasicMagic.end());
    }
    appendLittleEndian32(out, length);
    out.insert(out.end(), data_.begin(), data_.end());
    return out;
}

// The data follows WindowSize spaces in one buffer, so that a match into the
// initial window is an ordinary backward reference. A hash of three bytes
// heads a chain of earlier positions, linked through a ring twice the window.
std::vector<std::uint8_t> encode(std::span<const std::uint8_t> data, const EncodeOptions& options) {
    constexpr unsigned HashBits = 15;
    constexpr unsigned ChainRing = 2 * WindowSize;
    constexpr unsigned MaxChain = 256;
    constexpr unsigned LengthCycle = MaxMatchLength - MinMatchLength + 1;

    StreamWriter writer(options.variant, options.nameChar);
    const std::size_t start = WindowSize;
    std::vector<std::uint8_t> text(start + data.size(), WindowFill);
    std::copy(data.begin(), data.end(), text.begin() + start);

    std::vector<std::int64_t> head(std::size_t(1) << HashBits, -1);
    std::vector<std::int64_t> previous(ChainRing, -1);
    auto hashAt = [&](std::size_t i) {
        return ((unsigned(text[i]) << 10) ^ (unsigned(text[i + 1]) << 5) ^ text[i + 2]) &
               ((1u << HashBits) - 1);
    };
    auto insert = [&](std::size_t i) {
        if (i + 2 >= text.size()) {
            return;
        }
        const unsigned hash = hashAt(i);
        previous[i % ChainRing] = head[hash];
        head[hash] = std::int64_t(i);
    };
    if (options.usePrefill) {
        for (std::size_t i = 0; i < start; ++i) {
            insert(i);
        }
    }

    const unsigned longest = std::clamp(options.maxMatch, MinMatchLength, MaxMatchLength);
    unsigned cycle = 0;
    std::size_t i = start;
    while (i < text.size()) {
        const unsigned limit = options.cycleLengths ? MaxMatchLength : longest;
        unsigned best = 0;
        std::size_t bestAt = 0;
        if (!options.literalsOnly && i + 2 < text.size()) {
            const std::int64_t lowest = std::max<std::int64_t>(options.usePrefill ? 0 : std::int64_t(start),
                                                               std::int64_t(i - WindowSize));
            std::int64_t candidate = head[hashAt(i)];
            for (unsigned step = 0; candidate >= lowest && step < MaxChain; ++step) {
                const std::size_t from = std::size_t(candidate);
                unsigned length = 0;
                while (length < limit && i + length < text.size() &&
                       text[from + length] == text[i + length]) {
                    ++length;
                }
                if (length > best) {
                    best = length;
                    bestAt = from;
                    if (length == limit) {
                        break;
                    }
                }
                const std::int64_t next = previous[from % ChainRing];
                if (next >= candidate) {
                    break;
                }
                candidate = next;
            }
        }
        if (best >= MinMatchLength) {
            unsigned length = best;
            const unsigned wanted = MinMatchLength + cycle;
            if (options.cycleLengths && best >= wanted) {
                length = wanted;
                cycle = (cycle + 1) % LengthCycle;
            }
            writer.matchBack(unsigned(i - bestAt), length);
            for (unsigned k = 0; k < length; ++k) {
                insert(i + k);
            }
            i += length;
        } else {
            writer.literal(text[i]);
            insert(i);
            ++i;
        }
    }
    if (options.declaredLength) {
        writer.declareLength(*options.declaredLength);
    }
    return writer.finish();
}

}  // namespace szdd_encoder
