#include "tools/kwaj_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <queue>
#include <stdexcept>

#include "tools/lz_matcher.h"

namespace kwaj_encoder {

namespace {

using namespace lz::kwaj;

void append16(Bytes& out, std::uint16_t value) {
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

void append32(Bytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(std::uint8_t(value >> shift));
    }
}

std::size_t tableIndex(Table table) { return std::size_t(table); }

// Canonical codes for the lengths, as the reader assigns them.
std::vector<std::uint32_t> canonicalCodes(const std::vector<std::uint8_t>& lengths) {
    std::array<unsigned, MaxCodeLength + 2> count{};
    for (const std::uint8_t length : lengths) {
        ++count[length];
    }
    count[0] = 0;
    std::array<std::uint32_t, MaxCodeLength + 2> next{};
    std::uint32_t code = 0;
    for (unsigned length = 1; length <= MaxCodeLength; ++length) {
        code = (code + count[length - 1]) << 1;
        next[length] = code;
    }
    std::vector<std::uint32_t> codes(lengths.size());
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s] != 0) {
            codes[s] = next[lengths[s]]++;
        }
    }
    return codes;
}

// One step of the LZ parse: a literal (length 1, distance 0) or a match.
struct Step {
    std::uint16_t length;
    std::uint16_t distance;
};

// The greedy parse of lz_matcher.h over method 3's window.
std::vector<Step> parse(std::span<const std::uint8_t> data, const LzhOptions& options) {
    constexpr unsigned MaxChain = 128;
    const lz_matcher::Settings settings{.windowSize = LzhWindowSize,
                                        .windowFill = LzhWindowFill,
                                        .minMatch = LzhMinMatch,
                                        .maxChain = MaxChain,
                                        .usePrefill = options.usePrefill,
                                        .literalsOnly = options.literalsOnly};
    std::vector<Step> steps;
    lz_matcher::parse(
        data, settings, std::clamp(options.maxMatch, LzhMinMatch, LzhMaxMatch),
        [&](unsigned length, unsigned distance) {
            steps.push_back({std::uint16_t(length), std::uint16_t(distance)});
            return length;
        },
        [&](std::uint8_t) {
            steps.push_back({1, 0});
        });
    return steps;
}

// Walks the parse as items, with literals gathered into runs of up to 32.
void forEachItem(std::span<const std::uint8_t> data, const std::vector<Step>& steps,
                 const std::function<void(std::span<const std::uint8_t>)>& run,
                 const std::function<void(unsigned length, unsigned distance)>& match) {
    std::size_t at = 0;
    std::size_t pending = 0;  // literals not yet in a run, ending at `at`
    auto flush = [&] {
        std::size_t from = at - pending;
        while (pending > 0) {
            const std::size_t count = std::min<std::size_t>(pending, MaxLiteralRun);
            run(data.subspan(from, count));
            from += count;
            pending -= count;
        }
    };
    for (const Step& step : steps) {
        if (step.distance == 0) {
            ++pending;
            ++at;
            continue;
        }
        flush();
        match(step.length, step.distance);
        at += step.length;
    }
    flush();
}

// The distance field that names `distance` bytes back, 1..4096.
unsigned distanceField(unsigned distance) { return distance & LzhWindowMask; }

