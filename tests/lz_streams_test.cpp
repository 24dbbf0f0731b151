// Streams made item by item: the oddities of the format that real files hit,
// damaged files and their exact outcome, and sources that fail or trickle.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "lz/szdd.h"
#include "tests/lz_oracle.h"
#include "tests/lz_support.h"
#include "tools/szdd_encoder.h"
#include "tools/szdd_sample.h"

namespace {

using namespace lz_test;
using lz::Cause;
using lz::szdd::WindowSize;
using szdd_encoder::StreamWriter;
using szdd_encoder::Variant;

// Where the first expanded byte goes, written out here rather than taken from
// the reader, so that a wrong start position in the reader shows.
constexpr unsigned StandardStart = 4096 - 16;
constexpr unsigned QBasicStart = 4096 - 18;

Bytes spaces(std::size_t count) { return Bytes(count, ' '); }

Bytes alphabet(std::size_t count) {
    Bytes out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(std::uint8_t('a' + i % 26));
    }
    return out;
}

void literals(StreamWriter& writer, const Bytes& bytes) {
    for (const std::uint8_t byte : bytes) {
        writer.literal(byte);
    }
}

// ---------------------------------------------------------------------------
// Hand-made streams that expand cleanly.

struct StreamRow {
    const char* name;
    std::function<Bytes()> stream;
    std::function<Bytes()> expanded;
};

void PrintTo(const StreamRow& row, std::ostream* out) { *out << row.name; }

