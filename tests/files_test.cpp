#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "rt/files.h"
#include "rt/paths.h"
#include "rt/runtime.h"
#include "sys/durable.h"
#include "tests/support/files.h"
#include "tests/support/unprivileged.h"

namespace fs = std::filesystem;

namespace {

using testsupport::randomBytes;

class FilesTest : public testing::Test {
protected:
    void TearDown() override {
        for (int n = 1; n < 8; ++n) {
            try {
                rt::Close(n);
            } catch (const rt::Failure&) {
            }
        }
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    static void write(const std::string& p, const std::string& content) {
        testsupport::writeFile(p, content);
    }
    static std::string read(const std::string& p) { return testsupport::readFile(p); }

    testsupport::ScratchDir scratch{"files"};
    const fs::path dir = scratch.path();
};

TEST_F(FilesTest, ManySmallWritesLandExactlyAndTheLengthCountsThem) {
    const std::string data = randomBytes(3 * rt::IoBufferSize + 777, 7);
    const int n = rt::FreeFile();
    rt::Open(n, path("out"), rt::Access::ReadWrite);
    for (std::size_t at = 0; at < data.size(); at += 1000) {
        const std::size_t count = std::min<std::size_t>(1000, data.size() - at);
        rt::Put(n, data.data() + at, count);
        ASSERT_EQ(rt::Lof(n), static_cast<std::int64_t>(at + count));
    }
    rt::Close(n);
    EXPECT_EQ(read(path("out")), data);

    rt::Open(n, path("out"), rt::Access::Read);
    std::string back(data.size(), ' ');
    for (std::size_t at = 0; at < data.size(); at += 1024) {
        rt::Get(n, back.data() + at, std::min<std::size_t>(1024, data.size() - at));
    }
    EXPECT_EQ(back, data);
    char extra;
    EXPECT_THROW(rt::Get(n, &extra, 1), rt::Failure);
    rt::Close(n);
}

TEST_F(FilesTest, ReadWriteOpenKeepsContentAndOverwritesInPlace) {
    write(path("f"), "abcdefgh");
    rt::Open(1, path("f"), rt::Access::ReadWrite);
    EXPECT_EQ(rt::Lof(1), 8);
    char two[2];
    rt::Get(1, two, 2);
    rt::Put(1, "XY", 2);
    EXPECT_EQ(rt::Lof(1), 8);
    char rest[4];
    rt::Get(1, rest, 4);
    EXPECT_EQ(std::string(rest, 4), "efgh");
    rt::Put(1, "12", 2);
    EXPECT_EQ(rt::Lof(1), 10);
    rt::Close(1);
    EXPECT_EQ(read(path("f")), "abXYefgh12");
}

TEST_F(FilesTest, NumbersAndOpenFailures) {
    EXPECT_EQ(rt::FreeFile(), 1);
    rt::Open(1, path("a"), rt::Access::ReadWrite);
    EXPECT_EQ(rt::FreeFile(), 2);
    EXPECT_THROW(rt::Open(1, path("b"), rt::Access::ReadWrite), rt::Failure);
    EXPECT_THROW(rt::Open(2, path("missing"), rt::Access::Read), rt::Failure);
    EXPECT_THROW(rt::Open(2, dir.string(), rt::Access::Read), rt::Failure);
    EXPECT_THROW(rt::Open(2, path("no/such/folder"), rt::Access::ReadWrite), rt::Failure);
    EXPECT_FALSE(fs::exists(path("missing")));
    rt::Close(1);
    rt::Close(1);
    rt::Close(42);
    EXPECT_THROW(rt::Lof(1), rt::Failure);
}

TEST_F(FilesTest, ExistenceTestDeleteAndSize) {
    write(path("plain"), "123");
    write(path(".hidden"), "");
    write(path("a*b?"), "x");
    fs::create_directory(path("folder"));
    EXPECT_EQ(rt::Dir(path("plain")), "plain");
    EXPECT_EQ(rt::Dir(path(".hidden")), ".hidden");
    EXPECT_EQ(rt::Dir(path("folder")), "");
    EXPECT_EQ(rt::Dir(path("p*")), "");
    EXPECT_EQ(rt::Dir(path("a*b?")), "a*b?");
    EXPECT_EQ(rt::Dir(""), "");
    EXPECT_EQ(rt::FileLen(path("plain")), 3);
    EXPECT_THROW(rt::FileLen(path("missing")), rt::Failure);

    fs::permissions(path("plain"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_THROW(rt::Kill(path("plain")), rt::Failure);
    EXPECT_TRUE(fs::exists(path("plain")));
    EXPECT_THROW(rt::Kill(path("folder")), rt::Failure);
    EXPECT_THROW(rt::Kill(path("missing")), rt::Failure);
    rt::Kill(path("a*b?"));
    EXPECT_FALSE(fs::exists(path("a*b?")));
}

TEST_F(FilesTest, SameFileSeesThroughLinks) {
    write(path("src"), "x");
    fs::create_symlink(path("src"), path("link"));
    EXPECT_TRUE(rt::SameFile(path("src"), path("link")));
    EXPECT_TRUE(rt::SameFile(path("src"), dir.string() + "/./src"));
    write(path("other"), "x");
    EXPECT_FALSE(rt::SameFile(path("src"), path("other")));
    EXPECT_FALSE(rt::SameFile(path("src"), path("missing")));
}

TEST_F(FilesTest, LengthsAre64Bit) {
    const std::int64_t size = (std::int64_t{5} << 30) + 7;
    {
        std::ofstream out(path("sparse"), std::ios::binary);
        out.seekp(size - 1);
        out.put('z');
    }
    EXPECT_EQ(rt::FileLen(path("sparse")), size);
    rt::Open(1, path("sparse"), rt::Access::ReadWrite);
    EXPECT_EQ(rt::Lof(1), size);
    rt::Put(1, "abc", 3);
    EXPECT_EQ(rt::Lof(1), size);
    rt::Close(1);
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(path("sparse"))), size);
}

TEST_F(FilesTest, OnlyRegularFilesOpenAndNothingBlocks) {
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    EXPECT_THROW(rt::Open(1, path("pipe"), rt::Access::Read), rt::Failure);
    EXPECT_THROW(rt::Open(1, path("pipe"), rt::Access::ReadWrite), rt::Failure);
    EXPECT_THROW(rt::Open(1, "/dev/null", rt::Access::ReadWrite), rt::Failure);
    fs::create_symlink(path("target"), path("dangling"));
    rt::Open(1, path("dangling"), rt::Access::ReadWrite);  // creates the link's target
    rt::Close(1);
    EXPECT_TRUE(fs::is_regular_file(path("target")));
    EXPECT_EQ(rt::FreeFile(), 1);
}

TEST_F(FilesTest, NumbersOutOfRangeAndWritesToAReadOnlyOpen) {
    write(path("f"), "abc");
    EXPECT_THROW(rt::Open(0, path("f"), rt::Access::Read), rt::Failure);
    EXPECT_THROW(rt::Open(rt::MaxFileNumber + 1, path("f"), rt::Access::Read), rt::Failure);
    rt::Close(0);
    rt::Close(rt::MaxFileNumber + 1);
    rt::Open(rt::MaxFileNumber, path("f"), rt::Access::Read);
    EXPECT_THROW(rt::Put(rt::MaxFileNumber, "x", 1), rt::Failure);
    EXPECT_EQ(rt::Lof(rt::MaxFileNumber), 3);
    rt::Close(rt::MaxFileNumber);
    EXPECT_EQ(read(path("f")), "abc");
}

TEST_F(FilesTest, AFileLeftOpenAtTheEndOfTheProgramKeepsItsWrites) {
    const std::string target = path("left-open");
    EXPECT_EXIT(
        {
            rt::Open(1, target, rt::Access::ReadWrite);
            rt::Put(1, "written, never closed", 21);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(read(target), "written, never closed");
}

TEST_F(FilesTest, ReadingOnAfterTheFileShrankFailsWhereTheDataEnds) {
    const std::string data = randomBytes(1 << 20, 4);
    write(path("shrinks"), data);
    rt::Open(1, path("shrinks"), rt::Access::Read);
    EXPECT_EQ(rt::Lof(1), 1 << 20);
    fs::resize_file(path("shrinks"), 300 * 1024);
    std::string block(1024, ' ');
    std::size_t at = 0;
    try {
        for (; at < data.size(); at += block.size()) {
            rt::Get(1, block.data(), block.size());
            ASSERT_TRUE(block == data.substr(at, block.size())) << at;
        }
    } catch (const rt::Failure&) {
    }
    EXPECT_EQ(at, 300u * 1024) << "every byte still there is read, and none beyond";
    EXPECT_NO_THROW(rt::Close(1));
}

// Spans moved in the kernel and, with the kernel's copy refused, through the
// layer's buffers: the same bytes and lengths, mixed with Get and Put, the
// holes kept; a source cut short meanwhile, and a destination opened for
// reading only, are failures.
class KernelSpans : public FilesTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override { sys::faults().refuseKernelCopy = GetParam(); }
    void TearDown() override {
        sys::faults() = {};
        FilesTest::TearDown();
    }
};

TEST_P(KernelSpans, MoveTheBytesBetweenThePositionsAndKeepHoles) {
    const std::string head = randomBytes(5000, 31);
    const std::string tail = randomBytes(3000, 32);
    const std::int64_t size = std::int64_t{64} << 20;
    {
        std::ofstream out(path("in"), std::ios::binary);
        out << head;
        out.seekp(size - static_cast<std::int64_t>(tail.size()));
        out << tail;
    }
    rt::Open(1, path("in"), rt::Access::Read);
    rt::Open(2, path("out"), rt::Access::ReadWrite);
    char block[100];
    rt::Get(1, block, sizeof block);
    rt::Put(2, block, sizeof block);
    rt::CopySpan(1, 2, 4000);
    EXPECT_EQ(rt::Lof(2), 4100);
    rt::CopySpan(1, 2, size - 4100 - 50);
    EXPECT_EQ(rt::Lof(2), size - 50);
    rt::Get(1, block, 50);
    rt::Put(2, block, 50);
    EXPECT_THROW(rt::CopySpan(1, 2, 1), rt::Failure) << "past the end of the source";
    rt::Close(2);
    rt::Close(1);

    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(path("out"))), size);
    std::ifstream in(path("out"), std::ios::binary);
    std::string got(head.size(), '\0');
    in.read(got.data(), static_cast<std::streamsize>(got.size()));
    EXPECT_TRUE(got == head);
    in.seekg(size - static_cast<std::int64_t>(tail.size()));
    got.resize(tail.size());
    in.read(got.data(), static_cast<std::streamsize>(got.size()));
    EXPECT_TRUE(got == tail);
    struct stat st {};
    ASSERT_EQ(::stat(path("out").c_str(), &st), 0);
    EXPECT_LT(st.st_blocks * 512, 1 << 20) << "the hole was written";
}

TEST_P(KernelSpans, AHoleOverBytesTheDestinationHasReplacesThemWithZeros) {
    const std::string data = randomBytes(4096, 34);
    {
        std::ofstream out(path("in"), std::ios::binary);
        out.seekp(12288);
        out << data;
    }
    write(path("out"), std::string(16384, 'x'));
    rt::Open(1, path("in"), rt::Access::Read);
    rt::Open(2, path("out"), rt::Access::ReadWrite);
    rt::CopySpan(1, 2, 16384);
    rt::Close(2);
    EXPECT_TRUE(read(path("out")) == std::string(12288, '\0') + data);
}

TEST_P(KernelSpans, ASourceCutShortAndAReadOnlyDestinationFail) {
    write(path("in"), randomBytes(3 << 20, 33));
    rt::Open(1, path("in"), rt::Access::Read);
    rt::Open(2, path("out"), rt::Access::ReadWrite);
    rt::Open(3, path("in"), rt::Access::Read);
    EXPECT_THROW(rt::CopySpan(1, 3, 10), rt::Failure) << "a destination opened for reading only";
    rt::CopySpan(1, 2, 1 << 20);
    fs::resize_file(path("in"), (1 << 20) + 10);
    EXPECT_THROW(rt::CopySpan(1, 2, 1 << 20), rt::Failure);
    EXPECT_LE(rt::Lof(2), (1 << 20) + 10);
    rt::Close(2);
    EXPECT_EQ(read(path("out")),
              read(path("in")).substr(0, static_cast<std::size_t>(fs::file_size(path("out")))));
}

INSTANTIATE_TEST_SUITE_P(Table, KernelSpans, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "refused" : "in_the_kernel"; });

