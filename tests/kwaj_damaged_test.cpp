// Damaged KWAJ data for every method: streams cut short, bytes after the
// end, bad method 3 tables and codes, bad MS-ZIP blocks. Each gives its good
// bytes, then a read error with the exact cause, the same as the plain
// reference expander; sources that trickle or fail; and random damage that
// the reader and the reference must agree on.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <optional>
#include <string>

#include "lz/kwaj.h"
#include "tests/kwaj_oracle.h"
#include "tests/lz_support.h"
#include "tools/kwaj_encoder.h"
#include "tools/szdd_encoder.h"
#include "tools/szdd_sample.h"

namespace {

using namespace lz_test;
using kwaj_encoder::BitWriter;
using kwaj_encoder::LzhWriter;
using kwaj_encoder::Method;
using lz::Cause;
using lz::kwaj::Table;

constexpr std::array<unsigned, lz::kwaj::TableCount> AllFixed{0, 0, 0, 0, 0};

// A file of `method` whose data is `data`, stating `length` where given.
Bytes kwajFile(Method method, const Bytes& data, std::optional<std::uint32_t> length) {
    kwaj_encoder::HeaderOptions options;
    options.includeLength = length.has_value();
    return concat(kwaj_encoder::header(method, length.value_or(0), options), data);
}

Bytes cut(Bytes bytes, std::size_t drop) {
    bytes.resize(bytes.size() - drop);
    return bytes;
}

Bytes inverted(Bytes bytes) {
    for (std::uint8_t& byte : bytes) {
        byte ^= 0xFF;
    }
    return bytes;
}

// "abcdefgh" as one full group, then "ab" + a match of 4 (the pair is the
// last two bytes), in SZDD's LZSS from the QBasic start.
Bytes lzssGroupThenMatch() {
    szdd_encoder::StreamWriter w(szdd_encoder::Variant::QBasic);
    for (const char c : std::string("abcdefghab")) {
        w.literal(std::uint8_t(c));
    }
    w.matchBack(2, 4);
    const Bytes file = w.finish();
    return Bytes(file.begin() + lz::szdd::QBasicHeaderSize, file.end());
}

Bytes lzhLiterals(const std::string& text) {
    LzhWriter w;
    w.literals(bytesOf(text));
    return w.finish(AllFixed);
}

// Raw method 3 bits: the encodings, then whatever `rest` writes.
Bytes lzhBits(std::array<unsigned, 6> encodings, const std::function<void(BitWriter&)>& rest) {
    BitWriter bits;
    for (const unsigned encoding : encodings) {
        bits.put(encoding, 4);
    }
    rest(bits);
    return bits.bytes();
}

// One MS-ZIP block of `size`, "CK" and `deflate`.
Bytes msZipBlock(const Bytes& deflate, std::optional<std::size_t> size = std::nullopt,
                 const std::string& signature = "CK") {
    const std::size_t stated = size.value_or(deflate.size() + 2);
    Bytes out{std::uint8_t(stated), std::uint8_t(stated >> 8), std::uint8_t(signature[0]),
              std::uint8_t(signature[1])};
    return concat(out, deflate);
}

// Raw deflate data of `data` in one final block, with no window limit of
// its own.
Bytes deflateRaw(const Bytes& data) {
    z_stream zlib{};
    deflateInit2(&zlib, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&zlib, uLong(data.size())));
    zlib.next_in = const_cast<Bytef*>(data.data());
    zlib.avail_in = uInt(data.size());
    zlib.next_out = out.data();
    zlib.avail_out = uInt(out.size());
    deflate(&zlib, Z_FINISH);
    out.resize(out.size() - zlib.avail_out);
    deflateEnd(&zlib);
    return out;
}

const Bytes EndBlock{0, 0};

Bytes twoBlocks() { return szdd_encoder::mixedSample(2 * 32 * 1024, 4); }

Bytes startOf(const Bytes& bytes, std::size_t count) {
    return Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(count));
}

Bytes underOneBlock() { return szdd_encoder::mixedSample(20000, 4); }

