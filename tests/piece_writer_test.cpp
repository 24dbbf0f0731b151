// The expansion's writer behind its block loop (transfer/piece_writer.h):
// every byte handed over reaches the file in its order, whatever the sizes
// it comes in; a failed write is told and ends the writing; a wait for the
// writer that the caller gives up ends the job's writing without a hang.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "sys/faults.h"
#include "sys/landing.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/files.h"
#include "tests/support/injected_faults.h"
#include "transfer/piece_writer.h"

namespace fs = std::filesystem;
using transfer::PieceWriter;

namespace {

constexpr std::size_t Block = 8048;

// Hands `data` to `writer` in parts of `part` bytes; false once add() did.
bool handOver(PieceWriter& writer, const std::string& data, std::size_t part) {
    for (std::size_t at = 0; at < data.size(); at += part) {
        if (!writer.add(data.data() + at, std::min(part, data.size() - at))) {
            return false;
        }
    }
    return true;
}

std::int64_t lengthOf(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 ? status.st_size : -1;
}

struct SizeCase {
    const char* name;
    std::size_t size;
    std::size_t part;  // the bytes of each add()
};

class PieceWriterSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(PieceWriterSizes, WritesEveryByteInItsOrder) {
    const SizeCase& c = GetParam();
    const testsupport::ScratchDir scratch("piece-writer");
    const fs::path path = scratch / "out.bin";
    const std::string data = testsupport::randomBytes(c.size, 17);
    sys::Landing landing;
    ASSERT_EQ(landing.open(path.string(), 0644), 0);
    {
        PieceWriter writer(landing, [] { return true; });
        ASSERT_TRUE(handOver(writer, data, c.part));
        ASSERT_TRUE(writer.finish());
        EXPECT_EQ(writer.error(), 0);
    }
    ASSERT_EQ(landing.land(sys::Naming::New), 0);
    EXPECT_TRUE(testsupport::readFile(path) == data) << "the landed file differs from what was handed over";
}

const SizeCase sizeCases[] = {
    {"Nothing", 0, Block},
    {"UnderOnePiece", 5000, Block},
    {"OnePieceExactly", PieceWriter::PieceSize, Block},
    // More pieces than the writer holds, so that the caller waits for it.
    {"ManyPiecesInBlocks", 3 * 1024 * 1024 + 123, Block},
    {"ManyPiecesByteForByte", 5 * PieceWriter::PieceSize / 2, 1},
    {"PartsLargerThanAPiece", 2 * 1024 * 1024 + 5, PieceWriter::PieceSize + 1},
};

INSTANTIATE_TEST_SUITE_P(Table, PieceWriterSizes, testing::ValuesIn(sizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PieceWriter, ToldAFailedWriteAndWritesNothingAfterIt) {
    const testsupport::ScratchDir scratch("piece-writer");
    sys::Landing landing;
    ASSERT_EQ(landing.open((scratch / "out.bin").string(), 0644), 0);
    const std::string data = testsupport::randomBytes(4 * 1024 * 1024, 23);
    const std::size_t limit = PieceWriter::PieceSize + 1000;
    {
        const testsupport::FileSizeLimit limited(limit);
        PieceWriter writer(landing, [] { return true; });
        // The caller goes on as the job does until it hears of the failure.
        std::size_t at = 0;
        while (at < data.size() && writer.error() == 0) {
            ASSERT_TRUE(writer.add(data.data() + at, Block));
            at += Block;
        }
        EXPECT_TRUE(writer.finish());
        EXPECT_EQ(writer.error(), EFBIG);
        EXPECT_LT(at, data.size()) << "the failure was told only at the end";
        // What was written is what the limit let through, the second piece
        // written no further than that.
        EXPECT_EQ(lengthOf(landing.fd()), static_cast<std::int64_t>(limit));
    }
    landing.abandon();
}

TEST(PieceWriter, AWaitGivenUpEndsTheWritingWithoutWritingTheRest) {
    const testsupport::ScratchDir scratch("piece-writer");
    sys::Landing landing;
    ASSERT_EQ(landing.open((scratch / "out.bin").string(), 0644), 0);
    const std::string data = testsupport::randomBytes(8 * 1024 * 1024, 29);
    // The writer's thread is held once its first piece is in the file.
    const testsupport::InjectedFaults faults({.holdWritesAt = static_cast<std::int64_t>(PieceWriter::PieceSize)});
    int calls = 0;
    {
        PieceWriter writer(landing, [&] { return ++calls < 3; });
        EXPECT_FALSE(handOver(writer, data, Block)) << "the caller never waited";
        EXPECT_EQ(calls, 3);
        EXPECT_TRUE(sys::writeGate().waitForArrival(std::chrono::seconds(30)));
        sys::writeGate().open();
        // The writer stops here, the pieces it holds left unwritten.
    }
    EXPECT_LE(lengthOf(landing.fd()), static_cast<std::int64_t>(PieceWriter::Pieces * PieceWriter::PieceSize));
    landing.abandon();
}

}  // namespace
