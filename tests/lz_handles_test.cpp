// The handle calls: opening, LZInit, LZClose, writing, and what each gives
// for handles that are not what the call expects.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "sys/landing.h"
#include "tests/lz_support.h"
#include "tests/support/unprivileged.h"
#include "tools/szdd_encoder.h"

namespace {

using namespace lz_test;
using lz::Cause;

class LzHandles : public testing::Test {
protected:
    void SetUp() override {
        compressed = dir / "text.tx_";
        writeFile(compressed, szdd_encoder::encode(bytesOf("hello hello hello")));
        plain = dir / "plain.txt";
        writeFile(plain, bytesOf("plain bytes"));
    }
    void TearDown() override {
        for (const std::int32_t handle : opened) {
            lz::LZClose(handle);
        }
    }
    std::int32_t open(const std::filesystem::path& path, std::uint16_t style = lz::OF_READ) {
        const std::int32_t handle = lz::LZOpenFileA(path.c_str(), nullptr, style);
        if (handle > 0) {
            opened.push_back(handle);
        }
        return handle;
    }

    ScratchDir dir;
    std::filesystem::path compressed;
    std::filesystem::path plain;
    std::vector<std::int32_t> opened;
};

TEST_F(LzHandles, OpenGivesSmallPositiveHandlesOfTheRightKind) {
    const std::int32_t expanding = open(compressed);
    const std::int32_t ordinary = open(plain);
    ASSERT_GT(expanding, 0);
    ASSERT_GT(ordinary, 0);
    EXPECT_NE(expanding, ordinary);
    EXPECT_LT(expanding, 0x8000);
    EXPECT_LT(ordinary, 0x8000);
    EXPECT_EQ(lz::LZExpandedLength(expanding), 17);
    EXPECT_EQ(lz::LZExpandedLength(ordinary), -1);
}

TEST_F(LzHandles, LZInit) {
    const std::int32_t expanding = open(compressed);
    const std::int32_t ordinary = open(plain);
    const std::int32_t created = open(dir / "out.bin", lz::OF_CREATE);
    const std::int32_t failed = open(dir / "missing");
    const std::int32_t closed = lz::LZOpenFileA(plain.c_str(), nullptr, lz::OF_READ);
    lz::LZClose(closed);
    ASSERT_LT(failed, 0);

    struct Row {
        const char* name;
        std::int32_t handle;
        std::int32_t expected;
    };
    const Row rows[] = {
        {"expanding handle", expanding, -1},
        {"plain handle comes back", ordinary, ordinary},
        {"created file comes back", created, created},
        {"failed open", failed, -1},
        {"closed handle", closed, -1},
        {"zero", 0, -1},
        {"never opened", 4000, -1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(lz::LZInit(row.handle), row.expected) << row.name;
    }

    // LZInit opened nothing: the plain handle still reads its file from the start.
    char buffer[32] = {};
    EXPECT_EQ(lz::LZRead(ordinary, buffer, sizeof buffer), 11);
    EXPECT_STREQ(buffer, "plain bytes");
}

TEST_F(LzHandles, CloseIgnoresWhatIsNotOpen) {
    const std::int32_t first = lz::LZOpenFileA(plain.c_str(), nullptr, lz::OF_READ);
    const std::int32_t other = open(compressed);
    ASSERT_GT(first, 0);
    ASSERT_GT(other, 0);
    lz::LZClose(first);
    lz::LZClose(first);
    lz::LZClose(0);
    lz::LZClose(-1);
    lz::LZClose(-32768);
    lz::LZClose(30000);

    EXPECT_EQ(lz::LZExpandedLength(other), 17) << "closing other values closed a live handle";
    char buffer[32];
    EXPECT_EQ(lz::LZRead(other, buffer, sizeof buffer), 17);
    EXPECT_EQ(lz::LZRead(first, buffer, sizeof buffer), lz::ErrorBadHandle);
}

TEST_F(LzHandles, HandleNumbersAreReusedAfterClose) {
    const std::int32_t first = lz::LZOpenFileA(plain.c_str(), nullptr, lz::OF_READ);
    lz::LZClose(first);
    const std::int32_t second = open(plain);
    EXPECT_EQ(second, first);
}

TEST_F(LzHandles, TableFullIsAFailedOpenUntilOneCloses) {
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 1100) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 1100);
        ::setrlimit(RLIMIT_NOFILE, &files);
        if (files.rlim_cur < 1100) {
            GTEST_SKIP() << "the open-file limit is below the handle table's size";
        }
    }
    std::vector<std::int32_t> many;
    std::int32_t handle = 0;
    while ((handle = lz::LZOpenFileA(plain.c_str(), nullptr, lz::OF_READ)) > 0 && many.size() < 5000) {
        many.push_back(handle);
    }
    EXPECT_EQ(handle, lz::ErrorNoHandles) << lz::describe(lz::lastCause());
    EXPECT_EQ(lz::lastCause(), Cause::TooManyHandles);
    ASSERT_FALSE(many.empty());
    EXPECT_LT(many.back(), 0x8000);
    lz::LZClose(many.back());
    many.back() = lz::LZOpenFileA(plain.c_str(), nullptr, lz::OF_READ);
    EXPECT_GT(many.back(), 0);
    for (const std::int32_t h : many) {
        lz::LZClose(h);
    }
}