Bytes msZipOf(const Bytes& data) {
    kwaj_encoder::EncodeOptions options;
    options.method = Method::MsZip;
    return kwaj_encoder::encodeData(data, options, true);
}

struct DamagedRow {
    const char* name;
    std::function<Bytes()> file;
    Bytes good;  // what comes before the fault
    Cause cause;
    bool goodIsPrefix = false;  // `good` is the original, and only a start of it comes
};

void PrintTo(const DamagedRow& row, std::ostream* out) { *out << row.name; }

const DamagedRow damaged[] = {
    // Methods 0 and 1.
    {"stored_shorter_than_its_length", [] { return kwajFile(Method::Stored, bytesOf("abcdef"), 10); },
     bytesOf("abcdef"), Cause::TruncatedData},
    {"stored_longer_than_its_length", [] { return kwajFile(Method::Stored, bytesOf("abcdef"), 4); },
     bytesOf("abcd"), Cause::TrailingData},
    {"xor_shorter_than_its_length", [] { return kwajFile(Method::Xor, inverted(bytesOf("abc")), 10); },
     bytesOf("abc"), Cause::TruncatedData},
    {"xor_longer_than_its_length", [] { return kwajFile(Method::Xor, inverted(bytesOf("abc")), 2); },
     bytesOf("ab"), Cause::TrailingData},

    // Method 2.
    {"lzss_cut_inside_a_match_pair_without_length",
     [] { return kwajFile(Method::Lzss, cut(lzssGroupThenMatch(), 1), std::nullopt); }, bytesOf("abcdefghab"),
     Cause::TruncatedData},
    {"lzss_cut_before_a_match_pair_with_length",
     [] { return kwajFile(Method::Lzss, cut(lzssGroupThenMatch(), 2), 14); }, bytesOf("abcdefghab"),
     Cause::TruncatedData},
    {"lzss_match_past_the_length", [] { return kwajFile(Method::Lzss, lzssGroupThenMatch(), 12); },
     bytesOf("abcdefghabab"), Cause::TrailingData},
    {"lzss_item_after_the_length", [] { return kwajFile(Method::Lzss, lzssGroupThenMatch(), 10); },
     bytesOf("abcdefghab"), Cause::TrailingData},

    // Method 3: tables.
    {"lzh_encoding_above_3",
     [] {
         return kwajFile(Method::LzHuffman, lzhBits({0, 0, 4, 0, 0, 0}, [](BitWriter&) {}), 1);
     },
     {},
     Cause::BadHuffmanTable},
    {"lzh_lengths_ask_for_too_many_codes",
     [] {
         return kwajFile(Method::LzHuffman,
                         lzhBits({3, 0, 0, 0, 0, 0},
                                 [](BitWriter& b) {
                                     for (int s = 0; s < 16; ++s) {
                                         b.put(1, 4);
                                     }
                                 }),
                         1);
     },
     {},
     Cause::BadHuffmanTable},
    {"lzh_step_below_length_0",
     [] {
         return kwajFile(Method::LzHuffman,
                         lzhBits({2, 0, 0, 0, 0, 0},
                                 [](BitWriter& b) {
                                     b.put(0, 4);
                                     b.put(0, 2);  // the one before minus 1
                                     b.put(0, 16);
                                 }),
                         1);
     },
     {},
     Cause::BadHuffmanTable},
    {"lzh_step_past_length_15",
     [] {
         return kwajFile(Method::LzHuffman,
                         lzhBits({1, 0, 0, 0, 0, 0},
                                 [](BitWriter& b) {
                                     b.put(15, 4);
                                     b.put(0b10, 2);  // the one before plus 1
                                     b.put(0, 16);
                                 }),
                         1);
     },
     {},
     Cause::BadHuffmanTable},
    {"lzh_cut_inside_the_tables",
     [] {
         return kwajFile(Method::LzHuffman, lzhBits({3, 3, 3, 3, 3, 0}, [](BitWriter& b) { b.put(4, 4); }),
                         5);
     },
     {},
     Cause::TruncatedData},
    {"lzh_empty_data",
     [] { return kwajFile(Method::LzHuffman, {}, std::nullopt); },
     {},
     Cause::TruncatedData},
    // A literal table with codes for 'a' and 'b' only, then a literal code
    // the table lacks.
    {"lzh_code_its_table_lacks",
     [] {
         return kwajFile(Method::LzHuffman,
                         lzhBits({0, 0, 0, 0, 3, 0},
                                 [](BitWriter& b) {
                                     for (int s = 0; s < 256; ++s) {
                                         b.put(s == 'a' || s == 'b' ? 2 : 0, 4);
                                     }
                                     b.put(0, 4);     // a run
                                     b.put(1, 5);     // of 2
                                     b.put(0b00, 2);  // 'a'
                                     b.put(0b01, 2);  // 'b'
                                     b.put(0, 4);     // a run, read with the table after a run
                                     b.put(0, 5);     // of 1
                                     b.put(0b11, 2);  // no such code
                                     b.put(0xFFFF, 16);
                                 }),
                         3);
     },
     bytesOf("ab"), Cause::BadCode},

    // Method 3: items and ends.
    {"lzh_cut_inside_a_run",
     [] {
         LzhWriter w;
         w.literals(bytesOf("abcdefghij"));
         // 24 bits of encodings, 4 + 5 of codes, then 8 per literal: 8 of
         // the 15 bytes hold three whole literals.
         return kwajFile(Method::LzHuffman, cut(w.finish(AllFixed), 7), 10);
     },
     bytesOf("abc"), Cause::TruncatedData},
    {"lzh_cut_inside_a_match_without_length",
     [] {
         LzhWriter w;
         w.literals(bytesOf("abcd"));
         w.match(17, 4);
         return kwajFile(Method::LzHuffman, cut(w.finish(AllFixed), 1), std::nullopt);
     },
     bytesOf("abcd"), Cause::TruncatedData},
    {"lzh_match_past_the_length",
     [] {
         LzhWriter w;
         w.literals(bytesOf("ab"));
         w.match(5, 2);
         return kwajFile(Method::LzHuffman, w.finish(AllFixed), 4);
     },
     bytesOf("abab"), Cause::TrailingData},
    {"lzh_run_past_the_length", [] { return kwajFile(Method::LzHuffman, lzhLiterals("abcde"), 3); },
     bytesOf("abc"), Cause::TrailingData},
    {"lzh_byte_after_the_end", [] { return kwajFile(Method::LzHuffman, concat(lzhLiterals("abc"), {1}), 3); },
     bytesOf("abc"), Cause::TrailingData},
    {"lzh_short_of_the_length", [] { return kwajFile(Method::LzHuffman, lzhLiterals("abc"), 4); },
     bytesOf("abc"), Cause::TruncatedData},
    // 57 bits leave 7 of padding; set, they start a match that cannot end.
    {"lzh_padding_not_zero_without_length",
     [] {
         Bytes data = lzhLiterals("abc");
         data.back() |= 0x7F;
         return kwajFile(Method::LzHuffman, data, std::nullopt);
     },
     bytesOf("abc"), Cause::TruncatedData},
    {"lzh_zero_byte_after_the_padding_without_length",
     [] { return kwajFile(Method::LzHuffman, concat(lzhLiterals("abc"), {0}), std::nullopt); },
     bytesOf("abc"), Cause::TruncatedData},

    // Method 4.
    {"ms_zip_no_signature",
     [] {
         return kwajFile(Method::MsZip,
                         concat(msZipBlock(deflateRaw(bytesOf("x")), std::nullopt, "CX"), EndBlock), 1);
     },
     {},
     Cause::BadBlock},
    {"ms_zip_block_size_1",
     [] {
         return kwajFile(Method::MsZip, Bytes{1, 0, 'C', 'K', 0, 0}, std::nullopt);
     },
     {},
     Cause::BadBlock},
    {"ms_zip_block_without_deflate_data",
     [] { return kwajFile(Method::MsZip, concat(msZipBlock({}), EndBlock), std::nullopt); },
     {},
     Cause::BadBlock},
    {"ms_zip_deflate_error",
     [] {
         return kwajFile(Method::MsZip, concat(msZipBlock({0x07, 0x00}), EndBlock), std::nullopt);
     },
     {},
     Cause::BadBlock},
    {"ms_zip_block_past_32_kib",
     [] {
         return kwajFile(Method::MsZip, concat(msZipBlock(deflateRaw(Bytes(40000, 'z'))), EndBlock),
                         std::nullopt);
     },
     Bytes(32768, 'z'), Cause::BadBlock},
    {"ms_zip_deflate_ends_before_its_block",
     [] {
         return kwajFile(Method::MsZip,
                         concat(msZipBlock(concat(deflateRaw(bytesOf("hello")), {0})), EndBlock),
                         std::nullopt);
     },
     bytesOf("hello"), Cause::BadBlock},
    {"ms_zip_deflate_runs_past_its_block",
     [] {
         const Bytes deflate = deflateRaw(underOneBlock());
         return kwajFile(Method::MsZip, concat(msZipBlock(deflate, deflate.size() + 1), EndBlock),
                         std::nullopt);
     },
     underOneBlock(), Cause::BadBlock, true},
    {"ms_zip_half_an_end_block",
     [] { return kwajFile(Method::MsZip, cut(msZipOf(twoBlocks()), 1), std::nullopt); }, twoBlocks(),
     Cause::TruncatedData},
    {"ms_zip_input_ends_between_blocks_short_of_the_length",
     [] { return kwajFile(Method::MsZip, cut(msZipOf(twoBlocks()), 2), 2 * 32 * 1024 + 1); }, twoBlocks(),
     Cause::TruncatedData},
    {"ms_zip_byte_after_the_end_block",
     [] { return kwajFile(Method::MsZip, concat(msZipOf(twoBlocks()), {1}), std::nullopt); }, twoBlocks(),
     Cause::TrailingData},
    {"ms_zip_cut_in_a_block",
     [] {
         const Bytes data = msZipOf(twoBlocks());
         return kwajFile(Method::MsZip, cut(data, data.size() / 3), std::nullopt);
     },
     twoBlocks(), Cause::TruncatedData, true},
    {"ms_zip_cut_in_a_block_header",
     [] {
         return kwajFile(Method::MsZip, Bytes{9, 0, 'C'}, std::nullopt);
     },
     {},
     Cause::TruncatedData},
    {"ms_zip_block_past_the_length", [] { return kwajFile(Method::MsZip, msZipOf(twoBlocks()), 32 * 1024); },
     startOf(twoBlocks(), 32 * 1024), Cause::TrailingData},
    {"ms_zip_output_past_the_length", [] { return kwajFile(Method::MsZip, msZipOf(twoBlocks()), 40000); },
     startOf(twoBlocks(), 40000), Cause::TrailingData},
    {"ms_zip_end_block_short_of_the_length",
     [] { return kwajFile(Method::MsZip, msZipOf(twoBlocks()), 2 * 32 * 1024 + 1); }, twoBlocks(),
     Cause::TruncatedData},
};

