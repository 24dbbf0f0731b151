// KWAJ files expanded through the real window: a file of each method made by
// our encoder comes out byte for byte, a damaged one of each method gives
// the failure box and keeps what was good, and a file that only starts like
// one is an ordinary file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/farvelo.h"
#include "tests/support/expand_fixture.h"
#include "tests/support/files.h"
#include "tests/support/window_fixture.h"
#include "tools/kwaj_encoder.h"
#include "tools/szdd_sample.h"
#include "transfer/expand.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;
using kwaj_encoder::Method;

// The job leaves exactly one of these texts in Label3: Done after a full expansion, Started when
// it fails on the way. That is how the tests below tell the two endings apart without looking at
// the boxes.
const QString Started = QStringLiteral("Fase di Decompressione del file...");
const QString Done = QStringLiteral("Fine Decompressione del file");
const QString NotCompressedText =
    QStringLiteral("Il file scelto non è compresso dal Compressore della Microsoft");
const QString FailedText = QStringLiteral("Errore di Decompressione!, Riprova di nuovo...");

// ASSERT_TRUE needs a function that returns void and leaves only this helper, so a failed write is
// recorded but the calling test still runs on.
void writeFile(const fs::path& path, const Bytes& bytes) {
    ASSERT_TRUE(testsupport::writeFile(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
        << path;
}

// Converts to the encoder's byte type, so the result compares directly with the original data.
Bytes readFile(const fs::path& path) {
    const std::string bytes = testsupport::readFile(path);
    return Bytes(bytes.begin(), bytes.end());
}

using testsupport::expectedDrawing;

// googletest builds a new fixture object for each test, so each one gets its own scratch folder
// and may reuse names such as DATA.BIN.
class ExpandKwajTest : public testsupport::ExpandWindowTest {
protected:
    testsupport::ScratchDir dir{"kwaj"};
};

struct MethodRow {
    const char* name;
    Method method;
    // Whether the header states the expanded length. It also decides if the test checks the
    // drawings of the bar.
    bool withLength;
};

class KwajThroughTheWindow : public ExpandKwajTest, public testing::WithParamInterface<MethodRow> {};

TEST_P(KwajThroughTheWindow, ExpandsByteForByte) {
    // Three whole blocks and a remainder, so the last step of the job handles a partial block.
    const Bytes original = szdd_encoder::mixedSample(3 * Modulo1::BlockSize + 4321, 21);
    kwaj_encoder::EncodeOptions options;
    options.method = GetParam().method;
    options.header.includeLength = GetParam().withLength;
    options.header.name = "DATA";
    options.header.extension = "BIN";
    const fs::path packed = dir / "DATA.BI_";
    writeFile(packed, kwaj_encoder::encode(original, options));
    const fs::path out = dir / "DATA.BIN";

    expand(packed.string(), out.string());

    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the bytes; only the message
    // appears.
    EXPECT_TRUE(readFile(out) == original) << "the expanded file differs from the original";
    EXPECT_EQ(w().Label3->text(), Done);
    // The streamed text is evaluated only when the check fails, and then there is at least one
    // box, so front() never runs on an empty list.
    EXPECT_TRUE(boxes.empty()) << boxes.front().text.toStdString();
    // Only these rows can be measured against the expanded size. The drawings for a header without
    // a length have their own test at the end.
    if (GetParam().withLength) {
        EXPECT_EQ(drawn, expectedDrawing(original.size(), original.size()));
    }
    // By the time expand() returns, the job must be over and the path field, hidden while a job
    // runs, back in view.
    EXPECT_FALSE(w().jobRunning());
    EXPECT_TRUE(w().Filepath->isVisible());
}

// Each method appears once with the length in the header; the last three rows repeat a method
// without it, so the end of the output must be found from the data alone.
const MethodRow methodRows[] = {
    {"Stored", Method::Stored, true},
    {"Xor", Method::Xor, true},
    {"Lzss", Method::Lzss, true},
    {"LzHuffman", Method::LzHuffman, true},
    {"MsZip", Method::MsZip, true},
    {"LzssWithoutLength", Method::Lzss, false},
    {"LzHuffmanWithoutLength", Method::LzHuffman, false},
    {"MsZipWithoutLength", Method::MsZip, false},
};

// The row's name becomes the end of the test's name, as in ExpandsByteForByte/Stored, so names
// must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(ExpandFile, KwajThroughTheWindow, testing::ValuesIn(methodRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Damaged files of each method: the failure box, the status line left as
// the job started, and the good bytes kept.
struct DamagedRow {
    const char* name;
    Method method;
    // Takes the encoded file by value and returns the damaged one, so a row may change its copy in
    // place.
    std::function<Bytes(Bytes file)> damage;
};

class KwajDamagedThroughTheWindow : public ExpandKwajTest, public testing::WithParamInterface<DamagedRow> {};

TEST_P(KwajDamagedThroughTheWindow, ShowsTheFailureAndKeepsTheGoodBytes) {
    const Bytes original = szdd_encoder::mixedSample(100000, 22);
    kwaj_encoder::EncodeOptions options;
    options.method = GetParam().method;
    const fs::path packed = dir / "DATA.BI_";
    writeFile(packed, GetParam().damage(kwaj_encoder::encode(original, options)));
    const fs::path out = dir / "DATA.BIN";

    expand(packed.string(), out.string());

    // ASSERT, not EXPECT, because the next line reads boxes[0].
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, FailedText);
    EXPECT_EQ(w().Label3->text(), Started);
    const Bytes kept = readFile(out);
    EXPECT_LE(kept.size(), original.size());
    // Whatever was written must match the start of the original. Zero bytes pass both checks,
    // since the rows do not say how far the output gets before the fault.
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), original.begin()))
        << "the output kept is not the data's start";
    EXPECT_FALSE(w().jobRunning());
    EXPECT_TRUE(w().Filepath->isVisible());
}

