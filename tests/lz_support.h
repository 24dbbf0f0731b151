// Helpers for the LZ reader's tests: a scratch folder, files from bytes,
// reading a file to its end through the platform calls, and the round trip's
// check in every read size.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "lz/lz.h"
#include "tests/support/files.h"

namespace lz_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    ASSERT_TRUE(testsupport::writeFile(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
        << path;
}

inline Bytes readFile(const std::filesystem::path& path) { return bytesOf(testsupport::readFile(path)); }

using testsupport::ScratchDir;

// What reading a handle to its end gave: the bytes, and how it ended (0 or
// the negative count) with the cause of a negative one.
struct ReadOutcome {
    Bytes bytes;
    std::int32_t end = 0;
    lz::Cause cause = lz::Cause::None;
    bool stayedAtEnd = true;    // one more read gave the same end again
    std::int64_t padding = -1;  // LZPaddingAfterEnd after the end
};

// Reads in `chunk`-byte calls until a read gives 0 or a negative count, then
// reads once more to see that the end holds. Every read is checked to give
// no more than it was asked for, and the full amount except at the end.
inline ReadOutcome readToEnd(std::int32_t handle, std::size_t chunk) {
    ReadOutcome outcome;
    std::vector<char> buffer(chunk + 16, '\x5A');
    bool shortRead = false;
    for (;;) {
        const std::int32_t got = lz::LZRead(handle, buffer.data(), std::int32_t(chunk));
        if (got <= 0) {
            outcome.end = got;
            outcome.cause = got < 0 ? lz::lastCause() : lz::Cause::None;
            break;
        }
        EXPECT_LE(std::size_t(got), chunk);
        EXPECT_FALSE(shortRead) << "a short read came before the end of the data";
        EXPECT_EQ(buffer[chunk], '\x5A') << "a read wrote past the count it was given";
        shortRead = std::size_t(got) < chunk;
        outcome.bytes.insert(outcome.bytes.end(), buffer.begin(), buffer.begin() + got);
    }
    const std::int32_t again = lz::LZRead(handle, buffer.data(), std::int32_t(chunk));
    outcome.stayedAtEnd = outcome.end < 0 ? again < 0 : again == 0;
    outcome.padding = lz::LZPaddingAfterEnd(handle);
    return outcome;
}

// Opens `path` for reading, reads it to its end and closes it. A failed open
// gives its negative value in `end` and no bytes.
inline ReadOutcome readFileToEnd(const std::filesystem::path& path, std::size_t chunk) {
    const std::int32_t handle = lz::LZOpenFileA(path.c_str(), nullptr, lz::OF_READ);
    if (handle < 0) {
        return ReadOutcome{{}, handle, lz::lastCause(), true, -1};
    }
    ReadOutcome outcome = readToEnd(handle, chunk);
    lz::LZClose(handle);
    return outcome;
}

constexpr std::size_t JobBuffer = 8048;  // what the expansion job reads at a time

// A row of a table of data sizes.
struct SizeRow {
    const char* name;
    std::size_t size;
};

inline void PrintTo(const SizeRow& row, std::ostream* out) { *out << row.name; }

// Expects `file` to read back as `original` to a clean end in reads of 1, 7,
// JobBuffer and `largest` bytes.
inline void expectSameInEveryReadSize(const std::filesystem::path& file, const Bytes& original,
                                      std::size_t largest) {
    for (const std::size_t chunk : {std::size_t(1), std::size_t(7), JobBuffer, largest}) {
        SCOPED_TRACE("read size " + std::to_string(chunk));
        const ReadOutcome outcome = readFileToEnd(file, chunk);
        EXPECT_EQ(outcome.end, 0) << lz::describe(outcome.cause);
        EXPECT_TRUE(outcome.stayedAtEnd);
        ASSERT_EQ(outcome.bytes.size(), original.size());
        EXPECT_TRUE(outcome.bytes == original) << "expanded bytes differ from the original";
    }
}

// What follows the end of a stream in the padding tables: a disk image's
// zeros or an old serial transfer's 0x1A bytes, which leave the file whole,
// and other bytes, which do not. `bytes` is given the file's size before them.
struct AfterEndRow {
    const char* name;
    std::function<Bytes(std::size_t size)> bytes;
    bool padding;  // the file is whole, with bytes(size).size() padding bytes
};

inline void PrintTo(const AfterEndRow& row, std::ostream* out) { *out << row.name; }

constexpr std::size_t Sector = 512;

inline Bytes mixedPadding() { return Bytes{0x1A, 0x00, 0x00, 0x1A, 0x1A, 0x00, 0x1A}; }

inline Bytes withOtherByte(std::size_t at) {
    Bytes bytes = mixedPadding();
    bytes[at] = 'A';
    return bytes;
}

// Expects `file`, a whole stream followed by `after`'s `added` bytes, to read
// back as `expanded` in reads of each of `chunks` bytes: to a clean end with
// the padding counted when `after` is padding, else to the trailing data's
// failure.
inline void expectPaddedReads(const std::filesystem::path& file, const Bytes& expanded, const AfterEndRow& after,
                              std::size_t added, std::initializer_list<std::size_t> chunks) {
    for (const std::size_t chunk : chunks) {
        SCOPED_TRACE("read size " + std::to_string(chunk));
        const ReadOutcome outcome = readFileToEnd(file, chunk);
        EXPECT_TRUE(outcome.bytes == expanded) << "got " << outcome.bytes.size() << " bytes";
        EXPECT_TRUE(outcome.stayedAtEnd);
        if (after.padding) {
            EXPECT_EQ(outcome.end, 0) << lz::describe(outcome.cause);
            EXPECT_EQ(outcome.padding, std::int64_t(added));
        } else {
            EXPECT_EQ(outcome.end, lz::ErrorRead);
            EXPECT_EQ(outcome.cause, lz::Cause::TrailingData) << lz::describe(outcome.cause);
            EXPECT_EQ(outcome.padding, 0);
        }
    }
}

inline const AfterEndRow afterEndRows[] = {
    {"one_eof_mark", [](std::size_t) { return Bytes{0x1A}; }, true},
    {"seven_eof_marks", [](std::size_t) { return Bytes(7, 0x1A); }, true},
    {"eof_marks_to_a_sector", [](std::size_t size) { return Bytes(Sector - size % Sector, 0x1A); }, true},
    {"one_zero", [](std::size_t) { return Bytes{0x00}; }, true},
    {"seven_zeros", [](std::size_t) { return Bytes(7, 0x00); }, true},
    {"zeros_to_a_sector", [](std::size_t size) { return Bytes(Sector - size % Sector, 0x00); }, true},
    {"zeros_and_eof_marks", [](std::size_t) { return mixedPadding(); }, true},
    {"one_other_byte", [](std::size_t) { return Bytes{' '}; }, false},
    {"seven_other_bytes", [](std::size_t) { return Bytes(7, 0xFF); }, false},
    {"padding_after_another_byte", [](std::size_t) { return withOtherByte(0); }, false},
    {"another_byte_inside_the_padding", [](std::size_t) { return withOtherByte(3); }, false},
    {"padding_then_another_byte", [](std::size_t) { return withOtherByte(6); }, false},
    {"another_byte_after_a_sector_of_zeros",
     [](std::size_t size) { return concat(Bytes(Sector - size % Sector, 0x00), Bytes{0x01}); }, false},
};

// `text` in single quotes for the shell (our paths hold no quotes).
inline std::string quoted(const std::string& text) {
    std::string out;
    out.push_back('\'');
    out.append(text);
    out.push_back('\'');
    return out;
}

// The program `name` on the PATH, or an empty path.
inline std::filesystem::path findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::filesystem::path candidate =
            std::filesystem::path(folders.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return {};
}

}  // namespace lz_test