TEST_F(LzHandles, OpenFailures) {
    const auto longName = dir / std::string(300, 'n');
    struct Row {
        const char* name;
        std::filesystem::path path;
        std::uint16_t style;
        int errnoValue;
    };
    const Row rows[] = {
        {"missing file", dir / "missing", lz::OF_READ, ENOENT},
        {"a directory", dir.path(), lz::OF_READ, EISDIR},
        {"create in a missing folder", dir / "no" / "such", lz::OF_CREATE, ENOENT},
        {"create over a directory", dir.path(), lz::OF_CREATE, EISDIR},
        {"long missing name", longName, lz::OF_READ, ENAMETOOLONG},
    };
    for (const Row& row : rows) {
        lz::OFSTRUCT info{};
        const std::int32_t handle = lz::LZOpenFileA(row.path.c_str(), &info, row.style);
        EXPECT_LT(handle, 0) << row.name;
        EXPECT_EQ(lz::lastCause(), Cause::OpenFailed) << row.name;
        EXPECT_EQ(info.cBytes, sizeof info) << row.name;
        EXPECT_EQ(info.nErrCode, row.errnoValue) << row.name;
        EXPECT_EQ(std::strlen(info.szPathName), std::min<std::size_t>(row.path.string().size(), 127))
            << row.name;
        EXPECT_EQ(std::string(info.szPathName), row.path.string().substr(0, 127)) << row.name;
    }
    EXPECT_LT(lz::LZOpenFileA(nullptr, nullptr, lz::OF_READ), 0);
    EXPECT_LT(lz::LZOpenFileA(plain.c_str(), nullptr, 0x0002), 0)
        << "an access style other than read or create";
}

TEST_F(LzHandles, NoPermissionFailsTheOpen) {
    if (testsupport::ranUnprivileged()) {
        return;
    }
    ::chmod(plain.c_str(), 0);
    EXPECT_LT(open(plain), 0);
    EXPECT_EQ(lz::lastCause(), Cause::OpenFailed);
}

TEST_F(LzHandles, OpenFillsTheStructure) {
    lz::OFSTRUCT info;
    std::memset(&info, 0x5A, sizeof info);
    const std::int32_t handle = lz::LZOpenFileA(compressed.c_str(), &info, lz::OF_READ);
    ASSERT_GT(handle, 0);
    opened.push_back(handle);
    EXPECT_EQ(info.cBytes, sizeof info);
    EXPECT_EQ(info.nErrCode, 0);
    EXPECT_STREQ(info.szPathName, compressed.c_str());
}

// OF_CREATE opens a file that lands whole (sys::Landing): what the path
// names stays as it is until the landing names the new file, and a handle
// closed before that leaves nothing.
TEST_F(LzHandles, CreateLandsTheWholeFileOnlyWhenLanded) {
    const auto existing = dir / "existing.bin";
    writeFile(existing, Bytes(100000, 'x'));
    const std::int32_t handle = open(existing, lz::OF_CREATE);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(std::filesystem::file_size(existing), 100000u) << "the old file stays until the landing";
    EXPECT_EQ(lz::LZExpandedLength(handle), -1);

    const std::string text = "written through _lwrite";
    EXPECT_EQ(lz::_lwrite(handle, text.data(), std::uint32_t(text.size())), std::int32_t(text.size()));
    EXPECT_EQ(lz::_lwrite(handle, text.data(), 0), 0);
    char buffer[8];
    EXPECT_LT(lz::LZRead(handle, buffer, sizeof buffer), 0) << "a created file is for writing";
    EXPECT_EQ(std::filesystem::file_size(existing), 100000u);
    ASSERT_NE(lz::LZLanding(handle), nullptr);
    EXPECT_EQ(lz::LZLanding(handle)->land(sys::Naming::Replace), 0);
    lz::LZClose(handle);
    opened.clear();
    EXPECT_TRUE(readFile(existing) == bytesOf(text));

    const auto fresh = dir / "fresh.bin";
    const std::int32_t created = open(fresh, lz::OF_CREATE);
    ASSERT_GT(created, 0);
    EXPECT_EQ(lz::LZLanding(open(plain)), nullptr) << "only a created file lands";
    EXPECT_EQ(lz::_lwrite(created, text.data(), std::uint32_t(text.size())), std::int32_t(text.size()));
    EXPECT_FALSE(std::filesystem::exists(fresh));
    lz::LZClose(created);
    EXPECT_FALSE(std::filesystem::exists(fresh)) << "closed before its landing, the file is given up";
}