// Keeps the front, header included, and loses the end of the data. The division rounds down: 101
// bytes become 50.
Bytes cutInHalf(Bytes file) {
    file.resize(file.size() / 2);
    return file;
}

// The real data stays whole and 16 bytes follow it, so the output kept may be as long as the
// original; the size check allows that.
Bytes withTrailingBytes(Bytes file) {
    file.insert(file.end(), 16, 0x5A);
    return file;
}

const DamagedRow damagedRows[] = {
    {"StoredCut", Method::Stored, cutInHalf},
    {"XorTrailing", Method::Xor, withTrailingBytes},
    {"LzssCut", Method::Lzss, cutInHalf},
    {"LzHuffmanCut", Method::LzHuffman, cutInHalf},
    {"LzHuffmanBadTable", Method::LzHuffman,
     [](Bytes file) {
         // The first table's encoding, the high nibble of the first data
         // byte, becomes 5.
         lz::kwaj::Header header;
         // The data does not start at a fixed place, because the header has optional fields;
         // parseHeader finds the offset.
         lz::kwaj::parseHeader(file.data(), file.size(), header);
         // Masks with 0x0F to keep the low nibble and sets the high one: 0x23 becomes 0x03, then
         // 0x53.
         file[header.dataOffset] = std::uint8_t((file[header.dataOffset] & 0x0F) | 0x50);
         return file;
     }},
    {"MsZipCut", Method::MsZip, cutInHalf},
    {"MsZipBadSignature", Method::MsZip,
     [](Bytes file) {
         lz::kwaj::Header header;
         lz::kwaj::parseHeader(file.data(), file.size(), header);
         // Hits the start of the first block's signature, which follows the two bytes of the
         // block's size.
         file[header.dataOffset + 2] = 'X';
         return file;
     }},
    {"UnknownMethod", Method::Stored,
     [](Bytes file) {
         // Everything but the method number stays a valid stored file, so the failure can come
         // only from that number.
         file[lz::kwaj::MethodAt] = 9;
         return file;
     }},
};

INSTANTIATE_TEST_SUITE_P(ExpandFile, KwajDamagedThroughTheWindow, testing::ValuesIn(damagedRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExpandKwajTest, PartOfTheMagicIsAnOrdinaryFile) {
    const fs::path file = dir / "ALMOST.TX_";
    // Seven bytes of the magic, one short of the whole. Such a file must get the not-compressed
    // box rather than the failure box.
    writeFile(file, Bytes(lz::kwaj::Magic.begin(), lz::kwaj::Magic.begin() + 7));
    expand(file.string(), (dir / "ALMOST.TXT").string());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, NotCompressedText);
    // The source has to be recognised before the destination is created, or an empty file would be
    // left behind.
    EXPECT_FALSE(fs::exists(dir / "ALMOST.TXT"));
}

// Without a length in the header the bar measures the output against the
// compressed size, capped at 100.
TEST_F(ExpandKwajTest, PercentageWithoutALengthIsAgainstTheCompressedSize) {
    const Bytes original = szdd_encoder::mixedSample(6 * Modulo1::BlockSize + 100, 23);
    kwaj_encoder::EncodeOptions options;
    options.header.includeLength = false;
    const fs::path packed = dir / "DATA.BI_";
    writeFile(packed, kwaj_encoder::encode(original, options));
    expand(packed.string(), (dir / "DATA.BIN").string());
    EXPECT_TRUE(readFile(dir / "DATA.BIN") == original);
    // The second argument is the size that counts as 100. With a packed file of 50000 bytes, 25000
    // bytes of output draw 50, and from 50000 on the bar stays at 100.
    EXPECT_EQ(drawn, expectedDrawing(original.size(), fs::file_size(packed)));
}

}  // namespace
