// The copy engine (sys::CopyEngine) on real files: spans of every length
// around the blocks' and the buffer's edges and sources with holes, copied in
// the kernel, with the kernel's copy refused through the seam and refused by
// the kernel itself between two file systems, whole and in many spans; then
// the faults, each with the destination's length after it: a source that
// shrank, a failure injected part way, a file-size limit, a source that
// cannot be read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sys/copy_engine.h"
#include "sys/faults.h"
#include "tests/support/files.h"
#include "tests/support/injected_faults.h"

namespace fs = std::filesystem;

namespace {

using sys::CopyFault;
using testsupport::InjectedFaults;
using testsupport::readFile;

constexpr std::int64_t Block = 4096;
// The buffer the engine copies through where the kernel refuses.
constexpr std::int64_t Buffer = 64 * 1024;
constexpr std::int64_t KiB = 1024;
constexpr std::int64_t MiB = 1024 * KiB;

// A stretch of a source: random bytes, or a hole.
struct Piece {
    bool data;
    std::int64_t size;
};

Piece data(std::int64_t size) { return {true, size}; }
Piece hole(std::int64_t size) { return {false, size}; }

std::int64_t dataIn(const std::vector<Piece>& pieces) {
    std::int64_t bytes = 0;
    for (const Piece& piece : pieces) {
        bytes += piece.data ? piece.size : 0;
    }
    return bytes;
}

// Makes the file at `path` of `pieces`, its holes real holes; its content.
std::string makeSource(const fs::path& path, const std::vector<Piece>& pieces) {
    std::string content;
    for (const Piece& piece : pieces) {
        content += piece.data
                       ? testsupport::randomBytes(static_cast<std::size_t>(piece.size), content.size() + 1)
                       : std::string(static_cast<std::size_t>(piece.size), '\0');
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << path;
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(content.size())), 0);
    std::int64_t at = 0;
    for (const Piece& piece : pieces) {
        if (piece.data) {
            EXPECT_EQ(::pwrite(fd, content.data() + at, static_cast<std::size_t>(piece.size), at),
                      piece.size);
        }
        at += piece.size;
    }
    ::close(fd);
    return content;
}

std::int64_t allocated(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return std::int64_t{st.st_blocks} * 512;
}