class KwajDamaged : public testing::TestWithParam<DamagedRow> {};

TEST_P(KwajDamaged, GoodBytesThenTheCause) {
    const DamagedRow& row = GetParam();
    const Bytes file = row.file();
    ScratchDir dir;
    const auto path = dir / "damaged.tx_";
    writeFile(path, file);

    lz::kwaj::Header header;
    ASSERT_EQ(lz::kwaj::parseHeader(file.data(), file.size(), header), Cause::None);
    const Expanded reference =
        referenceExpandKwaj(file.data() + header.dataOffset, file.size() - header.dataOffset, header);
    EXPECT_EQ(reference.cause, row.cause) << "the reference expander: " << lz::describe(reference.cause);

    for (const std::size_t chunk : {std::size_t(1), std::size_t(3), std::size_t(8048)}) {
        SCOPED_TRACE("read size " + std::to_string(chunk));
        const ReadOutcome outcome = readFileToEnd(path, chunk);
        EXPECT_EQ(outcome.cause, row.cause) << lz::describe(outcome.cause);
        EXPECT_EQ(outcome.end, lz::ErrorRead);
        EXPECT_TRUE(outcome.stayedAtEnd);
        if (row.goodIsPrefix) {
            ASSERT_LE(outcome.bytes.size(), row.good.size());
            EXPECT_TRUE(std::equal(outcome.bytes.begin(), outcome.bytes.end(), row.good.begin()));
        } else {
            EXPECT_TRUE(outcome.bytes == row.good) << "got " << outcome.bytes.size() << " good bytes";
        }
        EXPECT_TRUE(outcome.bytes == reference.bytes) << "the reference gives " << reference.bytes.size();
    }
}

