// KWAJ headers: every optional field alone and together, the limits of the
// name and extension, data offsets that skip bytes or fall inside the
// fields, unknown methods, and a header cut at every byte, through the
// parser and through LZOpenFileA.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "lz/kwaj.h"
#include "tests/lz_support.h"
#include "tools/kwaj_encoder.h"

namespace {

using namespace lz_test;
using kwaj_encoder::HeaderOptions;
using kwaj_encoder::Method;
using lz::Cause;

const Bytes Data = bytesOf("stored data");

// A stored file of Data with the header that `options` make.
Bytes storedFile(const HeaderOptions& options, Method method = Method::Stored) {
    return concat(kwaj_encoder::header(method, std::uint32_t(Data.size()), options), Data);
}

struct HeaderRow {
    const char* name;
    std::function<Bytes()> file;
    Cause cause;
    // For a header that parses: what it holds.
    std::optional<std::uint32_t> length = std::nullopt;
    std::string fileName = {};
    std::string extension = {};
    Bytes text = {};
    bool hasText = false;  // the header has the text field, which may be empty
};

void PrintTo(const HeaderRow& row, std::ostream* out) { *out << row.name; }

HeaderOptions noLength() {
    HeaderOptions options;
    options.includeLength = false;
    return options;
}

const HeaderRow headers[] = {
    {"no_fields", [] { return storedFile(noLength()); }, Cause::None},
    {"length_alone", [] { return storedFile({}); }, Cause::None, std::uint32_t(Data.size())},
    {"unknown_pair_alone",
     [] {
         HeaderOptions options = noLength();
         options.unknownPair = std::array<std::uint8_t, 2>{0xAB, 0xCD};
         return storedFile(options);
     },
     Cause::None},
    {"unknown_data_alone",
     [] {
         HeaderOptions options = noLength();
         options.unknownData = Bytes{1, 2, 3, 4};
         return storedFile(options);
     },
     Cause::None},
    {"empty_unknown_data",
     [] {
         HeaderOptions options = noLength();
         options.unknownData = Bytes{};
         return storedFile(options);
     },
     Cause::None},
    {"name_alone",
     [] {
         HeaderOptions options = noLength();
         options.name = "README";
         return storedFile(options);
     },
     Cause::None, std::nullopt, "README"},
    {"extension_alone",
     [] {
         HeaderOptions options = noLength();
         options.extension = "TXT";
         return storedFile(options);
     },
     Cause::None, std::nullopt, "", "TXT"},
    {"text_alone",
     [] {
         HeaderOptions options = noLength();
         options.text = Bytes{'a', 0, 'b'};
         return storedFile(options);
     },
     Cause::None, std::nullopt, "", "", Bytes{'a', 0, 'b'}, true},
    {"empty_text",
     [] {
         HeaderOptions options = noLength();
         options.text = Bytes{};
         return storedFile(options);
     },
     Cause::None, std::nullopt, "", "", Bytes{}, true},
    {"every_field",
     [] {
         HeaderOptions options;
         options.unknownPair = std::array<std::uint8_t, 2>{9, 9};
         options.unknownData = Bytes(300, 7);
         options.name = "SETUP";
         options.extension = "EX";
         options.text = bytesOf("Copyright");
         return storedFile(options);
     },
     Cause::None, std::uint32_t(Data.size()), "SETUP", "EX", bytesOf("Copyright"), true},
    {"name_of_8",
     [] {
         HeaderOptions options = noLength();
         options.name = "ABCDEFGH";
         options.extension = "XYZ";
         return storedFile(options);
     },
     Cause::None, std::nullopt, "ABCDEFGH", "XYZ"},
    {"empty_name",
     [] {
         HeaderOptions options = noLength();
         options.name = "";
         return storedFile(options);
     },
     Cause::None},
    {"name_of_9",
     [] {
         HeaderOptions options = noLength();
         options.name = "ABCDEFGHI";
         return storedFile(options);
     },
     Cause::BadHeader},
    {"extension_of_4",
     [] {
         HeaderOptions options = noLength();
         options.extension = "ABCD";
         return storedFile(options);
     },
     Cause::BadHeader},
    {"offset_skips_unknown_bytes",
     [] {
         HeaderOptions options;
         options.name = "A";
         options.skip = 40;
         return storedFile(options);
     },
     Cause::None, std::uint32_t(Data.size()), "A"},
    {"offset_skips_a_field_of_no_known_flag",
     [] {
         HeaderOptions options;
         options.extraFlags = 0x0040;
         options.skip = 6;
         return storedFile(options);
     },
     Cause::None, std::uint32_t(Data.size())},
    {"offset_inside_the_fixed_header",
     [] {
         HeaderOptions options = noLength();
         options.dataOffset = 12;
         return storedFile(options);
     },
     Cause::BadHeader},
    {"offset_inside_the_length",
     [] {
         HeaderOptions options;
         options.dataOffset = 16;
         return storedFile(options);
     },
     Cause::BadHeader},
    {"offset_inside_the_name",
     [] {
         HeaderOptions options = noLength();
         options.name = "LONGNAME";
         options.dataOffset = 18;
         return storedFile(options);
     },
     Cause::BadHeader},
    {"offset_inside_counted_data",
     [] {
         HeaderOptions options = noLength();
         options.unknownData = Bytes(20, 1);
         options.dataOffset = 30;
         return storedFile(options);
     },
     Cause::BadHeader},
    {"offset_past_the_end_of_the_file",
     [] {
         HeaderOptions options = noLength();
         options.dataOffset = 200;
         return storedFile(options);
     },
     Cause::TruncatedHeader},
    {"counted_data_past_the_end_of_the_file",
     [] {
         HeaderOptions options = noLength();
         options.unknownData = Bytes(20, 1);
         Bytes file = kwaj_encoder::header(Method::Stored, 0, options);
         file.resize(file.size() - 5);
         return file;
     },
     Cause::TruncatedHeader},
    {"method_5", [] { return storedFile({}, Method(5)); }, Cause::UnknownMethod},
    {"method_0x100", [] { return storedFile({}, Method(0x100)); }, Cause::UnknownMethod},
};

class KwajHeaders : public testing::TestWithParam<HeaderRow> {};

TEST_P(KwajHeaders, ParseAndOpen) {
    const HeaderRow& row = GetParam();
    const Bytes file = row.file();
    lz::kwaj::Header header;
    ASSERT_EQ(lz::kwaj::parseHeader(file.data(), file.size(), header), row.cause)
        << lz::describe(lz::kwaj::parseHeader(file.data(), file.size(), header));

    ScratchDir dir;
    const auto path = dir / "header.tx_";
    writeFile(path, file);
    const std::int32_t handle = lz::LZOpenFileA(path.c_str(), nullptr, lz::OF_READ);
    if (row.cause != Cause::None) {
        EXPECT_LT(handle, 0);
        EXPECT_EQ(lz::lastCause(), row.cause) << lz::describe(lz::lastCause());
        EXPECT_EQ(handle, row.cause == Cause::UnknownMethod ? lz::ErrorUnknownMode : lz::ErrorRead);
        return;
    }
    EXPECT_EQ(header.expandedLength, row.length);
    EXPECT_EQ(header.name, row.fileName);
    EXPECT_EQ(header.extension, row.extension);
    EXPECT_TRUE(header.text == row.text);

    ASSERT_GT(handle, 0) << lz::describe(lz::lastCause());
    lz::HeaderFacts facts;
    ASSERT_TRUE(lz::LZHeaderFacts(handle, facts));
    EXPECT_EQ(facts.hasText, row.hasText);
    EXPECT_EQ(facts.text, std::string(row.text.begin(), row.text.end())) << "the text as listed";
    EXPECT_EQ(lz::LZInit(handle), -1);
    EXPECT_EQ(lz::LZExpandedLength(handle), row.length ? std::int64_t(*row.length) : -1);
    const ReadOutcome outcome = readToEnd(handle, 8048);
    lz::LZClose(handle);
    EXPECT_EQ(outcome.end, 0) << lz::describe(outcome.cause);
    EXPECT_TRUE(outcome.bytes == Data) << "the data does not start at the stated offset";
}

INSTANTIATE_TEST_SUITE_P(, KwajHeaders, testing::ValuesIn(headers),
                         [](const auto& info) { return std::string(info.param.name); });

// Every prefix of a header with all its fields: shorter than the magic it is
// an ordinary file, from the magic up to the data offset a cut header.
TEST(KwajHeaderCut, AtEveryByte) {
    HeaderOptions options;
    options.unknownPair = std::array<std::uint8_t, 2>{1, 2};
    options.unknownData = Bytes{3, 4, 5};
    options.name = "NAME";
    options.extension = "EXT";
    options.text = bytesOf("text");
    options.skip = 3;
    const Bytes file = storedFile(options);
    lz::kwaj::Header whole;
    ASSERT_EQ(lz::kwaj::parseHeader(file.data(), file.size(), whole), Cause::None);

    ScratchDir dir;
    const auto path = dir / "cut.tx_";
    for (std::size_t keep = 0; keep < whole.dataOffset; ++keep) {
        SCOPED_TRACE("bytes kept: " + std::to_string(keep));
        const Bytes cut(file.begin(), file.begin() + std::ptrdiff_t(keep));
        lz::kwaj::Header header;
        const Cause expected = keep < lz::kwaj::MagicSize ? Cause::BadSignature : Cause::TruncatedHeader;
        EXPECT_EQ(lz::kwaj::parseHeader(cut.data(), cut.size(), header), expected);

        writeFile(path, cut);
        const ReadOutcome outcome = readFileToEnd(path, 8048);
        if (expected == Cause::BadSignature) {
            EXPECT_EQ(outcome.end, 0);
            EXPECT_TRUE(outcome.bytes == cut) << "a part of a magic reads as an ordinary file";
        } else {
            EXPECT_EQ(outcome.end, lz::ErrorRead);
            EXPECT_EQ(outcome.cause, Cause::TruncatedHeader) << lz::describe(outcome.cause);
        }
    }
}

// A header of the largest size the offset can state, read in one go.
TEST(KwajHeaderLarge, OffsetAtItsLimit) {
    HeaderOptions options;
    options.text = Bytes(40000, 'x');
    options.skip = lz::kwaj::MaxHeaderSize - lz::kwaj::FixedHeaderSize - 4 - 2 - 40000;
    const Bytes file = storedFile(options);
    lz::kwaj::Header header;
    ASSERT_EQ(lz::kwaj::parseHeader(file.data(), file.size(), header), Cause::None);
    EXPECT_EQ(header.dataOffset, lz::kwaj::MaxHeaderSize);
    ScratchDir dir;
    writeFile(dir / "large.tx_", file);
    const ReadOutcome outcome = readFileToEnd(dir / "large.tx_", 7);
    EXPECT_EQ(outcome.end, 0) << lz::describe(outcome.cause);
    EXPECT_TRUE(outcome.bytes == Data);
}

}  // namespace