Bytes encodeLzh(std::span<const std::uint8_t> data, const LzhOptions& options, bool lengthStated) {
    const std::vector<Step> steps = parse(data, options);

    // Symbol frequencies per table, following the decoder's choice of the
    // match-length table.
    std::array<std::vector<std::uint64_t>, TableCount> frequencies;
    for (unsigned t = 0; t < TableCount; ++t) {
        frequencies[t].assign(TableSymbols[t], 0);
    }
    Table matchTable = Table::MatchLength;
    forEachItem(
        data, steps,
        [&](std::span<const std::uint8_t> run) {
            ++frequencies[tableIndex(matchTable)][0];
            ++frequencies[tableIndex(Table::LiteralRun)][run.size() - 1];
            for (const std::uint8_t byte : run) {
                ++frequencies[tableIndex(Table::Literal)][byte];
            }
            if (run.size() != MaxLiteralRun) {
                matchTable = Table::MatchLengthAfterRun;
            }
        },
        [&](unsigned length, unsigned distance) {
            ++frequencies[tableIndex(matchTable)][length - MatchLengthBias];
            ++frequencies[tableIndex(Table::Offset)][distanceField(distance) >> OffsetLowBits];
            matchTable = Table::MatchLength;
        });

    TableLengths lengths;
    for (unsigned t = 0; t < TableCount; ++t) {
        lengths[t] = options.encodings[t] == 0u
                         ? std::vector<std::uint8_t>(TableSymbols[t], std::uint8_t(FixedCodeLength[t]))
                         : codeLengths(frequencies[t], FixedCodeLength[t]);
    }

    LzhWriter writer(lengths);
    forEachItem(
        data, steps, [&](std::span<const std::uint8_t> run) { writer.literals(run); },
        [&](unsigned length, unsigned distance) { writer.match(length, distanceField(distance)); });

    // The encodings each table may take, and what each costs.
    const TableLengths fixed = fixedLengths();
    std::array<std::vector<std::pair<std::size_t, unsigned>>, TableCount> choices;
    for (unsigned t = 0; t < TableCount; ++t) {
        for (unsigned e = 0; e < TableEncodingCount; ++e) {
            const bool allowed =
                options.encodings[t] ? *options.encodings[t] == e : (e != 0 || lengths[t] == fixed[t]);
            if (allowed) {
                choices[t].push_back({lengthsSize(e, lengths[t]), e});
            }
        }
    }
    // Without a stated length the reader takes fewer than 8 zero bits at an
    // item's start for the padding: an item that starts there and is all
    // zero bits would be lost. Where the cheapest layout has one, the tables
    // take other encodings, which shift every item.
    const BitWriter& items = writer.items();
    const std::vector<std::size_t>& starts = writer.itemStarts();
    auto ambiguous = [&](std::size_t tableBits) {
        if (lengthStated) {
            return false;
        }
        const std::size_t padded = (tableBits + items.bitCount() + 7) / 8 * 8;
        for (auto s = starts.rbegin(); s != starts.rend() && tableBits + *s + PaddingBits > padded; ++s) {
            if (items.zeroFrom(*s)) {
                return true;
            }
        }
        return false;
    };
    std::vector<std::pair<std::size_t, std::array<unsigned, TableCount>>> layouts;
    std::array<unsigned, TableCount> pick{};
    std::function<void(unsigned, std::size_t)> enumerate = [&](unsigned t, std::size_t bits) {
        if (t == TableCount) {
            layouts.push_back({bits, pick});
            return;
        }
        for (const auto& [size, encoding] : choices[t]) {
            pick[t] = encoding;
            enumerate(t + 1, bits + size);
        }
    };
    enumerate(0, TableEncodingFields * TableEncodingBits);
    std::stable_sort(layouts.begin(), layouts.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [bits, encodings] : layouts) {
        if (!ambiguous(bits)) {
            return writer.finish(encodings);
        }
    }
    throw std::runtime_error(
        "no layout of the tables keeps the last items apart from the padding; state the length");
}