INSTANTIATE_TEST_SUITE_P(, KwajDamaged, testing::ValuesIn(damaged),
                         [](const auto& info) { return std::string(info.param.name); });

// MS-ZIP data without the size of 0: the input's end between two blocks ends
// the stream, with or without a stated length, and no block at all is an
// empty file.
TEST(KwajMsZipEnd, InputEndingBetweenBlocksEndsTheStream) {
    struct Row {
        const char* name;
        Bytes data;
        std::optional<std::uint32_t> length;
        Bytes expanded;
    };
    const Row rows[] = {
        {"two blocks", cut(msZipOf(twoBlocks()), 2), std::nullopt, twoBlocks()},
        {"two blocks, length stated", cut(msZipOf(twoBlocks()), 2), 2 * 32 * 1024, twoBlocks()},
        {"no block", {}, std::nullopt, {}},
        {"no block, length 0", {}, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes file = kwajFile(Method::MsZip, row.data, row.length);
        lz::kwaj::Header header;
        ASSERT_EQ(lz::kwaj::parseHeader(file.data(), file.size(), header), Cause::None);
        const Expanded reference =
            referenceExpandKwaj(file.data() + header.dataOffset, file.size() - header.dataOffset, header);
        EXPECT_EQ(reference.cause, Cause::None) << lz::describe(reference.cause);
        EXPECT_TRUE(reference.bytes == row.expanded);

        ScratchDir dir;
        const auto path = dir / "blocks.tx_";
        writeFile(path, file);
        for (const std::size_t chunk : {std::size_t(1), std::size_t(8048)}) {
            const ReadOutcome outcome = readFileToEnd(path, chunk);
            EXPECT_EQ(outcome.end, 0) << lz::describe(outcome.cause);
            EXPECT_TRUE(outcome.stayedAtEnd);
            EXPECT_TRUE(outcome.bytes == row.expanded) << "read size " << chunk;
        }
    }
}

// ---------------------------------------------------------------------------
// Padding after the end: once the stated length is reached, and after method
// 4's size of 0, 0x00 and 0x1A bytes to the end of the file leave it whole;
// any other byte there is data past the end.

struct PaddedKwaj {
    const char* name;
    Method method;
    std::size_t size;  // of the original
    bool withLength;
};

void PrintTo(const PaddedKwaj& row, std::ostream* out) { *out << row.name; }

const PaddedKwaj paddedKwaj[] = {
    {"stored", Method::Stored, 100, true},
    {"xor", Method::Xor, 100, true},
    {"lzss", Method::Lzss, 100, true},
    {"lz_huffman", Method::LzHuffman, 100, true},
    // Long enough for the fast path, which loads bytes past the end into its
    // bit buffer.
    {"lz_huffman_long", Method::LzHuffman, 5000, true},
    {"ms_zip", Method::MsZip, 40000, true},
    {"ms_zip_end_block_without_length", Method::MsZip, 40000, false},
};

class KwajPadding : public testing::TestWithParam<std::tuple<PaddedKwaj, AfterEndRow>> {};

TEST_P(KwajPadding, WholeWithPaddingOnly) {
    const auto& [base, after] = GetParam();
    const Bytes original = szdd_encoder::mixedSample(base.size, 7);
    kwaj_encoder::EncodeOptions options;
    options.method = base.method;
    options.header.includeLength = base.withLength;
    Bytes file = kwaj_encoder::encode(original, options);
    const Bytes added = after.bytes(file.size());
    file = concat(file, added);

    lz::kwaj::Header header;
    ASSERT_EQ(lz::kwaj::parseHeader(file.data(), file.size(), header), Cause::None);
    const Expanded reference =
        referenceExpandKwaj(file.data() + header.dataOffset, file.size() - header.dataOffset, header);
    EXPECT_EQ(reference.cause, after.padding ? Cause::None : Cause::TrailingData)
        << "the reference expander: " << lz::describe(reference.cause);
    EXPECT_EQ(reference.padding, after.padding ? added.size() : 0);

    ScratchDir dir;
    const auto path = dir / "padded.tx_";
    writeFile(path, file);
    expectPaddedReads(path, original, after, added.size(),
                      {std::size_t(1), std::size_t(7), std::size_t(8048), std::size_t(1) << 20});
}

INSTANTIATE_TEST_SUITE_P(, KwajPadding,
                         testing::Combine(testing::ValuesIn(paddedKwaj), testing::ValuesIn(afterEndRows)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "__" +
                                    std::get<1>(info.param).name;
                         });

// Without a stated length, methods 0-3 end only where the input ends, so
// bytes there are the stream's own; method 4 without its size of 0 ends
// between two blocks, where padding would read as a block's size. With a
// length, method 4 needs no size of 0 before its padding.
TEST(KwajPaddingEnds, WithoutALengthOnlyAnEndBlockEndsTheStreamEarlier) {
    const Bytes data = bytesOf("stored data");
    const Bytes msZip = cut(msZipOf(underOneBlock()), EndBlock.size());
    struct Row {
        const char* name;
        Bytes file;
        Bytes expanded;
        Cause cause;
        std::int64_t padding;
    };
    const Row rows[] = {
        {"stored: the eof marks are data",
         kwajFile(Method::Stored, concat(data, Bytes(7, 0x1A)), std::nullopt), concat(data, Bytes(7, 0x1A)),
         Cause::None, 0},
        {"ms_zip: eof marks where a block would start",
         kwajFile(Method::MsZip, concat(msZip, Bytes(7, 0x1A)), std::nullopt), underOneBlock(),
         Cause::BadBlock, 0},
        {"ms_zip: zeros, the first two a size of 0",
         kwajFile(Method::MsZip, concat(msZip, Bytes(7, 0x00)), std::nullopt), underOneBlock(), Cause::None,
         5},
        {"ms_zip: one zero, half a block size",
         kwajFile(Method::MsZip, concat(msZip, Bytes{0x00}), std::nullopt), underOneBlock(),
         Cause::TruncatedData, 0},
        {"ms_zip with a length and no size of 0: eof marks",
         kwajFile(Method::MsZip, concat(msZip, Bytes(7, 0x1A)), std::uint32_t(underOneBlock().size())),
         underOneBlock(), Cause::None, 7},
    };
    ScratchDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        lz::kwaj::Header header;
        ASSERT_EQ(lz::kwaj::parseHeader(row.file.data(), row.file.size(), header), Cause::None);
        const Expanded reference = referenceExpandKwaj(row.file.data() + header.dataOffset,
                                                       row.file.size() - header.dataOffset, header);
        EXPECT_EQ(reference.cause, row.cause) << lz::describe(reference.cause);
        EXPECT_TRUE(reference.bytes == row.expanded);

        const auto path = dir / "padded.tx_";
        writeFile(path, row.file);
        const ReadOutcome outcome = readFileToEnd(path, 8048);
        EXPECT_EQ(outcome.cause, row.cause) << lz::describe(outcome.cause);
        EXPECT_TRUE(outcome.bytes == row.expanded);
        EXPECT_EQ(outcome.padding, row.padding);
    }
}