TEST_F(LzHandles, WriteFailures) {
    const std::int32_t expanding = open(compressed);
    const std::int32_t readOnly = open(plain);
    const std::int32_t closed = lz::LZOpenFileA((dir / "closed.bin").c_str(), nullptr, lz::OF_CREATE);
    lz::LZClose(closed);
    const char bytes[] = "data";
    struct Row {
        const char* name;
        std::int32_t handle;
        Cause cause;
    };
    const Row rows[] = {
        {"expanding handle", expanding, Cause::BadHandle},
        {"plain handle opened for reading", readOnly, Cause::WriteFailed},
        {"closed handle", closed, Cause::BadHandle},
        {"zero", 0, Cause::BadHandle},
        {"negative", -3, Cause::BadHandle},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(lz::_lwrite(row.handle, bytes, 4), -1) << row.name;
        EXPECT_EQ(lz::lastCause(), row.cause) << row.name;
    }
}

// A file-size limit gives the short write that a full disk gives, for any
// user; the signal it raises is ignored, so the write fails with EFBIG.
TEST_F(LzHandles, WriteBeyondTheFileSizeLimitFails) {
    const std::int32_t handle = open(dir / "limited.bin", lz::OF_CREATE);
    ASSERT_GT(handle, 0);
    const std::vector<char> block(8048, 'f');
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::int32_t written = lz::_lwrite(handle, block.data(), std::uint32_t(block.size()));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(written, -1);
    EXPECT_EQ(lz::lastCause(), Cause::WriteFailed);
    EXPECT_EQ(lz::lastDetail(), std::strerror(EFBIG));
    struct stat status {};
    ASSERT_EQ(::fstat(lz::LZDescriptor(handle), &status), 0);
    EXPECT_EQ(status.st_size, 4096) << "what fitted reached the file";
}

TEST_F(LzHandles, ReadArguments) {
    const std::int32_t expanding = open(compressed);
    const std::int32_t ordinary = open(plain);
    char buffer[4];
    for (const std::int32_t handle : {expanding, ordinary}) {
        EXPECT_EQ(lz::LZRead(handle, buffer, 0), 0);
        EXPECT_EQ(lz::LZRead(handle, buffer, -1), lz::ErrorBadValue);
        EXPECT_EQ(lz::LZRead(handle, nullptr, 4), lz::ErrorBadValue);
        EXPECT_EQ(lz::LZRead(handle, buffer, 4), 4) << "a refused read must not use up data";
    }
    EXPECT_EQ(lz::LZRead(-1, buffer, 4), lz::ErrorBadHandle);
    EXPECT_EQ(lz::LZRead(0, buffer, 4), lz::ErrorBadHandle);
}

TEST_F(LzHandles, ExpandedLengthIsTheHeadersWholeRange) {
    szdd_encoder::StreamWriter writer;
    writer.declareLength(0xFFFFFFFFu);
    const auto file = dir / "huge._";
    writeFile(file, writer.finish());
    const std::int32_t handle = open(file);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(lz::LZExpandedLength(handle), 0xFFFFFFFFll);
    EXPECT_EQ(lz::LZExpandedLength(0), -1);
    EXPECT_EQ(lz::LZExpandedLength(-5), -1);
}

// Anything but a regular file is refused at once, for reading and for
// creating: a named pipe without a writer would hold a blocking open forever.
TEST_F(LzHandles, SpecialFilesAreRefusedAtOnce) {
    const auto fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    const auto socketPath = dir / "socket";
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    struct Row {
        const char* name;
        std::filesystem::path path;
        const char* kind;
    };
    const Row rows[] = {
        {"named pipe", fifo, "a named pipe"},
        {"device", "/dev/null", "a device"},
        {"socket", socketPath, "a socket"},
        {"folder", dir.path(), "a folder"},
    };
    ::alarm(20);  // an open that blocks ends the test instead of hanging it
    for (const Row& row : rows) {
        for (const std::uint16_t style : {lz::OF_READ, lz::OF_CREATE}) {
            EXPECT_LT(lz::LZOpenFileA(row.path.c_str(), nullptr, style), 0) << row.name;
            EXPECT_EQ(lz::lastCause(), Cause::OpenFailed) << row.name;
            EXPECT_EQ(lz::lastDetail(), std::string("not a regular file but ") + row.kind) << row.name;
        }
    }
    ::alarm(0);
    ::close(listening);
    EXPECT_TRUE(std::filesystem::is_fifo(fifo)) << "nothing replaced the pipe";
}

// The cause of a failed open is still there after the compression test.
TEST_F(LzHandles, TheCompressionTestKeepsTheCauseOfAFailedOpen) {
    const std::int32_t failed = lz::LZOpenFileA((dir / "missing").c_str(), nullptr, lz::OF_READ);
    ASSERT_LT(failed, 0);
    EXPECT_EQ(lz::LZInit(failed), -1);
    EXPECT_EQ(lz::lastCause(), Cause::OpenFailed);
    EXPECT_EQ(lz::describeLastFailure(), std::string("open failed: ") + std::strerror(ENOENT));
}

}  // namespace