const StreamRow goodStreams[] = {
    {"prefill_read_before_any_write",
     [] {
         StreamWriter w;
         w.match(0, 18);
         return w.finish();
     },
     [] { return spaces(18); }},
    {"prefill_then_data_in_one_match",
     [] {
         StreamWriter w;
         literals(w, bytesOf("xyz"));
         w.match(StandardStart - 2, 5);
         return w.finish();
     },
     [] { return bytesOf("xyz  xyz"); }},
    {"position_equal_to_write_position_at_start",
     [] {
         StreamWriter w;
         literals(w, bytesOf("ab"));
         w.match(w.writePosition(), 4);
         return w.finish();
     },
     [] { return bytesOf("ab    "); }},
    {"position_equal_to_write_position_after_full_window",
     [] {
         StreamWriter w;
         literals(w, alphabet(WindowSize));
         w.match(w.writePosition(), 10);
         return w.finish();
     },
     [] { return concat(alphabet(WindowSize), alphabet(10)); }},
    {"lengths_16_17_18",
     [] {
         StreamWriter w;
         literals(w, alphabet(18));
         w.matchBack(18, 16);
         w.matchBack(34, 17);
         w.matchBack(51, 18);
         return w.finish();
     },
     [] {
         const Bytes a = alphabet(18);
         Bytes out = a;
         out.insert(out.end(), a.begin(), a.begin() + 16);
         out.insert(out.end(), a.begin(), a.begin() + 17);
         out.insert(out.end(), a.begin(), a.begin() + 18);
         return out;
     }},
    {"overlap_distance_1_is_a_run",
     [] {
         StreamWriter w;
         w.literal('q');
         w.matchBack(1, 18);
         return w.finish();
     },
     [] { return Bytes(19, 'q'); }},
    {"overlap_distance_2_repeats_a_pair",
     [] {
         StreamWriter w;
         literals(w, bytesOf("ab"));
         w.matchBack(2, 17);
         return w.finish();
     },
     [] { return bytesOf("abababababababababa"); }},
    {"overlap_distance_17_with_length_18",
     [] {
         StreamWriter w;
         literals(w, alphabet(17));
         w.matchBack(17, 18);
         return w.finish();
     },
     [] { return concat(concat(alphabet(17), alphabet(17)), bytesOf("a")); }},
    {"match_source_wraps_the_window_end",
     [] {
         StreamWriter w;
         literals(w, alphabet(20));  // 4080..4095, then 0..3
         w.matchBack(20, 18);        // from 4080: crosses 4095 -> 0
         return w.finish();
     },
     [] { return concat(alphabet(20), alphabet(18)); }},
    {"match_destination_wraps_the_window_end",
     [] {
         StreamWriter w;
         literals(w, alphabet(10));  // 4080..4089
         w.matchBack(10, 18);        // writes 4090..4095, then 0..11
         return w.finish();
     },
     [] { return concat(alphabet(10), concat(alphabet(10), alphabet(8))); }},
    {"qbasic_starts_two_bytes_earlier",
     [] {
         StreamWriter w(Variant::QBasic);
         literals(w, bytesOf("ab"));
         w.match(QBasicStart, 4);
         return w.finish();
     },
     [] { return bytesOf("ababab"); }},
    {"standard_at_the_qbasic_start_reads_prefill",
     [] {
         StreamWriter w(Variant::Standard);
         literals(w, bytesOf("ab"));
         w.match(QBasicStart, 4);
         return w.finish();
     },
     [] { return bytesOf("ab  ab"); }},
    {"last_flag_byte_with_unused_zero_bits",
     [] {
         StreamWriter w;
         literals(w, bytesOf("abc"));
         return w.finish();
     },
     [] { return bytesOf("abc"); }},
    {"lone_flag_byte_after_a_full_group",
     [] {
         StreamWriter w;
         literals(w, bytesOf("abcdefgh"));
         w.flagByteOnly();
         return w.finish();
     },
     [] { return bytesOf("abcdefgh"); }},
    {"empty_header_only", [] { return StreamWriter().finish(); }, [] { return Bytes(); }},
    {"empty_with_a_lone_flag_byte",
     [] {
         StreamWriter w;
         w.flagByteOnly();
         return w.finish();
     },
     [] { return Bytes(); }},
    {"name_character_stored",
     [] {
         StreamWriter w(Variant::Standard, 'T');
         literals(w, bytesOf("text"));
         return w.finish();
     },
     [] { return bytesOf("text"); }},
    {"long_stream_across_stage_and_input_refills",
     [] {
         // Well over the decoder's 64 KiB stages, with far and near matches.
         StreamWriter w;
         const Bytes head = alphabet(WindowSize);
         literals(w, head);
         for (int i = 0; i < 20000; ++i) {
             w.match(w.writePosition(), 3 + i % 16);
             w.literal(std::uint8_t(i));
             w.matchBack(1 + i % 17, 18);
         }
         return w.finish();
     },
     [] {
         Bytes out = alphabet(WindowSize);
         for (int i = 0; i < 20000; ++i) {
             const std::size_t length = 3 + i % 16;
             for (std::size_t k = 0; k < length; ++k) {
                 out.push_back(out[out.size() - WindowSize]);
             }
             out.push_back(std::uint8_t(i));
             const std::size_t distance = 1 + i % 17;
             for (std::size_t k = 0; k < 18; ++k) {
                 out.push_back(out[out.size() - distance]);
             }
         }
         return out;
     }},
};

class LzHandMade : public testing::TestWithParam<StreamRow> {};

TEST_P(LzHandMade, ExpandsInEveryReadSize) {
    ScratchDir dir;
    const auto file = dir / "stream._";
    writeFile(file, GetParam().stream());
    const Bytes expected = GetParam().expanded();
    for (const std::size_t chunk :
         {std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(8048), std::size_t(1) << 20}) {
        SCOPED_TRACE("read size " + std::to_string(chunk));
        const ReadOutcome outcome = readFileToEnd(file, chunk);
        EXPECT_EQ(outcome.end, 0) << lz::describe(outcome.cause);
        EXPECT_TRUE(outcome.stayedAtEnd);
        EXPECT_TRUE(outcome.bytes == expected)
            << "got " << outcome.bytes.size() << " bytes, expected " << expected.size();
    }
}