// ---------------------------------------------------------------------------
// Sources that trickle or fail, and random damage.

struct Encoded {
    Bytes original;
    Bytes file;
    lz::kwaj::Header header;
    const std::uint8_t* data() const { return file.data() + header.dataOffset; }
    std::size_t size() const { return file.size() - header.dataOffset; }
};

Encoded encoded(Method method, std::size_t size, bool withLength, std::uint32_t seed) {
    Encoded out;
    out.original = szdd_encoder::mixedSample(size, seed);
    kwaj_encoder::EncodeOptions options;
    options.method = method;
    options.header.includeLength = withLength;
    out.file = kwaj_encoder::encode(out.original, options);
    EXPECT_EQ(lz::kwaj::parseHeader(out.file.data(), out.file.size(), out.header), Cause::None);
    return out;
}

class KwajSources : public testing::TestWithParam<Method> {};

TEST_P(KwajSources, ByteAtATimeSourceGivesTheSameBytes) {
    for (const bool withLength : {true, false}) {
        const Encoded e = encoded(GetParam(), 150000, withLength, 5);
        MemorySource trickle(e.data(), e.size(), 1);
        const Expanded out = kwajDecoderExpand(e.header, trickle, 8048);
        EXPECT_EQ(out.cause, Cause::None) << lz::describe(out.cause);
        EXPECT_TRUE(out.bytes == e.original);
    }
}

