#include "tools/szdd_encoder.h"

#include <algorithm>
#include <stdexcept>

#include "tools/lz_matcher.h"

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

// The greedy parse of lz_matcher.h over SZDD's window; with cycleLengths a
// match is cut to the next length of the cycle where it is that long.
std::vector<std::uint8_t> encode(std::span<const std::uint8_t> data, const EncodeOptions& options) {
    constexpr unsigned MaxChain = 256;
    constexpr unsigned LengthCycle = MaxMatchLength - MinMatchLength + 1;

    StreamWriter writer(options.variant, options.nameChar);
    const lz_matcher::Settings settings{.windowSize = WindowSize,
                                        .windowFill = WindowFill,
                                        .minMatch = MinMatchLength,
                                        .maxChain = MaxChain,
                                        .usePrefill = options.usePrefill,
                                        .literalsOnly = options.literalsOnly};
    const unsigned longest = std::clamp(options.maxMatch, MinMatchLength, MaxMatchLength);
    unsigned cycle = 0;
    lz_matcher::parse(
        data, settings, options.cycleLengths ? MaxMatchLength : longest,
        [&](unsigned best, unsigned distance) {
            unsigned length = best;
            const unsigned wanted = MinMatchLength + cycle;
            if (options.cycleLengths && best >= wanted) {
                length = wanted;
                cycle = (cycle + 1) % LengthCycle;
            }
            writer.matchBack(distance, length);
            return length;
        },
        [&](std::uint8_t byte) { writer.literal(byte); });
    if (options.declaredLength) {
        writer.declareLength(*options.declaredLength);
    }
    return writer.finish();
}

}  // namespace szdd_encoder