INSTANTIATE_TEST_SUITE_P(, LzHandMade, testing::ValuesIn(goodStreams),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Damaged files and files that are not compressed.

Bytes standardMagic() { return Bytes(lz::szdd::StandardMagic.begin(), lz::szdd::StandardMagic.end()); }

Bytes qbasicMagic() { return Bytes(lz::szdd::QBasicMagic.begin(), lz::szdd::QBasicMagic.end()); }

Bytes cut(Bytes bytes, std::size_t drop) {
    bytes.resize(bytes.size() - drop);
    return bytes;
}

// "abcdefgh" as one full group, then "ab" + a match of 4 (the pair is the
// last two bytes of the file).
Bytes groupThenMatch(std::uint32_t declared) {
    StreamWriter w;
    literals(w, bytesOf("abcdefgh"));
    literals(w, bytesOf("ab"));
    w.matchBack(2, 4);
    w.declareLength(declared);
    return w.finish();
}

enum class Opens { Expanding, Plain, Fails };

struct DamagedRow {
    const char* name;
    std::function<Bytes()> file;
    Opens opens;
    Bytes good;   // bytes delivered before the end or the fault
    Cause cause;  // Cause::None: the data ends cleanly
};

void PrintTo(const DamagedRow& row, std::ostream* out) { *out << row.name; }

const DamagedRow damaged[] = {
    {"magic_then_cut_inside_header",
     [] {
         return concat(standardMagic(), Bytes{'A', 0, 5});
     },
     Opens::Fails,
     {},
     Cause::TruncatedHeader},
    {"magic_alone", [] { return standardMagic(); }, Opens::Fails, {}, Cause::TruncatedHeader},
    {"qbasic_magic_then_cut_inside_header",
     [] {
         return concat(qbasicMagic(), Bytes{5, 0});
     },
     Opens::Fails,
     {},
     Cause::TruncatedHeader},
    {"unknown_mode",
     [] {
         Bytes file = groupThenMatch(14);
         file[8] = 'B';
         return file;
     },
     Opens::Fails,
     {},
     Cause::UnknownMode},
    {"part_of_a_magic_is_an_ordinary_file", [] { return cut(standardMagic(), 3); }, Opens::Plain,
     cut(standardMagic(), 3), Cause::None},
    {"wrong_magic_is_an_ordinary_file",
     [] {
         Bytes file = groupThenMatch(14);
         file[3] = 'E';
         return file;
     },
     Opens::Plain,
     [] {
         Bytes file = groupThenMatch(14);
         file[3] = 'E';
         return file;
     }(),
     Cause::None},
    {"plain_text_file", [] { return bytesOf("just some text\n"); }, Opens::Plain, bytesOf("just some text\n"),
     Cause::None},
    {"empty_file", [] { return Bytes(); }, Opens::Plain, {}, Cause::None},
    {"cut_after_a_flag_byte",
     [] {
         StreamWriter w;
         literals(w, bytesOf("abcdefgh"));
         w.flagByteOnly();
         w.declareLength(9);
         return w.finish();
     },
     Opens::Expanding, bytesOf("abcdefgh"), Cause::TruncatedData},
    {"cut_after_half_a_match_pair", [] { return cut(groupThenMatch(14), 1); }, Opens::Expanding,
     bytesOf("abcdefghab"), Cause::TruncatedData},
    {"cut_before_a_match_pair", [] { return cut(groupThenMatch(14), 2); }, Opens::Expanding,
     bytesOf("abcdefghab"), Cause::TruncatedData},
    {"declared_longer_than_the_data", [] { return groupThenMatch(15); }, Opens::Expanding,
     bytesOf("abcdefghababab"), Cause::TruncatedData},
    {"header_only_but_length_5",
     [] {
         return concat(standardMagic(), Bytes{'A', 0, 5, 0, 0, 0});
     },
     Opens::Expanding,
     {},
     Cause::TruncatedData},
    {"literal_after_the_declared_length",
     [] {
         StreamWriter w;
         literals(w, bytesOf("abcde"));
         w.declareLength(4);
         return w.finish();
     },
     Opens::Expanding, bytesOf("abcd"), Cause::TrailingData},
    {"match_running_past_the_declared_length",
     [] {
         StreamWriter w;
         literals(w, bytesOf("ab"));
         w.matchBack(2, 10);
         w.declareLength(5);
         return w.finish();
     },
     Opens::Expanding, bytesOf("ababa"), Cause::TrailingData},
    {"last_match_one_byte_past_the_declared_length",
     [] {
         StreamWriter w;
         literals(w, bytesOf("ab"));
         w.matchBack(2, 3);
         w.declareLength(4);
         return w.finish();
     },
     Opens::Expanding, bytesOf("abab"), Cause::TrailingData},
    {"match_after_the_declared_length", [] { return groupThenMatch(10); }, Opens::Expanding,
     bytesOf("abcdefghab"), Cause::TrailingData},
    {"half_a_pair_after_the_declared_length",
     [] {
         StreamWriter w;
         literals(w, bytesOf("abc"));
         Bytes file = w.finish();
         file.push_back(0x01);  // not padding
         return file;
     },
     Opens::Expanding, bytesOf("abc"), Cause::TrailingData},
    {"flag_and_literal_after_a_full_group",
     [] {
         StreamWriter w;
         literals(w, bytesOf("abcdefgh"));
         w.literal('i');
         w.declareLength(8);
         return w.finish();
     },
     Opens::Expanding, bytesOf("abcdefgh"), Cause::TrailingData},
    {"zero_length_with_a_literal",
     [] {
         StreamWriter w;
         w.literal('x');
         w.declareLength(0);
         return w.finish();
     },
     Opens::Expanding,
     {},
     Cause::TrailingData},
    {"qbasic_with_trailing_literal",
     [] {
         StreamWriter w(Variant::QBasic);
         literals(w, bytesOf("xy"));
         w.declareLength(1);
         return w.finish();
     },
     Opens::Expanding, bytesOf("x"), Cause::TrailingData},
};

class LzDamaged : public testing::TestWithParam<DamagedRow> {};

TEST_P(LzDamaged, GoodBytesThenTheOutcome) {
    const DamagedRow& row = GetParam();
    ScratchDir dir;
    const auto file = dir / "damaged._";
    writeFile(file, row.file());

    const std::int32_t handle = lz::LZOpenFileA(file.c_str(), nullptr, lz::OF_READ);
    if (row.opens == Opens::Fails) {
        EXPECT_LT(handle, 0);
        EXPECT_EQ(lz::lastCause(), row.cause) << lz::describe(lz::lastCause());
        return;
    }
    ASSERT_GT(handle, 0) << lz::describe(lz::lastCause());
    EXPECT_EQ(lz::LZExpandedLength(handle) >= 0, row.opens == Opens::Expanding);
    lz::LZClose(handle);

    for (const std::size_t chunk : {std::size_t(1), std::size_t(3), std::size_t(8048)}) {
        SCOPED_TRACE("read size " + std::to_string(chunk));
        const ReadOutcome outcome = readFileToEnd(file, chunk);
        EXPECT_TRUE(outcome.bytes == row.good) << "got " << outcome.bytes.size() << " good bytes";
        EXPECT_EQ(outcome.cause, row.cause) << lz::describe(outcome.cause);
        if (row.cause == Cause::None) {
            EXPECT_EQ(outcome.end, 0);
        } else {
            EXPECT_EQ(outcome.end, lz::ErrorRead);
        }
        EXPECT_TRUE(outcome.stayedAtEnd);
    }
}

INSTANTIATE_TEST_SUITE_P(, LzDamaged, testing::ValuesIn(damaged),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LzDamagedFiles, FaultInTheMiddleOfALargeFileComesAfterEveryGoodByte) {
    ScratchDir dir;
    const Bytes original = szdd_encoder::mixedSample(300000, 3);
    const Bytes whole = szdd_encoder::encode(original);
    for (const std::size_t keep : {whole.size() - 1, whole.size() / 2, std::size_t(70000)}) {
        SCOPED_TRACE("compressed bytes kept: " + std::to_string(keep));
        const auto file = dir / "cut._";
        writeFile(file, Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(keep)));
        const ReadOutcome outcome = readFileToEnd(file, 8048);
        EXPECT_EQ(outcome.cause, Cause::TruncatedData);
        ASSERT_LE(outcome.bytes.size(), original.size());
        EXPECT_TRUE(std::equal(outcome.bytes.begin(), outcome.bytes.end(), original.begin()));
        // Every item gives at least one byte per compressed byte, and flag
        // bytes are one in nine at most: nothing decoded may be held back.
        EXPECT_GE(outcome.bytes.size(), (keep - lz::szdd::StandardHeaderSize) * 8 / 9 - 2);
        const ReadOutcome ref = readFileToEnd(file, 1);
        EXPECT_TRUE(ref.bytes == outcome.bytes) << "the good bytes depend on the read size";
    }
}