TEST_P(KwajSources, ReadErrorComesAfterTheGoodBytesAndIsNotTruncation) {
    for (const bool withLength : {true, false}) {
        const Encoded e = encoded(GetParam(), 400000, withLength, 6);
        MemorySource failing(e.data(), e.size(), 1000, 3);
        const Expanded out = kwajDecoderExpand(e.header, failing, 8048);
        EXPECT_EQ(out.cause, Cause::ReadFailed) << lz::describe(out.cause);
        ASSERT_LE(out.bytes.size(), e.original.size());
        EXPECT_TRUE(std::equal(out.bytes.begin(), out.bytes.end(), e.original.begin()));
        // The 3000 bytes read before the error give at least what the
        // reference makes of their first two thirds.
        const Expanded part = referenceExpandKwaj(e.data(), 2000, e.header);
        EXPECT_GE(out.bytes.size(), part.bytes.size()) << "decoded bytes held back behind the error";
    }
}

TEST_P(KwajSources, ReadErrorWhereTheEndIsChecked) {
    for (const bool withLength : {true, false}) {
        const Encoded e = encoded(GetParam(), 5000, withLength, 8);
        // The whole stream in the first read, then an error instead of the end.
        MemorySource failing(e.data(), e.size(), e.size(), 1);
        const Expanded out = kwajDecoderExpand(e.header, failing, 8048);
        EXPECT_TRUE(out.bytes == e.original);
        EXPECT_EQ(out.cause, Cause::ReadFailed) << lz::describe(out.cause);
    }
}

