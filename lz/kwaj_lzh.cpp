// KWAJ method 3, LZ + Huffman (the rules are in kwaj.h).
#include <algorithm>
#include <cstring>

#include "lz/kwaj_decoders.h"

namespace lz::kwaj {

namespace {

constexpr unsigned BufferBits = 64;
// The longest item: a match-length code, a run-length code and 32 literal
// codes, all of the longest length.
constexpr unsigned MaxItemBits = (2 + MaxLiteralRun) * MaxCodeLength;
// The fast path decodes an item only with this much input at hand: the
// longest item, the bits the buffer may hold ahead of it, and one 8-byte
// load past those.
constexpr std::size_t FastInput = (MaxItemBits + BufferBits) / 8 + 2 * sizeof(std::uint64_t);
// ... and with room for the longest item's output and its copy slack.
constexpr std::size_t FastRoom = MaxLiteralRun + 32;

std::uint64_t loadBigEndian64(const std::uint8_t* bytes) {
    std::uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    return __builtin_bswap64(value);
}

// Tops the bit buffer up to at least 56 valid bits from 8 readable bytes
// at `in`, moving `in` past the whole bytes taken.
inline void refill(const std::uint8_t*& in, std::uint64_t& bits, unsigned& count) {
    bits |= loadBigEndian64(in) >> count;
    in += (63 - count) >> 3;
    count |= 56;
}

// The next code of `table`; `bits` holds at least MaxCodeLength valid bits.
// Gives symbol << 4 | length, or 0 for a code the table lacks.
inline unsigned decodeCode(const HuffmanTable& table, std::uint64_t bits) {
    const std::uint16_t entry = table.fast(unsigned(bits >> (BufferBits - HuffmanTable::FastBits)));
    if (HuffmanTable::entryLength(entry) != 0) {
        return entry;
    }
    return table.decodeSlow(unsigned(bits >> (BufferBits - MaxCodeLength)));
}

}  // namespace

// The first code is looked up in the first FastBits of the HeadBits, the
// second in the bits after it, with zeros in place of the bits a look-up
// reaches past them: a code that lies within the HeadBits reads the same
// either way.
void ItemHeads::build(const HuffmanTable& matchLengths, const HuffmanTable& offsets,
                      const HuffmanTable& runs) {
    constexpr unsigned mask = (1u << HeadBits) - 1;
    constexpr unsigned unused = HeadBits - HuffmanTable::FastBits;
    for (unsigned bits = 0; bits <= mask; ++bits) {
        heads_[bits] = 0;
        const unsigned firstEntry = matchLengths.fast(bits >> unused);
        const unsigned firstLength = HuffmanTable::entryLength(firstEntry);
        if (firstEntry == 0 || firstLength >= HeadBits) {
            continue;
        }
        const unsigned code = HuffmanTable::entrySymbol(firstEntry);
        const HuffmanTable& next = code > 0 ? offsets : runs;
        const unsigned secondEntry = next.fast(((bits << firstLength) & mask) >> unused);
        const unsigned length = firstLength + HuffmanTable::entryLength(secondEntry);
        if (secondEntry == 0 || length > HeadBits) {
            continue;
        }
        heads_[bits] = std::uint16_t(HuffmanTable::entrySymbol(secondEntry) << SecondShift |
                                     code << FirstShift | length);
    }
}

LzhDecoder::LzhDecoder(std::optional<std::uint32_t> expandedLength, Source& source)
    : StagedExpander(expandedLength), input_(source) {
    std::fill(stage_.begin(), stage_.begin() + LzhWindowSize, LzhWindowFill);
}

// Decodes until the stage is full, the data ends or a fault is met: whole
// stretches of items through decodeFast() while the input, the stage and the
// stated length have room for the longest item, one item at a time with
// every check near any of those ends.
void LzhDecoder::decodeStage() {
    if (op_ > LzhWindowSize) {
        slide();
    }
    if (!tablesRead_) {
        if (!readTables()) {
            return;
        }
        tablesRead_ = true;
    }
    while (!finished_) {
        const std::uint64_t left = expandedLength_ - produced();
        if (left == 0) {
            checkEnd();
            return;
        }
        if (StageEnd - op_ < MaxLiteralRun) {
            return;
        }
        if (input_.available() < FastInput) {
            input_.fill(InputBuffer::Size);
        }
        if (input_.available() >= FastInput && StageEnd - op_ >= FastRoom && left >= MaxLiteralRun) {
            decodeFast();
            continue;
        }
        if (!decodeItem()) {
            return;
        }
    }
}

// The code-length encodings, then the five tables.
bool LzhDecoder::readTables() {
    std::array<unsigned, TableEncodingFields> encodings{};
    for (unsigned& encoding : encodings) {
        if (const Got got = readBits(TableEncodingBits, encoding); got != Got::Ok) {
            failOn(got);
            return false;
        }
    }
    std::array<std::uint8_t, MaxSymbols> lengths{};
    for (unsigned t = 0; t < TableCount; ++t) {
        if (encodings[t] >= TableEncodingCount) {
            fail(Cause::BadHuffmanTable);
            return false;
        }
        if (encodings[t] == 0) {
            std::fill_n(lengths.begin(), TableSymbols[t], std::uint8_t(FixedCodeLength[t]));
        } else if (!readLengths(encodings[t], TableSymbols[t], lengths.data())) {
            return false;
        }
        if (!tables_[t].build(lengths.data(), TableSymbols[t])) {
            fail(Cause::BadHuffmanTable);
            return false;
        }
    }
    const HuffmanTable& offsets = tables_[std::size_t(Table::Offset)];
    const HuffmanTable& runs = tables_[std::size_t(Table::LiteralRun)];
    for (const Table table : {Table::MatchLength, Table::MatchLengthAfterRun}) {
        heads_[std::size_t(table)].build(tables_[std::size_t(table)], offsets, runs);
    }
    return true;
}

// One list of code lengths in encoding 1, 2 or 3. A step that leaves 0..15
// damages the table.
bool LzhDecoder::readLengths(unsigned encoding, unsigned symbols, std::uint8_t* lengths) {
    unsigned value = 0;
    auto bits = [&](unsigned count) {
        const Got got = readBits(count, value);
        if (got != Got::Ok) {
            failOn(got);
        }
        return got == Got::Ok;
    };
    int length = 0;
    for (unsigned s = 0; s < symbols; ++s) {
        if (encoding == 3 || s == 0) {
            if (!bits(LengthBits)) {
                return false;
            }
            length = int(value);
        } else if (encoding == 1) {
            if (!bits(1)) {
                return false;
            }
            if (value == 1) {
                if (!bits(1)) {
                    return false;
                }
                if (value == 0) {
                    ++length;
                } else {
                    if (!bits(LengthBits)) {
                        return false;
                    }
                    length = int(value);
                }
            }
        } else {
            if (!bits(2)) {
                return false;
            }
            if (value == 3) {
                if (!bits(LengthBits)) {
                    return false;
                }
                length = int(value);
            } else {
                length += int(value) - 1;
            }
        }
        if (length < 0 || length > int(MaxCodeLength)) {
            fail(Cause::BadHuffmanTable);
            return false;
        }
        lengths[s] = std::uint8_t(length);
    }
    return true;
}

// Items with no bounds checks: before each one the input holds FastInput
// bytes, the stage has FastRoom and the stated length MaxLiteralRun bytes to
// go, so that neither the longest item nor the loads and copies run out. An
// item's first two codes come from one look-up in its ItemHeads where they
// fit within its bits, as they mostly do.
void LzhDecoder::decodeFast() {
    const std::uint8_t* in = input_.data();
    const std::uint8_t* const inLimit = in + (input_.available() - FastInput);
    std::uint8_t* const stage = stage_.data();
    std::uint8_t* out = stage + op_;
    const std::uint64_t lengthRoom = expandedLength_ - produced() - MaxLiteralRun;
    std::uint8_t* const outLimit =
        out + std::size_t(std::min<std::uint64_t>(StageEnd - FastRoom - op_, lengthRoom));
    std::uint64_t bits = bits_;
    unsigned count = count_;
    const HuffmanTable& offsets = tables_[std::size_t(Table::Offset)];
    const HuffmanTable& runs = tables_[std::size_t(Table::LiteralRun)];
    const HuffmanTable& literals = tables_[std::size_t(Table::Literal)];
    const HuffmanTable* matchTable = &tables_[std::size_t(matchTable_)];
    Cause fault = Cause::None;

    const ItemHeads* heads = &heads_[std::size_t(matchTable_)];
    auto take = [&](unsigned entry) {
        bits <<= HuffmanTable::entryLength(entry);
        count -= HuffmanTable::entryLength(entry);
    };

    while (in <= inLimit && out <= outLimit) {
        refill(in, bits, count);
        unsigned code = 0;
        unsigned second = 0;
        const unsigned head = heads->at(unsigned(bits >> (BufferBits - ItemHeads::HeadBits)));
        if (head != 0) {
            code = ItemHeads::first(head);
            second = ItemHeads::second(head);
            take(head);
        } else {
            unsigned entry = decodeCode(*matchTable, bits);
            if (entry == 0) {
                fault = Cause::BadCode;
                break;
            }
            code = HuffmanTable::entrySymbol(entry);
            take(entry);
            entry = decodeCode(code > 0 ? offsets : runs, bits);
            if (entry == 0) {
                fault = Cause::BadCode;
                break;
            }
            second = HuffmanTable::entrySymbol(entry);
            take(entry);
        }
        if (code > 0) {
            const unsigned field = second << OffsetLowBits | unsigned(bits >> (BufferBits - OffsetLowBits));
            bits <<= OffsetLowBits;
            count -= OffsetLowBits;
            const unsigned length = code + MatchLengthBias;
            const unsigned distance = lzhDistance(field);
            const std::uint8_t* from = out - distance;
            if (distance >= 16) {
                std::memcpy(out, from, 16);
                out[16] = from[16];
            } else {
                for (unsigned i = 0; i < length; ++i) {
                    out[i] = from[i];
                }
            }
            out += length;
            matchTable = &tables_[std::size_t(Table::MatchLength)];
            heads = &heads_[std::size_t(Table::MatchLength)];
            continue;
        }
        const unsigned run = second;
        for (unsigned i = 0; i <= run; ++i) {
            if (count < MaxCodeLength) {
                refill(in, bits, count);
            }
            const unsigned entry = decodeCode(literals, bits);
            if (entry == 0) {
                fault = Cause::BadCode;
                break;
            }
            take(entry);
            *out++ = std::uint8_t(HuffmanTable::entrySymbol(entry));
        }
        if (fault != Cause::None) {
            break;
        }
        if (run != LongRunCode) {
            matchTable = &tables_[std::size_t(Table::MatchLengthAfterRun)];
            heads = &heads_[std::size_t(Table::MatchLengthAfterRun)];
        }
    }
    input_.consume(std::size_t(in - input_.data()));
    bits_ = bits;
    count_ = count;
    op_ = std::size_t(out - stage);
    matchTable_ = Table(matchTable - tables_.data());
    if (fault != Cause::None) {
        fail(fault);
    }
}

// One item with every check. Without a stated length the stream may end
// before it, in the padding; a match that runs past a stated length gives
// its bytes up to the length, and so does a run of literals.
bool LzhDecoder::decodeItem() {
    if (!lengthStated_ && atPadding()) {
        return false;
    }
    unsigned code = 0;
    if (const Got got = readCode(tables_[std::size_t(matchTable_)], code); got != Got::Ok) {
        failOn(got);
        return false;
    }
    if (code > 0) {
        unsigned high = 0;
        unsigned low = 0;
        Got got = readCode(tables_[std::size_t(Table::Offset)], high);
        if (got == Got::Ok) {
            got = readBits(OffsetLowBits, low);
        }
        if (got != Got::Ok) {
            failOn(got);
            return false;
        }
        if (!copyMatch(lzhDistance(high << OffsetLowBits | low), code + MatchLengthBias)) {
            return false;
        }
        matchTable_ = Table::MatchLength;
        return true;
    }
    unsigned run = 0;
    if (const Got got = readCode(tables_[std::size_t(Table::LiteralRun)], run); got != Got::Ok) {
        failOn(got);
        return false;
    }
    const std::uint64_t left = expandedLength_ - produced();
    for (unsigned i = 0; i <= run; ++i) {
        if (i == left) {
            fail(Cause::TrailingData);
            return false;
        }
        unsigned literal = 0;
        if (const Got got = readCode(tables_[std::size_t(Table::Literal)], literal); got != Got::Ok) {
            failOn(got);
            return false;
        }
        stage_[op_++] = std::uint8_t(literal);
    }
    if (run != LongRunCode) {
        matchTable_ = Table::MatchLengthAfterRun;
    }
    return true;
}

// Without a stated length: whether what is left is only the zero padding of
// the last byte, so that the stream ends here.
bool LzhDecoder::atPadding() {
    if (ensureBits(PaddingBits)) {
        return false;
    }
    if (input_.failed()) {
        fail(Cause::ReadFailed);
        return true;
    }
    if (count_ == 0 || bits_ >> (BufferBits - count_) == 0) {
        finished_ = true;
        return true;
    }
    return false;
}

// The stated length has been reached: the rest of the current byte is the
// stream's own, and only padding bytes may follow it. Whole bytes after it
// may already be in the bit buffer.
void LzhDecoder::checkEnd() {
    const unsigned held = count_ / 8;
    std::uint64_t after = bits_ << (count_ % 8);
    for (unsigned i = 0; i < held; ++i, after <<= 8) {
        if (!isPadding(std::uint8_t(after >> (BufferBits - 8)))) {
            fail(Cause::TrailingData);
            return;
        }
    }
    finish(input_.endAfter(0, held));
}

// Loads whole bytes until `count` bits are valid. False when the input ends
// (or fails) first.
bool LzhDecoder::ensureBits(unsigned count) {
    while (count_ < count) {
        if (input_.available() == 0 && !input_.fill(1)) {
            return false;
        }
        bits_ |= std::uint64_t(*input_.data()) << (BufferBits - 8 - count_);
        input_.consume(1);
        count_ += 8;
    }
    return true;
}

LzhDecoder::Got LzhDecoder::readBits(unsigned count, unsigned& value) {
    if (!ensureBits(count)) {
        return Got::Cut;
    }
    value = unsigned(bits_ >> (BufferBits - count));
    bits_ <<= count;
    count_ -= count;
    return Got::Ok;
}

// At the end of the input the bits left are read as followed by zeros; a
// code longer than what is left is a cut.
LzhDecoder::Got LzhDecoder::readCode(const HuffmanTable& table, unsigned& symbol) {
    const bool whole = ensureBits(MaxCodeLength);
    const unsigned entry = decodeCode(table, bits_);
    const unsigned length = HuffmanTable::entryLength(std::uint16_t(entry));
    if (entry == 0 || length > count_) {
        return whole ? Got::Bad : Got::Cut;
    }
    symbol = HuffmanTable::entrySymbol(std::uint16_t(entry));
    bits_ <<= length;
    count_ -= length;
    return Got::Ok;
}

void LzhDecoder::failOn(Got got) {
    if (got == Got::Bad) {
        fail(Cause::BadCode);
    } else {
        fail(input_.failed() ? Cause::ReadFailed : Cause::TruncatedData);
    }
}

}  // namespace lz::kwaj
