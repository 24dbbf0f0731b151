// The szdd_encode tool: each option gives the stream the trait it promises,
// and the reader expands what it writes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <set>
#include <string>

#include "lz/szdd.h"
#include "tests/lz_support.h"
#include "tools/szdd_sample.h"

namespace {

using namespace lz_test;
using namespace lz::szdd;

const std::filesystem::path encoderTool = std::filesystem::path(FARVELO_BUILD_DIR) / "tools" / "szdd_encode";

int runEncoder(const std::string& arguments) {
    std::string command = quoted(encoderTool.string());
    command.append(" ").append(arguments).append(" >/dev/null 2>&1");
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The items of a stream as written, with what each match reads.
struct Stream {
    Header header;
    std::set<unsigned> matchLengths;
    unsigned literals = 0;
    unsigned prefillReads = 0;  // matches that start in the window's initial spaces
    unsigned overlaps = 0;      // matches that read bytes they write themselves
};

Stream itemsOf(const Bytes& file) {
    Stream stream;
    EXPECT_EQ(parseHeader(file.data(), file.size(), stream.header), lz::Cause::None);
    const unsigned start = startPosition(stream.header.variant);
    std::size_t at = stream.header.dataOffset;
    std::uint64_t produced = 0;
    while (at < file.size() && produced < stream.header.expandedLength) {
        const unsigned flags = file[at++];
        for (unsigned item = 0; item < ItemsPerFlagByte && at < file.size(); ++item) {
            if (flags >> item & 1) {
                ++stream.literals;
                ++produced;
                ++at;
                continue;
            }
            if (at + 1 >= file.size()) {
                break;
            }
            const unsigned position = matchPosition(file[at], file[at + 1]);
            const unsigned length = matchLength(file[at + 1]);
            at += 2;
            const unsigned distance = matchDistance(unsigned((start + produced) & WindowMask), position);
            stream.matchLengths.insert(length);
            stream.prefillReads += distance > produced;
            stream.overlaps += distance < length;
            produced += length;
        }
    }
    return stream;
}

class LzEncoder : public testing::Test {
protected:
    void SetUp() override {
        if (::access(encoderTool.c_str(), X_OK) != 0) {
            GTEST_SKIP() << "build the szdd_encode target first: " << encoderTool;
        }
        input = dir / "input.txt";
        // Leading spaces and runs give the prefill and overlap options something to find.
        original = concat(Bytes(40, ' '), szdd_encoder::mixedSample(200000, 11));
        writeFile(input, original);
    }

    // Runs the tool with `options`, checks that the reader expands its output
    // to the input, and gives the items written.
    Stream encodeWith(const std::string& options) {
        const auto output = dir / "output.tx_";
        std::string arguments = options;
        arguments.append(" ").append(quoted(input.string())).append(" ").append(quoted(output.string()));
        EXPECT_EQ(runEncoder(arguments), 0) << options;
        const ReadOutcome outcome = readFileToEnd(output, 8048);
        EXPECT_EQ(outcome.end, 0) << options << ": " << lz::describe(outcome.cause);
        EXPECT_TRUE(outcome.bytes == original) << options;
        return itemsOf(readFile(output));
    }

    ScratchDir dir;
    std::filesystem::path input;
    Bytes original;
};

TEST_F(LzEncoder, DefaultIsAGreedyStandardFileThatLeavesThePrefillAlone) {
    const Stream stream = encodeWith("");
    EXPECT_EQ(stream.header.variant, Variant::Standard);
    EXPECT_EQ(stream.header.expandedLength, original.size());
    EXPECT_EQ(stream.header.nameChar, 0);
    EXPECT_EQ(stream.prefillReads, 0u);
    EXPECT_GT(stream.overlaps, 0u) << "runs should give overlapping matches";
    EXPECT_EQ(*stream.matchLengths.rbegin(), MaxMatchLength);
    EXPECT_LT(readFile(dir / "output.tx_").size(), original.size() * 7 / 10)
        << "the greedy search finds few matches";
}

TEST_F(LzEncoder, Options) {
    const Stream qbasic = encodeWith("--qbasic");
    EXPECT_EQ(qbasic.header.variant, Variant::QBasic);
    EXPECT_EQ(qbasic.header.dataOffset, QBasicHeaderSize);

    EXPECT_EQ(encodeWith("--name-char T").header.nameChar, 'T');

    const Stream everyLength = encodeWith("--cycle-lengths");
    std::set<unsigned> all;
    for (unsigned length = MinMatchLength; length <= MaxMatchLength; ++length) {
        all.insert(length);
    }
    EXPECT_EQ(everyLength.matchLengths, all);

    EXPECT_GT(encodeWith("--prefill").prefillReads, 0u);
    EXPECT_GT(encodeWith("--qbasic --prefill").prefillReads, 0u);

    const Stream capped = encodeWith("--max-match 16");
    EXPECT_EQ(*capped.matchLengths.rbegin(), 16u);

    const Stream literals = encodeWith("--literals");
    EXPECT_TRUE(literals.matchLengths.empty());
    EXPECT_EQ(literals.literals, original.size());
}

TEST_F(LzEncoder, StatedLengthAndDefaultOutputName) {
    ASSERT_EQ(runEncoder("--length 5 " + quoted(input.string())), 0);
    Header header;
    const Bytes file = readFile(dir / "input.txt_");
    ASSERT_EQ(parseHeader(file.data(), file.size(), header), lz::Cause::None);
    EXPECT_EQ(header.expandedLength, 5u);
}

TEST_F(LzEncoder, RefusesBadArguments) {
    const std::string in = quoted(input.string());
    for (const std::string& arguments :
         {std::string(), "--max-match 2 " + in, "--max-match 19 " + in, "--name-char TT " + in,
          "--bogus " + in, "--length -1 " + in, in + " out1 out2"}) {
        EXPECT_EQ(runEncoder(arguments), 2) << arguments;
    }
    EXPECT_EQ(runEncoder(quoted((dir / "missing").string())), 1);
}

}  // namespace
