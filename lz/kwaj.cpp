#include "lz/kwaj.h"

#include <algorithm>

#include "lz/kwaj_decoders.h"
#include "lz/szdd.h"

namespace lz::kwaj {

namespace {

std::uint16_t readLittleEndian16(const std::uint8_t* bytes) {
    return std::uint16_t(bytes[0] | bytes[1] << 8);
}

std::uint32_t readLittleEndian32(const std::uint8_t* bytes) {
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

// Walks the optional fields. A field that reaches past the data offset is a
// damaged header even where the file is cut before it: the offset alone says
// that the fields cannot fit.
class FieldReader {
public:
    FieldReader(const std::uint8_t* bytes, std::size_t size, std::size_t dataOffset)
        : bytes_(bytes), size_(size), dataOffset_(dataOffset) {}

    // Makes the next `count` bytes the current field.
    Cause take(std::size_t count) {
        if (at_ + count > dataOffset_) {
            return Cause::BadHeader;
        }
        if (at_ + count > size_) {
            return Cause::TruncatedHeader;
        }
        field_ = bytes_ + at_;
        at_ += count;
        return Cause::None;
    }
    const std::uint8_t* field() const { return field_; }

    // A NUL-terminated string of at most `limit` characters.
    Cause takeString(std::size_t limit, std::string& out) {
        for (std::size_t i = 0; i <= limit; ++i) {
            if (const Cause cause = take(1); cause != Cause::None) {
                return cause;
            }
            if (*field_ == 0) {
                return Cause::None;
            }
            out.push_back(char(*field_));
        }
        return Cause::BadHeader;
    }

    // A 16-bit count and that many bytes.
    Cause takeCounted(std::vector<std::uint8_t>* out) {
        if (const Cause cause = take(2); cause != Cause::None) {
            return cause;
        }
        const std::size_t count = readLittleEndian16(field_);
        if (const Cause cause = take(count); cause != Cause::None) {
            return cause;
        }
        if (out) {
            out->assign(field_, field_ + count);
        }
        return Cause::None;
    }

private:
    const std::uint8_t* bytes_;
    std::size_t size_;
    std::size_t dataOffset_;
    std::size_t at_ = FixedHeaderSize;
    const std::uint8_t* field_ = nullptr;
};

Cause parseFields(FieldReader& fields, Header& header) {
    Cause cause = Cause::None;
    if (header.flags & HasLength) {
        if ((cause = fields.take(4)) != Cause::None) {
            return cause;
        }
        header.expandedLength = readLittleEndian32(fields.field());
    }
    if ((header.flags & HasUnknownPair) && (cause = fields.take(UnknownPairSize)) != Cause::None) {
        return cause;
    }
    if ((header.flags & HasUnknownData) && (cause = fields.takeCounted(nullptr)) != Cause::None) {
        return cause;
    }
    if ((header.flags & HasName) && (cause = fields.takeString(MaxNameLength, header.name)) != Cause::None) {
        return cause;
    }
    if ((header.flags & HasExtension) &&
        (cause = fields.takeString(MaxExtensionLength, header.extension)) != Cause::None) {
        return cause;
    }
    if (header.flags & HasText) {
        return fields.takeCounted(&header.text);
    }
    return Cause::None;
}

}  // namespace

bool hasMagic(const std::uint8_t* bytes, std::size_t size) {
    return size >= MagicSize && std::equal(Magic.begin(), Magic.end(), bytes);
}

std::size_t headerSize(const std::uint8_t* bytes) {
    return std::max<std::size_t>(FixedHeaderSize, readLittleEndian16(bytes + DataOffsetAt));
}

Cause parseHeader(const std::uint8_t* bytes, std::size_t size, Header& header) {
    if (!hasMagic(bytes, size)) {
        return Cause::BadSignature;
    }
    if (size < FixedHeaderSize) {
        return Cause::TruncatedHeader;
    }
    const std::uint16_t method = readLittleEndian16(bytes + MethodAt);
    if (method >= MethodCount) {
        return Cause::UnknownMethod;
    }
    header = Header{};
    header.method = Method(method);
    header.dataOffset = readLittleEndian16(bytes + DataOffsetAt);
    header.flags = readLittleEndian16(bytes + FlagsAt);
    if (header.dataOffset < FixedHeaderSize) {
        return Cause::BadHeader;
    }
    FieldReader fields(bytes, size, header.dataOffset);
    if (const Cause cause = parseFields(fields, header); cause != Cause::None) {
        return cause;
    }
    return header.dataOffset > size ? Cause::TruncatedHeader : Cause::None;
}

std::unique_ptr<Expander> makeDecoder(const Header& header, Source& source) {
    switch (header.method) {
    case Method::Stored:
        return std::make_unique<StoredDecoder>(false, header.expandedLength, source);
    case Method::Xor:
        return std::make_unique<StoredDecoder>(true, header.expandedLength, source);
    case Method::Lzss:
        return std::make_unique<szdd::Decoder>(szdd::Variant::QBasic, header.expandedLength, source);
    case Method::LzHuffman:
        return std::make_unique<LzhDecoder>(header.expandedLength, source);
    case Method::MsZip:
        return std::make_unique<MsZipDecoder>(header.expandedLength, source);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------

bool HuffmanTable::build(const std::uint8_t* lengths, unsigned symbols) {
    count_.fill(0);
    for (unsigned s = 0; s < symbols; ++s) {
        ++count_[lengths[s]];
    }
    count_[0] = 0;
    // Codes still free at each length; below zero the lengths ask for more
    // codes than there are.
    int left = 1;
    for (unsigned length = 1; length <= MaxCodeLength; ++length) {
        left = left * 2 - count_[length];
        if (left < 0) {
            return false;
        }
    }
    unsigned code = 0;
    unsigned index = 0;
    for (unsigned length = 1; length <= MaxCodeLength; ++length) {
        code = (code + count_[length - 1]) << 1;
        first_[length] = std::uint16_t(code);
        index_[length] = std::uint16_t(index);
        index += count_[length];
    }
    std::array<std::uint16_t, MaxCodeLength + 1> next = index_;
    fast_.fill(0);
    for (unsigned s = 0; s < symbols; ++s) {
        const unsigned length = lengths[s];
        if (length == 0) {
            continue;
        }
        const unsigned rank = next[length]++;
        sorted_[rank] = std::uint8_t(s);
        if (length <= FastBits) {
            const unsigned symbolCode = first_[length] + (rank - index_[length]);
            const unsigned from = symbolCode << (FastBits - length);
            const unsigned span = 1u << (FastBits - length);
            std::fill_n(fast_.begin() + from, span, makeEntry(s, length));
        }
    }
    return true;
}

std::uint16_t HuffmanTable::decodeSlow(unsigned bits) const {
    for (unsigned length = 1; length <= MaxCodeLength; ++length) {
        const unsigned code = bits >> (MaxCodeLength - length);
        const unsigned offset = code - first_[length];
        if (offset < count_[length]) {
            return makeEntry(sorted_[index_[length] + offset], length);
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------

StoredDecoder::StoredDecoder(bool inverted, std::optional<std::uint32_t> expandedLength, Source& source)
    : input_(source),
      inverted_(inverted),
      expandedLength_(expandedLength ? *expandedLength : UINT64_MAX),
      lengthStated_(expandedLength.has_value()) {}

std::ptrdiff_t StoredDecoder::read(std::uint8_t* buffer, std::size_t size) {
    std::size_t delivered = 0;
    while (delivered < size && !finished_) {
        const std::size_t wanted =
            std::size_t(std::min<std::uint64_t>(size - delivered, expandedLength_ - produced_));
        if (wanted == 0) {
            checkEnd();
            break;
        }
        if (!input_.fill(1)) {
            endOfInput();
            break;
        }
        const std::size_t count = std::min(wanted, input_.available());
        const std::uint8_t* from = input_.data();
        std::uint8_t* to = buffer + delivered;
        if (inverted_) {
            std::transform(from, from + count, to,
                           [](std::uint8_t byte) { return std::uint8_t(byte ^ XorMask); });
        } else {
            std::copy_n(from, count, to);
        }
        input_.consume(count);
        delivered += count;
        produced_ += count;
    }
    if (delivered == 0 && cause_ != Cause::None) {
        return -1;
    }
    return std::ptrdiff_t(delivered);
}

// The stated length has been delivered: the input must end here.
void StoredDecoder::checkEnd() { finish(input_.endAfter(0)); }

// The input ended (or failed) before the stated length, or, without one,
// where the data ends.
void StoredDecoder::endOfInput() {
    if (input_.failed()) {
        fail(Cause::ReadFailed);
    } else if (lengthStated_) {
        fail(Cause::TruncatedData);
    } else {
        finished_ = true;
    }
}

void StoredDecoder::finish(Cause cause) {
    cause_ = cause;
    finished_ = true;
}

}  // namespace lz::kwaj