// ---------------------------------------------------------------------------
// Padding after the end: once the stated length is reached, 0x00 and 0x1A
// bytes to the end of the file leave it whole; any other byte there is data
// past the end.

struct PaddedStream {
    const char* name;
    std::function<StreamWriter()> writer;  // the stream up to its end
};

void PrintTo(const PaddedStream& row, std::ostream* out) { *out << row.name; }

const PaddedStream paddedStreams[] = {
    // The flag byte has items left: the end is right after the last item.
    {"ends_inside_a_flag_byte",
     [] {
         StreamWriter w;
         literals(w, bytesOf("abc"));
         return w;
     }},
    // A flag byte that governs nothing is the stream's own, whatever
    // follows it.
    {"ends_with_a_lone_flag_byte",
     [] {
         StreamWriter w;
         literals(w, bytesOf("abcdefgh"));
         w.flagByteOnly();
         return w;
     }},
    // Long enough for the whole-group path, ending on a match.
    {"long_stream_ends_on_a_match",
     [] {
         StreamWriter w;
         literals(w, alphabet(5000));
         w.matchBack(26, 18);
         return w;
     }},
    {"qbasic_ends_inside_a_flag_byte",
     [] {
         StreamWriter w(Variant::QBasic);
         literals(w, alphabet(30));
         return w;
     }},
};