TEST_F(FilesTest, ClosingInTheMiddleOfAReadStopsCleanly) {
    write(path("big"), std::string(3 << 20, 'b'));
    for (int round = 0; round < 20; ++round) {
        rt::Open(1, path("big"), rt::Access::Read);
        char block[1024];
        for (int i = 0; i < round * 37; ++i) {
            rt::Get(1, block, sizeof block);
        }
        rt::Close(1);
    }
    EXPECT_EQ(rt::FreeFile(), 1);
}

// Reads of many sizes, each crossing the file's buffers in its own way,
// give the file byte for byte.
TEST_F(FilesTest, ReadsOfEverySizeCrossTheBuffersExactly) {
    const std::string data = randomBytes(3 * rt::IoBufferSize, 21);
    write(path("three-buffers"), data);
    for (const std::size_t size :
         {std::size_t{1}, std::size_t{7}, std::size_t{1000}, std::size_t{300 * 1024}, rt::IoBufferSize + 1}) {
        rt::OpenedFile file;
        file.open(path("three-buffers"), rt::Access::Read);
        std::string back(data.size(), ' ');
        for (std::size_t at = 0; at < data.size(); at += size) {
            rt::Get(file.number(), back.data() + at, std::min(size, data.size() - at));
        }
        EXPECT_TRUE(back == data) << "reads of " << size << " bytes";
        char extra;
        EXPECT_THROW(rt::Get(file.number(), &extra, 1), rt::Failure) << size;
    }
    EXPECT_EQ(rt::FreeFile(), 1) << "each guard closed its file";
}