// Every cut of a short stream, read in single bytes and all at once: the
// fast and careful paths give what the reference gives.
TEST_P(KwajSources, EveryCutAgreesWithTheReference) {
    for (const bool withLength : {true, false}) {
        const Encoded e = encoded(GetParam(), 3000, withLength, 9);
        for (std::size_t keep = 0; keep <= e.size(); ++keep) {
            SCOPED_TRACE("data bytes kept: " + std::to_string(keep));
            const Expanded expected = referenceExpandKwaj(e.data(), keep, e.header);
            if (keep == e.size()) {
                ASSERT_EQ(expected.cause, Cause::None);
                ASSERT_TRUE(expected.bytes == e.original);
            }
            for (const auto& [perRead, chunk] :
                 {std::pair<std::size_t, std::size_t>{SIZE_MAX, 1 << 16}, {1, 1}}) {
                MemorySource source(e.data(), keep, perRead);
                const Expanded got = kwajDecoderExpand(e.header, source, chunk);
                ASSERT_EQ(got.cause, expected.cause) << lz::describe(got.cause);
                ASSERT_TRUE(got.bytes == expected.bytes);
                ASSERT_EQ(got.padding, expected.padding);
            }
        }
    }
}

// Streams with random bytes changed, cut, or added expand the same through
// the reader, in odd read and refill sizes, as through the reference.
TEST_P(KwajSources, RandomDamageAgreesWithTheReference) {
    szdd_encoder::Random random(4242 + std::uint32_t(GetParam()));
    const Encoded bases[] = {encoded(GetParam(), 20000, true, 3), encoded(GetParam(), 20000, false, 3),
                             encoded(GetParam(), 300, false, 4)};
    for (int round = 0; round < 600; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const Encoded& base = bases[random.next() % 3];
        Bytes data(base.data(), base.data() + base.size());
        for (unsigned changes = 1 + random.next() % 3; changes-- > 0 && !data.empty();) {
            switch (random.next() % 4) {
            case 0:
                data[random.next() % data.size()] ^= std::uint8_t(1u << (random.next() % 8));
                break;
            case 1:
                data[random.next() % data.size()] = std::uint8_t(random.next());
                break;
            case 2:
                data.resize(random.next() % data.size());
                break;
            default:
                data.push_back(std::uint8_t(random.next()));
                break;
            }
        }
        const Expanded expected = referenceExpandKwaj(data.data(), data.size(), base.header);
        for (const auto& [perRead, chunk] :
             {std::pair<std::size_t, std::size_t>{SIZE_MAX, 1 << 20}, {1, 7}, {17, 8048}, {5, 1}}) {
            MemorySource source(data.data(), data.size(), perRead);
            const Expanded got = kwajDecoderExpand(base.header, source, chunk);
            ASSERT_EQ(got.cause, expected.cause) << lz::describe(got.cause) << " read size " << chunk;
            ASSERT_TRUE(got.bytes == expected.bytes) << "read size " << chunk;
            ASSERT_EQ(got.padding, expected.padding) << "read size " << chunk;
        }
    }
}