class LzPadding : public testing::TestWithParam<std::tuple<PaddedStream, AfterEndRow>> {};

TEST_P(LzPadding, WholeWithPaddingOnly) {
    const auto& [stream, after] = GetParam();
    StreamWriter writer = stream.writer();
    const Bytes expanded = [&] {
        Bytes whole = writer.finish();
        lz::szdd::Header header;
        EXPECT_EQ(lz::szdd::parseHeader(whole.data(), whole.size(), header), Cause::None);
        return referenceExpand(whole.data() + header.dataOffset, whole.size() - header.dataOffset,
                               header.variant, header.expandedLength)
            .bytes;
    }();
    Bytes file = stream.writer().finish();
    const Bytes added = after.bytes(file.size());
    file = concat(file, added);
    ScratchDir dir;
    const auto path = dir / "padded._";
    writeFile(path, file);
    expectPaddedReads(path, expanded, after, added.size(),
                      {std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(8048), std::size_t(1) << 20});
}

INSTANTIATE_TEST_SUITE_P(, LzPadding,
                         testing::Combine(testing::ValuesIn(paddedStreams), testing::ValuesIn(afterEndRows)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "__" +
                                    std::get<1>(info.param).name;
                         });

// With the flag byte used up at the length, the next byte is the stream's
// (a flag byte that governs nothing) whatever its value, and the padding is
// what follows it; without a stated length there is no end before the
// input's, so what follows is items.
TEST(LzPaddingEnds, AfterAUsedUpFlagByteTheNextByteIsTheStreams) {
    StreamWriter w;
    literals(w, bytesOf("abcdefgh"));
    ScratchDir dir;
    const auto path = dir / "padded._";
    writeFile(path, concat(w.finish(), Bytes(7, 0x1A)));
    const ReadOutcome outcome = readFileToEnd(path, 8048);
    EXPECT_EQ(outcome.end, 0) << lz::describe(outcome.cause);
    EXPECT_TRUE(outcome.bytes == bytesOf("abcdefgh"));
    EXPECT_EQ(outcome.padding, 6);
}