// A folder on a file system other than the temporary folder's (a tmpfs),
// where the kernel refuses to copy into the temporary folder; empty where
// there is none.
class OtherFileSystem {
public:
    OtherFileSystem() {
        struct stat shm {};
        struct stat tmp {};
        std::string pattern = "/dev/shm/farvelo-copy-engine-XXXXXX";
        if (::stat("/dev/shm", &shm) == 0 && ::stat(fs::temp_directory_path().c_str(), &tmp) == 0 &&
            shm.st_dev != tmp.st_dev && ::mkdtemp(pattern.data())) {
            path_ = pattern;
        }
    }
    ~OtherFileSystem() {
        std::error_code ignored;
        if (!path_.empty()) {
            fs::remove_all(path_, ignored);
        }
    }
    OtherFileSystem(const OtherFileSystem&) = delete;
    OtherFileSystem& operator=(const OtherFileSystem&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A descriptor closed with the scope.
class Descriptor {
public:
    Descriptor(const fs::path& path, int flags) : fd_(::open(path.c_str(), flags | O_CLOEXEC, 0644)) {
        EXPECT_GE(fd_, 0) << path;
    }
    ~Descriptor() { ::close(fd_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// How the engine's copies go.
enum class Route {
    InTheKernel,        // copy_file_range on one file system
    Refused,            // the kernel's copy refused through the seam
    AcrossFileSystems,  // the source on a tmpfs: the kernel itself refuses (or copies)
};

const char* nameOf(Route route) {
    switch (route) {
    case Route::InTheKernel:
        return "in_the_kernel";
    case Route::Refused:
        return "refused";
    case Route::AcrossFileSystems:
        return "across_file_systems";
    }
    return "";
}

// Copies from `source` to the engine's destination in spans of at most
// `spanSize` bytes, as a writer that paces its writeback would; the result
// of the last span (or of the first that failed), and every end the pacing
// was told.
struct SpanRun {
    sys::Copied copied;
    std::vector<std::int64_t> paced;
};

SpanRun copyInSpans(sys::CopyEngine& engine, sys::HoleMap& source, const sys::Span& whole,
                    std::int64_t spanSize) {
    SpanRun run;
    std::vector<char> buffer(static_cast<std::size_t>(Buffer));
    const sys::CopyEngine::Paced paced = [&run](std::int64_t end) { run.paced.push_back(end); };
    sys::Span span = whole;
    std::int64_t done = 0;
    do {
        span.count = std::min(spanSize, whole.count - done);
        const sys::Copied copied = engine.copy(source, span, buffer, paced);
        done += copied.count;
        run.copied = {done, copied.length, copied.fault, copied.error};
        span.from += copied.count;
        span.to += copied.count;
        span.destinationLength = copied.length;
    } while (run.copied.fault == CopyFault::None && done < whole.count);
    return run;
}

// The copies that succeed: a source laid out in pieces, copied from `from`
// to `to` into a destination that holds `existing` bytes ('x') before.
struct LayoutCase {
    const char* name;
    std::vector<Piece> source;
    std::int64_t existing = 0;
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::int64_t count = -1;  // -1: from `from` to the source's end
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// Whether the copy has bytes to move: data of the source in the span, or
// bytes of the destination under it.
bool movesBytes(const LayoutCase& c, std::int64_t count) {
    std::int64_t at = 0;
    bool data = false;
    for (const Piece& piece : c.source) {
        data = data || (piece.data && at < c.from + count && c.from < at + piece.size);
        at += piece.size;
    }
    return count > 0 && (data || c.to < c.existing);
}

std::vector<LayoutCase> layoutCases() {
    return {
        {"empty", {}},
        {"one_byte", {data(1)}},
        {"block_less_one", {data(Block - 1)}},
        {"one_block", {data(Block)}},
        {"block_and_one", {data(Block + 1)}},
        {"buffer_less_one", {data(Buffer - 1)}},
        {"one_buffer", {data(Buffer)}},
        {"buffer_and_one", {data(Buffer + 1)}},
        {"three_buffers_and_5", {data(3 * Buffer + 5)}},
        {"hole_at_the_start", {hole(256 * KiB), data(8 * KiB)}},
        {"hole_in_the_middle", {data(8 * KiB), hole(MiB), data(8 * KiB)}},
        {"hole_at_the_end", {data(8 * KiB), hole(MiB)}},
        {"all_hole", {hole(MiB)}},
        {"hole_over_bytes_the_destination_has", {hole(12 * KiB), data(4 * KiB)}, 16 * KiB},
        {"hole_partly_over_the_destination", {hole(256 * KiB), data(4 * KiB)}, 10000},
        {"shorter_than_the_destination", {data(3000)}, 10000},
        {"at_other_offsets", {data(3 * Buffer)}, 0, 5000, 123, 2 * Buffer + 7},
        {"from_inside_a_hole_to_its_end", {data(8 * KiB), hole(MiB)}, 0, 100 * KiB, 0},
    };
}

class CopyLayouts : public testing::TestWithParam<std::tuple<LayoutCase, Route, std::int64_t>> {
protected:
    testsupport::ScratchDir scratch{"copy-engine"};
    OtherFileSystem other;
};

TEST_P(CopyLayouts, CopyTheBytesAndKeepTheHoles) {
    const auto& [c, route, spanSize] = GetParam();
    if (route == Route::AcrossFileSystems && other.path().empty()) {
        GTEST_SKIP() << "no tmpfs apart from the temporary folder's file system";
    }
    const InjectedFaults faults({.refuseKernelCopy = route == Route::Refused});
    const fs::path in = (route == Route::AcrossFileSystems ? other.path() : scratch.path()) / "in";
    const fs::path out = scratch / "out";
    const std::string source = makeSource(in, c.source);
    ASSERT_TRUE(testsupport::writeFile(out, std::string(static_cast<std::size_t>(c.existing), 'x')));
    const std::int64_t count = c.count >= 0 ? c.count : static_cast<std::int64_t>(source.size()) - c.from;

    std::string expected(static_cast<std::size_t>(c.existing), 'x');
    expected.resize(std::max(expected.size(), static_cast<std::size_t>(c.to + count)), '\0');
    expected.replace(static_cast<std::size_t>(c.to), static_cast<std::size_t>(count), source,
                     static_cast<std::size_t>(c.from), static_cast<std::size_t>(count));

    SpanRun run;
    bool inKernel = false;
    {
        const Descriptor from(in, O_RDONLY);
        const Descriptor to(out, O_RDWR);
        sys::HoleMap holes(from.fd());
        sys::CopyEngine engine(to.fd());
        run = copyInSpans(engine, holes,
                          {.from = c.from,
                           .to = c.to,
                           .count = count,
                           .sourceLength = static_cast<std::int64_t>(source.size()),
                           .destinationLength = c.existing},
                          spanSize);
        inKernel = engine.inKernel();
    }

    EXPECT_EQ(run.copied.fault, CopyFault::None) << std::strerror(run.copied.error);
    EXPECT_EQ(run.copied.count, count);
    EXPECT_EQ(run.copied.length, static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(out)), static_cast<std::int64_t>(expected.size()));
    EXPECT_TRUE(readFile(out) == expected) << "the destination's bytes";
    EXPECT_LE(allocated(out), dataIn(c.source) + c.existing + 64 * KiB) << "a hole was written";
    EXPECT_TRUE(std::is_sorted(run.paced.begin(), run.paced.end()));
    if (count > 0) {
        ASSERT_FALSE(run.paced.empty());
        EXPECT_EQ(run.paced.back(), c.to + count) << "the pacing is told the end";
    }
    if (route == Route::InTheKernel) {
        EXPECT_TRUE(inKernel);
    } else if (route == Route::Refused && movesBytes(c, count)) {
        EXPECT_FALSE(inKernel) << "a refusal holds for the rest of the engine's life";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CopyLayouts,
                         testing::Combine(testing::ValuesIn(layoutCases()),
                                          testing::Values(Route::InTheKernel, Route::Refused,
                                                          Route::AcrossFileSystems),
                                          testing::Values(std::int64_t{1} << 40, Block + 1)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    nameOf(std::get<1>(info.param)) +
                                    (std::get<2>(info.param) == Block + 1 ? "_in_spans" : "_whole");
                         });

// A refusal lasts: once the kernel has refused, the same engine copies
// through the buffer even where the kernel would copy again.
TEST(CopyEngine, ARefusalHoldsForTheRestOfItsLife) {
    const testsupport::ScratchDir scratch("copy-engine");
    const std::string source = makeSource(scratch / "in", {data(3 * Buffer)});
    ASSERT_TRUE(testsupport::writeFile(scratch / "out", ""));
    const Descriptor from(scratch / "in", O_RDONLY);
    const Descriptor to(scratch / "out", O_RDWR);
    sys::HoleMap holes(from.fd());
    sys::CopyEngine engine(to.fd());
    std::vector<char> buffer(static_cast<std::size_t>(Buffer));
    const sys::CopyEngine::Paced paced = [](std::int64_t) {};
    const std::int64_t length = 3 * Buffer;
    {
        const InjectedFaults refused({.refuseKernelCopy = true});
        EXPECT_EQ(engine.copy(holes, {.count = Buffer, .sourceLength = length}, buffer, paced).count, Buffer);
    }
    EXPECT_FALSE(engine.inKernel());
    const sys::Copied rest = engine.copy(holes,
                                         {.from = Buffer,
                                          .to = Buffer,
                                          .count = 2 * Buffer,
                                          .sourceLength = length,
                                          .destinationLength = Buffer},
                                         buffer, paced);
    EXPECT_EQ(rest.fault, CopyFault::None);
    EXPECT_FALSE(engine.inKernel());
    EXPECT_TRUE(readFile(scratch / "out") == source);
}

// The copies that fail: how far each got, the destination's length after
// it (what the file holds, no further) and its bytes a prefix of the
// source's.
struct FaultCase {
    const char* name;
    std::vector<Piece> source;
    std::int64_t before = 0;       // bytes copied in a span of their own before the fault is made
    std::int64_t shrinkTo = -1;    // the source cut to this length before the failing span
    sys::Faults faults{};          // injected for the failing span
    rlim_t sizeLimit = 0;          // a file-size limit for the failing span
    bool sourceWriteOnly = false;  // the source's descriptor open for writing only
    CopyFault inKernel;            // how the failing span ends in the kernel ...
    CopyFault throughBuffer;       // ... and through the buffer
    int error;
    std::int64_t count;   // what the failing span did (holes included)
    std::int64_t length;  // the destination's length after it
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

std::vector<FaultCase> faultCases() {
    return {
        {.name = "source_shrank_before_the_span",
         .source = {data(MiB)},
         .shrinkTo = 300 * KiB,
         .inKernel = CopyFault::SourceEnded,
         .throughBuffer = CopyFault::SourceEnded,
         .error = 0,
         .count = 300 * KiB,
         .length = 300 * KiB},
        // The kernel's early 0 is taken as a refusal: the buffer's read then
        // finds the end.
        {.name = "source_shrank_between_spans",
         .source = {data(MiB)},
         .before = 100 * KiB,
         .shrinkTo = 300 * KiB,
         .inKernel = CopyFault::SourceEnded,
         .throughBuffer = CopyFault::SourceEnded,
         .error = 0,
         .count = 200 * KiB,
         .length = 300 * KiB},
        {.name = "source_shrank_into_a_hole",
         .source = {data(8 * KiB), hole(MiB), data(8 * KiB)},
         .shrinkTo = 512 * KiB,
         .inKernel = CopyFault::SourceEnded,
         .throughBuffer = CopyFault::SourceEnded,
         .error = 0,
         .count = 8 * KiB,
         .length = 8 * KiB},
        {.name = "failure_injected_part_way",
         .source = {data(MiB)},
         .faults = {.failCopyAt = 100 * KiB + 333, .copyError = EIO},
         .inKernel = CopyFault::CopyFailed,
         .throughBuffer = CopyFault::CopyFailed,
         .error = EIO,
         .count = 100 * KiB + 333,
         .length = 100 * KiB + 333},
        {.name = "failure_injected_after_a_hole",
         .source = {data(8 * KiB), hole(MiB), data(8 * KiB)},
         .faults = {.failCopyAt = MiB, .copyError = EIO},
         .inKernel = CopyFault::CopyFailed,
         .throughBuffer = CopyFault::CopyFailed,
         .error = EIO,
         .count = MiB + 8 * KiB,
         .length = 8 * KiB},
        {.name = "file_size_limit",
         .source = {data(MiB)},
         .sizeLimit = 256 * KiB,
         .inKernel = CopyFault::CopyFailed,
         .throughBuffer = CopyFault::WriteFailed,
         .error = EFBIG,
         .count = 256 * KiB,
         .length = 256 * KiB},
        {.name = "file_size_limit_below_a_hole_at_the_end",
         .source = {data(8 * KiB), hole(MiB)},
         .sizeLimit = 256 * KiB,
         .inKernel = CopyFault::WriteFailed,
         .throughBuffer = CopyFault::WriteFailed,
         .error = EFBIG,
         .count = MiB + 8 * KiB,
         .length = 8 * KiB},
        {.name = "source_not_open_for_reading",
         .source = {data(MiB)},
         .sourceWriteOnly = true,
         .inKernel = CopyFault::CopyFailed,
         .throughBuffer = CopyFault::ReadFailed,
         .error = EBADF,
         .count = 0,
         .length = 0},
    };
}

// The file-size limit for the span of a scope, SIGXFSZ ignored meanwhile so
// that a write past it fails with EFBIG.
class SizeLimit {
public:
    explicit SizeLimit(rlim_t limit) : set_(limit != 0) {
        if (!set_) {
            return;
        }
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = limit;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    ~SizeLimit() {
        if (set_) {
            ::setrlimit(RLIMIT_FSIZE, &saved_);
            ::signal(SIGXFSZ, previous_);
        }
    }
    SizeLimit(const SizeLimit&) = delete;
    SizeLimit& operator=(const SizeLimit&) = delete;

private:
    bool set_;
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

class CopyFaults : public testing::TestWithParam<std::tuple<FaultCase, Route>> {
protected:
    testsupport::ScratchDir scratch{"copy-engine"};
};

TEST_P(CopyFaults, StopWhereTheyFailWithTheLengthTheFileHas) {
    const auto& [c, route] = GetParam();
    const bool refused = route == Route::Refused;
    const fs::path in = scratch / "in";
    const fs::path out = scratch / "out";
    const std::string source = makeSource(in, c.source);
    ASSERT_TRUE(testsupport::writeFile(out, ""));
    const auto length = static_cast<std::int64_t>(source.size());
    const Descriptor from(in, c.sourceWriteOnly ? O_WRONLY : O_RDONLY);
    const Descriptor to(out, O_RDWR);
    sys::HoleMap holes(from.fd());
    sys::CopyEngine engine(to.fd());
    std::vector<char> buffer(static_cast<std::size_t>(Buffer));
    const sys::CopyEngine::Paced paced = [](std::int64_t) {};
    sys::Faults faults = c.faults;
    faults.refuseKernelCopy = refused;
    if (c.before > 0) {
        const InjectedFaults injected({.refuseKernelCopy = refused});
        ASSERT_EQ(engine.copy(holes, {.count = c.before, .sourceLength = length}, buffer, paced).count,
                  c.before);
    }
    if (c.shrinkTo >= 0) {
        fs::resize_file(in, static_cast<std::uintmax_t>(c.shrinkTo));
    }

    sys::Copied copied;
    {
        const InjectedFaults injected(faults);
        const SizeLimit limit(c.sizeLimit);
        copied = engine.copy(holes,
                             {.from = c.before,
                              .to = c.before,
                              .count = length - c.before,
                              .sourceLength = length,
                              .destinationLength = c.before},
                             buffer, paced);
    }

    EXPECT_EQ(copied.fault, refused ? c.throughBuffer : c.inKernel);
    EXPECT_EQ(copied.error, c.error) << std::strerror(copied.error);
    EXPECT_EQ(copied.count, c.count);
    EXPECT_EQ(copied.length, c.length);
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(out)), c.length) << "the length is the file's";
    EXPECT_TRUE(readFile(out) == source.substr(0, static_cast<std::size_t>(c.length)));
    if (c.shrinkTo >= 0 && c.before > 0) {
        EXPECT_FALSE(engine.inKernel()) << "the kernel's early 0 is a refusal";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CopyFaults,
                         testing::Combine(testing::ValuesIn(faultCases()),
                                          testing::Values(Route::InTheKernel, Route::Refused)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    nameOf(std::get<1>(info.param));
                         });

}  // namespace
