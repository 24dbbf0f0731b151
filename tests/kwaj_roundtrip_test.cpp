// Round trips of KWAJ files: every method, with and without the expanded
// length in the header, comes back byte for byte through LZOpenFileA/LZRead
// in any read size, and equal to what libmspack expands from the same file.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lz/kwaj.h"
#include "tests/lz_support.h"
#include "tests/support/mspack_kwaj.h"
#include "tools/kwaj_encoder.h"
#include "tools/szdd_sample.h"

namespace {

using namespace lz_test;
using kwaj_encoder::EncodeOptions;
using kwaj_encoder::Method;

constexpr std::size_t MsZipBlock = 32 * 1024;
constexpr std::size_t LargestRead = std::size_t(1) << 20;  // the last read size of a round trip

// libmspack's expansion of `file`, or nothing when it reports an error.
std::optional<Bytes> mspackExpand(const std::filesystem::path& file, const std::filesystem::path& output) {
    if (!testsupport::mspackKwajExpand(file, output)) {
        return std::nullopt;
    }
    return readFile(output);
}

void expectRoundTrip(const Bytes& original, const EncodeOptions& options) {
    ScratchDir dir;
    const auto file = dir / "data.bi_";
    writeFile(file, kwaj_encoder::encode(original, options));

    const std::int32_t handle = lz::LZOpenFileA(file.c_str(), nullptr, lz::OF_READ);
    ASSERT_GT(handle, 0) << lz::describe(lz::lastCause());
    EXPECT_EQ(lz::LZInit(handle), -1) << "a KWAJ file must open as an expanding handle";
    EXPECT_EQ(lz::LZExpandedLength(handle),
              options.header.includeLength ? std::int64_t(original.size()) : std::int64_t(-1));
    lz::LZClose(handle);

    expectSameInEveryReadSize(file, original, LargestRead);

    const std::optional<Bytes> peer = mspackExpand(file, dir / "mspack.out");
    ASSERT_TRUE(peer.has_value()) << "libmspack failed on the file";
    EXPECT_TRUE(*peer == original) << "libmspack gives " << peer->size() << " bytes, not the original";
}

struct MethodRow {
    const char* name;
    Method method;
};

void PrintTo(const MethodRow& row, std::ostream* out) { *out << row.name; }

const MethodRow methods[] = {
    {"stored", Method::Stored},        {"xor", Method::Xor},      {"lzss", Method::Lzss},
    {"lz_huffman", Method::LzHuffman}, {"ms_zip", Method::MsZip},
};

const SizeRow sizes[] = {
    {"empty", 0},
    {"one_byte", 1},
    {"under_one_ms_zip_block", MsZipBlock - 1},
    {"one_ms_zip_block", MsZipBlock},
    {"over_one_ms_zip_block", MsZipBlock + 1},
    {"three_mib_mixed", 3 * 1024 * 1024 + 17},
};

Bytes sample(std::size_t size) { return szdd_encoder::mixedSample(size, std::uint32_t(size) + 11); }

class KwajRoundTrip : public testing::TestWithParam<std::tuple<MethodRow, SizeRow, bool>> {};

TEST_P(KwajRoundTrip, OurEncoder) {
    const auto& [method, size, withLength] = GetParam();
    EncodeOptions options;
    options.method = method.method;
    options.header.includeLength = withLength;
    expectRoundTrip(sample(size.size), options);
}

INSTANTIATE_TEST_SUITE_P(, KwajRoundTrip,
                         testing::Combine(testing::ValuesIn(methods), testing::ValuesIn(sizes),
                                          testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name +
                                    (std::get<2>(info.param) ? "_with_length" : "_without_length");
                         });

// Streams shaped to show one trait each: every code-length encoding of the
// method 3 tables, the fixed codes, matches into the initial spaces, and
// streams of literals only.
struct ShapeRow {
    const char* name;
    EncodeOptions options;
};

void PrintTo(const ShapeRow& row, std::ostream* out) { *out << row.name; }

EncodeOptions lzh(std::array<std::optional<unsigned>, lz::kwaj::TableCount> encodings,
                  bool withLength = true) {
    EncodeOptions options;
    options.method = Method::LzHuffman;
    options.lzh.encodings = encodings;
    options.header.includeLength = withLength;
    return options;
}

const ShapeRow shapes[] = {
    {"lzh_every_table_fixed", lzh({0u, 0u, 0u, 0u, 0u})},
    {"lzh_every_table_run_length_1", lzh({1u, 1u, 1u, 1u, 1u})},
    {"lzh_every_table_run_length_2", lzh({2u, 2u, 2u, 2u, 2u})},
    {"lzh_every_table_plain_lengths", lzh({3u, 3u, 3u, 3u, 3u})},
    {"lzh_mixed_encodings_without_length", lzh({1u, 2u, 3u, 0u, 1u}, false)},
    {"lzh_prefill",
     [] {
         EncodeOptions options = lzh({});
         options.lzh.usePrefill = true;
         return options;
     }()},
    {"lzh_literals_only",
     [] {
         EncodeOptions options = lzh({}, false);
         options.lzh.literalsOnly = true;
         return options;
     }()},
    {"lzh_short_matches",
     [] {
         EncodeOptions options = lzh({});
         options.lzh.maxMatch = 4;
         return options;
     }()},
    {"lzss_prefill_every_length",
     [] {
         EncodeOptions options;
         options.method = Method::Lzss;
         options.lzss.usePrefill = true;
         options.lzss.cycleLengths = true;
         return options;
     }()},
    {"lzss_literals_only_without_length",
     [] {
         EncodeOptions options;
         options.method = Method::Lzss;
         options.lzss.literalsOnly = true;
         options.header.includeLength = false;
         return options;
     }()},
    {"ms_zip_stored_blocks",
     [] {
         EncodeOptions options;
         options.method = Method::MsZip;
         options.deflateLevel = 0;
         return options;
     }()},
    {"ms_zip_best",
     [] {
         EncodeOptions options;
         options.method = Method::MsZip;
         options.deflateLevel = 9;
         options.header.includeLength = false;
         return options;
     }()},
    {"every_header_field",
     [] {
         EncodeOptions options;
         options.header.unknownPair = std::array<std::uint8_t, 2>{1, 2};
         options.header.unknownData = Bytes{3, 4, 5};
         options.header.name = "SETUP";
         options.header.extension = "EXE";
         options.header.text = Bytes{'h', 'i'};
         options.header.skip = 5;
         return options;
     }()},
};

class KwajShapes : public testing::TestWithParam<ShapeRow> {};

TEST_P(KwajShapes, OurEncoder) {
    expectRoundTrip(sample(200000), GetParam().options);
    // A short file too, where the tables and the last items dominate.
    expectRoundTrip(sample(300), GetParam().options);
}

INSTANTIATE_TEST_SUITE_P(, KwajShapes, testing::ValuesIn(shapes),
                         [](const auto& info) { return std::string(info.param.name); });

// Small files of every size end their last item at every bit position of the
// last byte; without a stated length none of them may lose or gain a byte.
// libmspack stops a method 3 stream early where its last items are made of
// very short codes (its reader meets the end of the input while it reads
// ahead, and it ends there): for those it may give a start of the data, never
// other bytes.
TEST(KwajEnds, EveryShortLengthWithoutAStatedLength) {
    int peerShort = 0;
    for (const Method method : {Method::Lzss, Method::LzHuffman, Method::MsZip}) {
        for (std::size_t size = 0; size < 200; ++size) {
            SCOPED_TRACE("method " + std::to_string(int(method)) + ", size " + std::to_string(size));
            EncodeOptions options;
            options.method = method;
            options.header.includeLength = false;
            const Bytes original = size % 2 ? Bytes(size, ' ') : sample(size);
            ScratchDir dir;
            const auto file = dir / "short.bi_";
            writeFile(file, kwaj_encoder::encode(original, options));
            const ReadOutcome outcome = readFileToEnd(file, JobBuffer);
            EXPECT_EQ(outcome.end, 0) << lz::describe(outcome.cause);
            EXPECT_TRUE(outcome.bytes == original);
            const std::optional<Bytes> peer = mspackExpand(file, dir / "mspack.out");
            ASSERT_TRUE(peer.has_value());
            if (method == Method::LzHuffman && *peer != original) {
                ++peerShort;
                ASSERT_LT(peer->size(), original.size());
                EXPECT_TRUE(std::equal(peer->begin(), peer->end(), original.begin()));
            } else {
                EXPECT_TRUE(*peer == original);
            }
        }
    }
    RecordProperty("libmspack_short_method_3_streams", peerShort);
}

// The tool writes what the library does, header options included.
TEST(KwajEncodeTool, WritesTheFileItsOptionsAskFor) {
    const std::filesystem::path tool = std::filesystem::path(FARVELO_BUILD_DIR) / "tools" / "kwaj_encode";
    ASSERT_TRUE(std::filesystem::exists(tool)) << tool;
    ScratchDir dir;
    const Bytes original = sample(50000);
    writeFile(dir / "input.txt", original);
    for (const std::string method : {"0", "1", "2", "3", "4"}) {
        SCOPED_TRACE("method " + method);
        const auto output = dir / ("output" + method + ".tx_");
        const std::string command = quoted(tool.string()) + " --method " + method +
                                    " --no-length --name INPUT --extension TXT --tables 1,2,3,0,- " +
                                    quoted((dir / "input.txt").string()) + " " + quoted(output.string());
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const Bytes file = readFile(output);
        lz::kwaj::Header header;
        ASSERT_EQ(lz::kwaj::parseHeader(file.data(), file.size(), header), lz::Cause::None);
        EXPECT_EQ(int(header.method), std::stoi(method));
        EXPECT_FALSE(header.expandedLength.has_value());
        EXPECT_EQ(header.name, "INPUT");
        EXPECT_EQ(header.extension, "TXT");
        expectSameInEveryReadSize(output, original, LargestRead);
    }
    EXPECT_NE(std::system((quoted(tool.string()) + " --method 5 x 2>/dev/null").c_str()), 0);
    EXPECT_NE(std::system((quoted(tool.string()) + " --tables 1,2 x 2>/dev/null").c_str()), 0);
}

}  // namespace
