// Round trips: data compressed by our encoder or by Debian's mscompress comes
// back byte for byte through LZOpenFileA/LZRead, in any read size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/lz_support.h"
#include "tools/szdd_encoder.h"
#include "tools/szdd_sample.h"

namespace {

using namespace lz_test;
using szdd_encoder::EncodeOptions;
using szdd_encoder::Variant;

const SizeRow sizes[] = {
    {"empty", 0},
    {"one_byte", 1},
    {"one_under_job_buffer", JobBuffer - 1},
    {"job_buffer", JobBuffer},
    {"one_over_job_buffer", JobBuffer + 1},
    {"two_job_buffers", 2 * JobBuffer},
    {"three_mib_mixed", 3 * 1024 * 1024 + 17},
};

struct EncoderRow {
    const char* name;
    EncodeOptions options;
};

void PrintTo(const EncoderRow& row, std::ostream* out) { *out << row.name; }

const EncoderRow encoders[] = {
    {"greedy", {}},
    {"qbasic_header", {.variant = Variant::QBasic}},
    {"prefill_and_every_length", {.cycleLengths = true, .usePrefill = true}},
    {"qbasic_prefill", {.variant = Variant::QBasic, .usePrefill = true}},
    {"matches_up_to_16", {.maxMatch = 16}},
    {"literals_only", {.literalsOnly = true}},
};

Bytes sample(std::size_t size) { return szdd_encoder::mixedSample(size, std::uint32_t(size) + 7); }

class LzRoundTrip : public testing::TestWithParam<std::tuple<EncoderRow, SizeRow>> {};

TEST_P(LzRoundTrip, OurEncoder) {
    const auto& [encoder, size] = GetParam();
    ScratchDir dir;
    const Bytes original = sample(size.size);
    const auto file = dir / "data.bi_";
    writeFile(file, szdd_encoder::encode(original, encoder.options));

    const std::int32_t handle = lz::LZOpenFileA(file.c_str(), nullptr, lz::OF_READ);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(lz::LZExpandedLength(handle), std::int64_t(original.size()));
    lz::LZClose(handle);
    expectSameInEveryReadSize(file, original, original.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(, LzRoundTrip,
                         testing::Combine(testing::ValuesIn(encoders), testing::ValuesIn(sizes)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// Debian's mscompress writes wrong data for inputs under 16 bytes (a lone
// input byte comes out as 0x00, an empty input gets a stray literal), so its
// rows start at 16 bytes; the reader's handling of such streams is covered by
// the damaged-file table.
constexpr std::size_t MscompressShortest = 16;

std::vector<SizeRow> mscompressSizes() {
    std::vector<SizeRow> rows{{"sixteen_bytes", MscompressShortest}};
    for (const SizeRow& row : sizes) {
        if (row.size > MscompressShortest) {
            rows.push_back(row);
        }
    }
    return rows;
}

class LzMscompressRoundTrip : public testing::TestWithParam<SizeRow> {};

TEST_P(LzMscompressRoundTrip, DebianCompressor) {
    const std::filesystem::path mscompress = findProgram("mscompress");
    if (mscompress.empty()) {
        GTEST_SKIP() << "mscompress is not installed (Debian package mscompress)";
    }
    ScratchDir dir;
    const Bytes original = sample(GetParam().size);
    const auto input = dir / "data.bin";
    writeFile(input, original);
    std::string command = quoted(mscompress.string());
    command.append(" ").append(quoted(input.string())).append(" >/dev/null 2>&1");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    expectSameInEveryReadSize(dir / "data.bin_", original, original.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(, LzMscompressRoundTrip, testing::ValuesIn(mscompressSizes()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