Bytes encodeMsZip(std::span<const std::uint8_t> data, int level) {
    z_stream zlib{};
    if (deflateInit2(&zlib, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    Bytes out;
    Bytes block(deflateBound(&zlib, MaxBlockOutput));
    for (std::size_t at = 0; at < data.size(); at += MaxBlockOutput) {
        const std::size_t size = std::min(MaxBlockOutput, data.size() - at);
        const std::size_t history = std::min(at, DeflateWindow);
        deflateReset(&zlib);
        if (history > 0) {
            deflateSetDictionary(&zlib, data.data() + at - history, uInt(history));
        }
        zlib.next_in = const_cast<Bytef*>(data.data() + at);
        zlib.avail_in = uInt(size);
        zlib.next_out = block.data();
        zlib.avail_out = uInt(block.size());
        if (deflate(&zlib, Z_FINISH) != Z_STREAM_END) {
            deflateEnd(&zlib);
            throw std::runtime_error("deflate did not finish a block");
        }
        const std::size_t compressed = block.size() - zlib.avail_out;
        append16(out, std::uint16_t(compressed + BlockSignature.size()));
        out.insert(out.end(), BlockSignature.begin(), BlockSignature.end());
        out.insert(out.end(), block.begin(), block.begin() + std::ptrdiff_t(compressed));
    }
    deflateEnd(&zlib);
    append16(out, 0);
    return out;
}

}  // namespace

Bytes header(Method method, std::uint32_t dataSize, const HeaderOptions& options) {
    Bytes out(Magic.begin(), Magic.end());
    std::uint16_t flags = options.extraFlags;
    Bytes fields;
    if (options.includeLength) {
        flags |= HasLength;
        append32(fields, options.declaredLength.value_or(dataSize));
    }
    if (options.unknownPair) {
        flags |= HasUnknownPair;
        fields.insert(fields.end(), options.unknownPair->begin(), options.unknownPair->end());
    }
    if (options.unknownData) {
        flags |= HasUnknownData;
        append16(fields, std::uint16_t(options.unknownData->size()));
        fields.insert(fields.end(), options.unknownData->begin(), options.unknownData->end());
    }
    if (options.name) {
        flags |= HasName;
        fields.insert(fields.end(), options.name->begin(), options.name->end());
        fields.push_back(0);
    }
    if (options.extension) {
        flags |= HasExtension;
        fields.insert(fields.end(), options.extension->begin(), options.extension->end());
        fields.push_back(0);
    }
    if (options.text) {
        flags |= HasText;
        append16(fields, std::uint16_t(options.text->size()));
        fields.insert(fields.end(), options.text->begin(), options.text->end());
    }
    fields.resize(fields.size() + options.skip, 0);
    const std::size_t size = FixedHeaderSize + fields.size();
    if (size > MaxHeaderSize) {
        throw std::invalid_argument("header longer than its 16-bit data offset can state");
    }
    append16(out, std::uint16_t(method));
    append16(out, options.dataOffset.value_or(std::uint16_t(size)));
    append16(out, flags);
    out.insert(out.end(), fields.begin(), fields.end());
    return out;
}

Bytes encodeData(std::span<const std::uint8_t> data, const EncodeOptions& options, bool lengthStated) {
    switch (options.method) {
    case Method::Stored:
        return Bytes(data.begin(), data.end());
    case Method::Xor: {
        Bytes out(data.begin(), data.end());
        for (std::uint8_t& byte : out) {
            byte ^= XorMask;
        }
        return out;
    }
    case Method::Lzss: {
        szdd_encoder::EncodeOptions lzss = options.lzss;
        lzss.variant = szdd_encoder::Variant::QBasic;
        lzss.declaredLength = std::nullopt;
        const Bytes file = szdd_encoder::encode(data, lzss);
        return Bytes(file.begin() + lz::szdd::QBasicHeaderSize, file.end());
    }
    case Method::LzHuffman:
        return encodeLzh(data, options.lzh, lengthStated);
    case Method::MsZip:
        return encodeMsZip(data, options.deflateLevel);
    }
    throw std::invalid_argument("unknown method");
}

Bytes encode(std::span<const std::uint8_t> data, const EncodeOptions& options) {
    if (data.size() > 0xFFFFFFFFull) {
        throw std::invalid_argument("4 GiB or more");
    }
    Bytes out = header(options.method, std::uint32_t(data.size()), options.header);
    const Bytes stream = encodeData(data, options, options.header.includeLength);
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

// ---------------------------------------------------------------------------

void BitWriter::put(std::uint32_t value, unsigned count) {
    while (count > 0) {
        if (bits_ % 8 == 0) {
            bytes_.push_back(0);
        }
        const unsigned room = 8 - bits_ % 8;
        const unsigned taken = std::min(room, count);
        const unsigned chunk = (value >> (count - taken)) & ((1u << taken) - 1);
        bytes_.back() |= std::uint8_t(chunk << (room - taken));
        bits_ += taken;
        count -= taken;
    }
}

void BitWriter::append(const BitWriter& other) {
    const std::size_t whole = other.bits_ / 8;
    for (std::size_t i = 0; i < whole; ++i) {
        put(other.bytes_[i], 8);
    }
    if (const unsigned rest = unsigned(other.bits_ % 8); rest != 0) {
        put(other.bytes_[whole] >> (8 - rest), rest);
    }
}

bool BitWriter::zeroFrom(std::size_t at) const {
    for (std::size_t i = at; i < bits_; ++i) {
        if (bit(i)) {
            return false;
        }
    }
    return true;
}

TableLengths fixedLengths() {
    TableLengths lengths;
    for (unsigned t = 0; t < TableCount; ++t) {
        lengths[t].assign(TableSymbols[t], std::uint8_t(FixedCodeLength[t]));
    }
    return lengths;
}

std::vector<std::uint8_t> codeLengths(std::span<const std::uint64_t> frequencies, unsigned fixedLength) {
    const std::size_t symbols = frequencies.size();
    std::vector<std::uint8_t> lengths(symbols, 0);
    std::vector<std::size_t> used;
    for (std::size_t s = 0; s < symbols; ++s) {
        if (frequencies[s] > 0) {
            used.push_back(s);
        }
    }
    if (used.empty()) {
        return std::vector<std::uint8_t>(symbols, std::uint8_t(fixedLength));
    }
    if (used.size() == 1) {
        lengths[used[0]] = 1;
        lengths[used[0] == 0 ? 1 : 0] = 1;
        return lengths;
    }
    // Huffman's construction; where it goes deeper than 15 bits, again with
    // the frequencies halved, which flattens the tree.
    std::vector<std::uint64_t> weights(frequencies.begin(), frequencies.end());
    for (;;) {
        struct Node {
            std::uint64_t weight;
            int left;
            int right;
        };
        std::vector<Node> nodes;
        using Entry = std::pair<std::uint64_t, int>;
        std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
        for (const std::size_t s : used) {
            nodes.push_back({weights[s], -1, int(s)});
            queue.push({weights[s], int(nodes.size() - 1)});
        }
        while (queue.size() > 1) {
            const auto [wa, a] = queue.top();
            queue.pop();
            const auto [wb, b] = queue.top();
            queue.pop();
            nodes.push_back({wa + wb, a, b});
            queue.push({wa + wb, int(nodes.size() - 1)});
        }
        unsigned deepest = 0;
        std::function<void(int, unsigned)> walk = [&](int node, unsigned depth) {
            if (nodes[std::size_t(node)].left < 0) {
                lengths[std::size_t(nodes[std::size_t(node)].right)] = std::uint8_t(depth);
                deepest = std::max(deepest, depth);
                return;
            }
            walk(nodes[std::size_t(node)].left, depth + 1);
            walk(nodes[std::size_t(node)].right, depth + 1);
        };
        walk(queue.top().second, 0);
        if (deepest <= MaxCodeLength) {
            return lengths;
        }
        for (const std::size_t s : used) {
            weights[s] = std::max<std::uint64_t>(1, weights[s] / 2);
        }
    }
}

void writeLengths(BitWriter& out, unsigned encoding, std::span<const std::uint8_t> lengths) {
    for (std::size_t s = 0; s < lengths.size() && encoding != 0; ++s) {
        const int length = lengths[s];
        const int before = s > 0 ? lengths[s - 1] : 0;
        if (encoding == 3 || s == 0) {
            out.put(unsigned(length), LengthBits);
        } else if (encoding == 1) {
            if (length == before) {
                out.put(0, 1);
            } else if (length == before + 1) {
                out.put(0b10, 2);
            } else {
                out.put(0b11, 2);
                out.put(unsigned(length), LengthBits);
            }
        } else if (length - before >= -1 && length - before <= 1) {
            out.put(unsigned(length - before + 1), 2);
        } else {
            out.put(3, 2);
            out.put(unsigned(length), LengthBits);
        }
    }
}

std::size_t lengthsSize(unsigned encoding, std::span<const std::uint8_t> lengths) {
    BitWriter out;
    writeLengths(out, encoding, lengths);
    return out.bitCount();
}

LzhWriter::LzhWriter(TableLengths lengths) : lengths_(std::move(lengths)) {
    for (unsigned t = 0; t < TableCount; ++t) {
        if (lengths_[t].size() != TableSymbols[t]) {
            throw std::invalid_argument("a table of the wrong number of symbols");
        }
        codes_[t] = canonicalCodes(lengths_[t]);
    }
}

void LzhWriter::code(Table table, unsigned symbol) {
    const std::size_t t = tableIndex(table);
    if (symbol >= lengths_[t].size() || lengths_[t][symbol] == 0) {
        throw std::invalid_argument("a symbol that its table has no code for");
    }
    items_.put(codes_[t][symbol], lengths_[t][symbol]);
}

void LzhWriter::literals(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > MaxLiteralRun) {
        throw std::invalid_argument("a run of other than 1..32 literals");
    }
    starts_.push_back(items_.bitCount());
    code(matchTable_, 0);
    code(Table::LiteralRun, unsigned(bytes.size() - 1));
    for (const std::uint8_t byte : bytes) {
        code(Table::Literal, byte);
    }
    if (bytes.size() != MaxLiteralRun) {
        matchTable_ = Table::MatchLengthAfterRun;
    }
    produced_ += bytes.size();
}

void LzhWriter::match(unsigned length, unsigned distanceField) {
    if (length < LzhMinMatch || length > LzhMaxMatch || distanceField > LzhWindowMask) {
        throw std::invalid_argument("a match of other than 3..17 bytes, or a distance field past 4095");
    }
    starts_.push_back(items_.bitCount());
    code(matchTable_, length - MatchLengthBias);
    code(Table::Offset, distanceField >> OffsetLowBits);
    items_.put(distanceField & ((1u << OffsetLowBits) - 1), OffsetLowBits);
    matchTable_ = Table::MatchLength;
    produced_ += length;
}

Bytes LzhWriter::finish(const std::array<unsigned, TableCount>& encodings, unsigned padding) const {
    BitWriter out;
    const TableLengths fixed = fixedLengths();
    for (unsigned t = 0; t < TableCount; ++t) {
        if (encodings[t] >= TableEncodingCount || (encodings[t] == 0 && lengths_[t] != fixed[t])) {
            throw std::invalid_argument("encoding 0 for a table that is not the fixed code");
        }
        out.put(encodings[t], TableEncodingBits);
    }
    out.put(padding, TableEncodingBits);
    for (unsigned t = 0; t < TableCount; ++t) {
        writeLengths(out, encodings[t], lengths_[t]);
    }
    out.append(items_);
    return out.bytes();
}

}  // namespace kwaj_encoder