TEST(LzPaddingEnds, NothingIsPaddingBeforeTheEndOrOnAPlainFile) {
    ScratchDir dir;
    const auto plain = dir / "plain.txt";
    writeFile(plain, Bytes{'a', 0x1A, 0x1A});
    ReadOutcome outcome = readFileToEnd(plain, 8048);
    EXPECT_EQ(outcome.end, 0);
    EXPECT_EQ(outcome.bytes.size(), 3u);
    EXPECT_EQ(outcome.padding, 0);

    StreamWriter w;
    literals(w, bytesOf("abc"));
    const auto padded = dir / "padded._";
    writeFile(padded, concat(w.finish(), Bytes(7, 0x00)));
    const std::int32_t handle = lz::LZOpenFileA(padded.c_str(), nullptr, lz::OF_READ);
    ASSERT_GT(handle, 0);
    char byte = 0;
    EXPECT_EQ(lz::LZRead(handle, &byte, 1), 1);
    EXPECT_EQ(lz::LZPaddingAfterEnd(handle), 0) << "counted before the end";
    lz::LZClose(handle);
    EXPECT_EQ(lz::LZPaddingAfterEnd(handle), -1) << "a closed handle";
}

// ---------------------------------------------------------------------------
// The decoder over sources that trickle or fail.

Expanded expand(const Bytes& file, lz::szdd::Source& source, std::size_t chunk) {
    lz::szdd::Header header;
    EXPECT_EQ(lz::szdd::parseHeader(file.data(), file.size(), header), Cause::None);
    return decoderExpand(header.variant, header.expandedLength, source, chunk);
}

Bytes dataOf(const Bytes& file) { return Bytes(file.begin() + lz::szdd::StandardHeaderSize, file.end()); }

TEST(LzSource, ByteAtATimeSourceGivesTheSameBytes) {
    const Bytes original = szdd_encoder::mixedSample(200000, 5);
    const Bytes file = szdd_encoder::encode(original);
    const Bytes data = dataOf(file);
    MemorySource trickle(data.data(), data.size(), 1);
    const Expanded out = expand(file, trickle, 8048);
    EXPECT_EQ(out.cause, Cause::None) << lz::describe(out.cause);
    EXPECT_TRUE(out.bytes == original);
}

TEST(LzSource, ReadErrorComesAfterTheGoodBytesAndIsNotTruncation) {
    const Bytes original = szdd_encoder::mixedSample(400000, 6);
    const Bytes file = szdd_encoder::encode(original);
    const Bytes data = dataOf(file);
    MemorySource failing(data.data(), data.size(), 1000, 3);
    const Expanded out = expand(file, failing, 8048);
    EXPECT_EQ(out.cause, Cause::ReadFailed);
    // The 3000 bytes read before the error, all decoded and delivered (see
    // the bound in FaultInTheMiddleOfALargeFileComesAfterEveryGoodByte).
    EXPECT_GE(out.bytes.size(), 3000u * 8 / 9 - 2);
    ASSERT_LE(out.bytes.size(), original.size());
    EXPECT_TRUE(std::equal(out.bytes.begin(), out.bytes.end(), original.begin()));
}