std::string methodName(const testing::TestParamInfo<Method>& info) {
    static const char* const names[] = {"stored", "xor", "lzss", "lz_huffman", "ms_zip"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(, KwajSources,
                         testing::Values(Method::Stored, Method::Xor, Method::Lzss, Method::LzHuffman,
                                         Method::MsZip),
                         methodName);

// Method 3 streams from random code lengths and random items agree with the
// reference, whatever tables they name.
TEST(KwajLzhRandom, RandomTablesAndBitsAgreeWithTheReference) {
    szdd_encoder::Random random(777);
    for (int round = 0; round < 2000; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Mostly encodings 0..3, with valid tables made from random
        // frequencies; now and then random bits throughout.
        Bytes data;
        if (round % 5 == 0) {
            data.resize(random.next() % 400);
            for (std::uint8_t& byte : data) {
                byte = std::uint8_t(random.next() >> 24);
            }
        } else {
            kwaj_encoder::TableLengths lengths;
            std::array<unsigned, lz::kwaj::TableCount> encodings{};
            for (unsigned t = 0; t < lz::kwaj::TableCount; ++t) {
                std::vector<std::uint64_t> frequencies(lz::kwaj::TableSymbols[t]);
                for (std::uint64_t& f : frequencies) {
                    f = random.next() % 3 == 0 ? 0 : random.next() % 1000;
                }
                lengths[t] = kwaj_encoder::codeLengths(frequencies, lz::kwaj::FixedCodeLength[t]);
                encodings[t] = 1 + random.next() % 3;
            }
            BitWriter bits;
            for (const unsigned encoding : encodings) {
                bits.put(encoding, 4);
            }
            bits.put(random.next() % 16, 4);
            for (unsigned t = 0; t < lz::kwaj::TableCount; ++t) {
                kwaj_encoder::writeLengths(bits, encodings[t], lengths[t]);
            }
            for (unsigned n = random.next() % 3000; n-- > 0;) {
                bits.put(random.next() & 1, 1);
            }
            data = bits.bytes();
        }
        lz::kwaj::Header header;
        header.method = Method::LzHuffman;
        if (random.next() % 2) {
            header.expandedLength = random.next() % 600;
        }
        const Expanded expected = referenceExpandKwaj(data.data(), data.size(), header);
        for (const auto& [perRead, chunk] :
             {std::pair<std::size_t, std::size_t>{SIZE_MAX, 1 << 16}, {3, 5}}) {
            MemorySource source(data.data(), data.size(), perRead);
            const Expanded got = kwajDecoderExpand(header, source, chunk);
            ASSERT_EQ(got.cause, expected.cause) << lz::describe(got.cause);
            ASSERT_TRUE(got.bytes == expected.bytes);
            ASSERT_EQ(got.padding, expected.padding);
        }
    }
}

}  // namespace
