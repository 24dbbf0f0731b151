#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sys/stat.h>

#include "platform/files.h"
#include "platform/runtime.h"

namespace fs = std::filesystem;

namespace {

class FilesTest : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("farvelo-files-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        for (int n = 1; n < 8; ++n) {
            try {
                rt::Close(n);
            } catch (const rt::Failure&) {
            }
        }
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    static void write(const std::string& p, const std::string& content) {
        std::ofstream(p, std::ios::binary) << content;
    }
    static std::string read(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir;
};

TEST_F(FilesTest, ManySmallWritesLandExactlyAndTheLengthCountsThem) {
    std::mt19937 random(7);
    std::string data(3 * 256 * 1024 + 777, '\0');
    for (char& c : data) {
        c = static_cast<char>(random());
    }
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

}  // namespace