TEST(LzSource, ReadErrorWhileLookingForTrailingData) {
    const Bytes original = szdd_encoder::mixedSample(5000, 8);
    const Bytes file = szdd_encoder::encode(original);
    const Bytes data = dataOf(file);
    // The whole stream in the first read, then an error instead of the end.
    MemorySource failing(data.data(), data.size(), data.size(), 1);
    const Expanded out = expand(file, failing, 8048);
    EXPECT_TRUE(out.bytes == original);
    EXPECT_EQ(out.cause, Cause::ReadFailed);
}

TEST(LzSource, FastAndCarefulPathsAgreeOnEveryCut) {
    // Cutting the stream at every length near the end exercises the switch
    // between whole groups and single items, in both read sizes.
    StreamWriter w;
    literals(w, alphabet(40));
    for (int i = 0; i < 60; ++i) {
        w.matchBack(1 + (i * 7) % 40, 3 + i % 16);
        if (i % 3 == 0) {
            w.literal(std::uint8_t('A' + i % 26));
        }
    }
    const Bytes file = w.finish();
    const Bytes data = dataOf(file);
    MemorySource full(data.data(), data.size());
    const Expanded whole = expand(file, full, 1 << 16);
    ASSERT_EQ(whole.cause, Cause::None);
    for (std::size_t keep = 0; keep < data.size(); ++keep) {
        SCOPED_TRACE("data bytes kept: " + std::to_string(keep));
        for (const std::size_t chunk : {std::size_t(1), std::size_t(1) << 16}) {
            MemorySource source(data.data(), keep);
            const Expanded part = expand(file, source, chunk);
            EXPECT_EQ(part.cause, Cause::TruncatedData);
            ASSERT_LT(part.bytes.size(), whole.bytes.size());
            EXPECT_TRUE(std::equal(part.bytes.begin(), part.bytes.end(), whole.bytes.begin()));
        }
    }
}

// Random streams (random flag bytes, positions and lengths, every kind of
// ending) expand the same through the reader, in odd read and refill sizes,
// as through the plain expander.
TEST(LzSource, AgreesWithThePlainExpanderOnRandomStreams) {
    szdd_encoder::Random random(12345);
    for (int round = 0; round < 3000; ++round) {
        const Bytes data = [&] {
            Bytes out(random.next() % (round < 2500 ? 300 : 40000));
            for (std::uint8_t& byte : out) {
                byte = std::uint8_t(random.next() >> 24);
            }
            return out;
        }();
        const auto variant = random.next() % 4 == 0 ? Variant::QBasic : Variant::Standard;
        // What all the whole items give; the stated length lands on it, a
        // little short of it, a little past it, or anywhere small.
        const auto all =
            std::uint32_t(referenceExpand(data.data(), data.size(), variant, UINT32_MAX).bytes.size());
        const std::uint32_t lengths[] = {all, all - std::min(all, random.next() % 20),
                                         all + 1 + random.next() % 20, random.next() % 64};
        const std::uint32_t length = lengths[random.next() % 4];
        SCOPED_TRACE("round " + std::to_string(round));

        const Expanded expected = referenceExpand(data.data(), data.size(), variant, length);
        for (const auto& [perRead, chunk] :
             {std::pair<std::size_t, std::size_t>{SIZE_MAX, 1 << 20}, {1, 7}, {17, 8048}, {5, 1}}) {
            MemorySource source(data.data(), data.size(), perRead);
            const Expanded got = decoderExpand(variant, length, source, chunk);
            ASSERT_EQ(got.cause, expected.cause) << lz::describe(got.cause) << " read size " << chunk;
            ASSERT_TRUE(got.bytes == expected.bytes) << "read size " << chunk;
            ASSERT_EQ(got.padding, expected.padding) << "read size " << chunk;
        }
    }
}

}  // namespace