TEST_F(FilesTest, TheExistenceTestAndSpecialFilesThroughLinks) {
    write(path("plain"), "x");
    fs::create_directory(path("folder"));
    fs::create_symlink(path("folder"), path("link-to-folder"));
    fs::create_symlink(path("plain"), path("link-to-file"));
    fs::create_symlink(path("nowhere"), path("broken-link"));
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    fs::create_symlink(path("pipe"), path("link-to-pipe"));

    struct Row {
        const char* name;
        const char* found;    // what the existence test gives
        const char* special;  // what the path is when no regular file
    };
    const Row rows[] = {
        {"plain", "plain", ""},
        {"folder", "", "a folder"},
        {"link-to-folder", "", "a folder"},
        {"link-to-file", "link-to-file", ""},
        {"broken-link", "broken-link", ""},
        {"pipe", "pipe", "a named pipe"},
        {"link-to-pipe", "link-to-pipe", "a named pipe"},
        {"missing", "", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(rt::Dir(path(row.name)), row.found) << row.name;
        EXPECT_EQ(rt::SpecialFile(path(row.name)), row.special) << row.name;
    }
    EXPECT_EQ(rt::SpecialFile("/dev/null"), "a device");
}

// What the permissions forbid, as an ordinary user (as root, the test runs
// again as one).
TEST_F(FilesTest, PermissionsHoldForEveryUser) {
    if (testsupport::ranUnprivileged()) {
        return;
    }
    write(path("unreadable"), "secret");
    fs::permissions(path("unreadable"), fs::perms::none);
    EXPECT_THROW(rt::Open(1, path("unreadable"), rt::Access::Read), rt::Failure);

    fs::create_directory(path("locked"));
    write(path("locked/inside"), "x");
    fs::permissions(path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(rt::Kill(path("locked/inside")), rt::Failure);
    EXPECT_THROW(rt::Open(1, path("locked/new"), rt::Access::ReadWrite), rt::Failure);
    EXPECT_EQ(rt::Dir(path("locked/inside")), "inside");

    fs::create_directory(path("closed"));
    write(path("closed/inside"), "x");
    fs::permissions(path("closed"), fs::perms::owner_write);
    EXPECT_THROW(rt::Dir(path("closed/inside")), rt::Failure) << "a failed look is no absence";
    EXPECT_EQ(rt::FreeFile(), 1);
}

// A disk that fills: a real 1 MiB tmpfs where mounting one is allowed
// (root), and for every user a file-size limit of 1 MiB, which gives the same
// short write.
class FullDisk : public FilesTest, public testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        fs::create_directory(path("small"));
        if (std::string(GetParam()) == "file_size_limit") {
            ::getrlimit(RLIMIT_FSIZE, &saved);
            previousHandler = ::signal(SIGXFSZ, SIG_IGN);
            rlimit limited = saved;
            limited.rlim_cur = 1 << 20;
            ::setrlimit(RLIMIT_FSIZE, &limited);
            limitSet = true;
            return;
        }
        if (::mount("tmpfs", path("small").c_str(), "tmpfs", 0, "size=1m") != 0) {
            GTEST_SKIP() << "cannot mount a 1 MiB tmpfs here (" << std::strerror(errno)
                         << "): the file-size limit rows give the same short write";
        }
        mounted = true;
    }
    void TearDown() override {
        try {
            rt::Close(1);
        } catch (const rt::Failure&) {
        }
        if (mounted) {
            ::umount2(path("small").c_str(), MNT_DETACH);
        }
        if (limitSet) {
            ::setrlimit(RLIMIT_FSIZE, &saved);
            ::signal(SIGXFSZ, previousHandler);
        }
        FilesTest::TearDown();
    }
    bool mounted = false;
    bool limitSet = false;
    rlimit saved{};
    void (*previousHandler)(int) = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Table, FullDisk, testing::Values("small_tmpfs", "file_size_limit"),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(FullDisk, AWriteErrorKeepsWhatReachedTheDiskAndTheLengthAgrees) {
    const std::string data = randomBytes(2 << 20, 3);
    rt::Open(1, path("small/out"), rt::Access::ReadWrite);
    std::size_t accepted = 0;
    bool failed = false;
    for (; accepted < data.size(); accepted += 1024) {
        try {
            rt::Put(1, data.data() + accepted, 1024);
        } catch (const rt::Failure&) {
            failed = true;
            break;
        }
    }
    ASSERT_TRUE(failed) << "2 MiB cannot fit in 1 MiB";
    const std::int64_t length = rt::Lof(1);
    EXPECT_EQ(length, static_cast<std::int64_t>(fs::file_size(path("small/out"))));
    EXPECT_GT(length, 0);
    EXPECT_NO_THROW(rt::Close(1)) << "nothing is left to write";
    const std::string kept = read(path("small/out"));
    EXPECT_EQ(static_cast<std::int64_t>(kept.size()), length);
    EXPECT_TRUE(kept == data.substr(0, kept.size()));
}

TEST_P(FullDisk, AWriteErrorOnCloseIsReportedAndFreesTheNumber) {
    const std::string data(1100 * 1024, 'q');
    rt::Open(1, path("small/out"), rt::Access::ReadWrite);
    // 1 MiB goes out while writing; the rest is still buffered at the close.
    std::size_t put = 0;
    try {
        for (; put < data.size(); put += 1024) {
            rt::Put(1, data.data() + put, 1024);
        }
    } catch (const rt::Failure&) {
        GTEST_SKIP() << "the disk filled before the close (" << put << " bytes)";
    }
    EXPECT_THROW(rt::Close(1), rt::Failure);
    EXPECT_EQ(rt::FreeFile(), 1);
    EXPECT_NO_THROW(rt::Close(1));
    const std::string kept = read(path("small/out"));
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LT(kept.size(), data.size());
    EXPECT_EQ(kept, data.substr(0, kept.size()));
}

}  // namespace
