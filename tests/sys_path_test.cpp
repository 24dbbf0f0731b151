#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "sys/path_query.h"
#include "tests/support/files.h"
#include "tests/support/unprivileged.h"

namespace fs = std::filesystem;

namespace {

using sys::Kind;
using sys::Links;

// A socket bound at `path`; the descriptor is left open for the test's life.
bool bindSocket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (fd < 0 || text.size() >= sizeof(address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

// What is looked at, and the answers with links followed and not.
struct Answer {
    Kind kind;
    int error;  // 0 when found
};
struct Row {
    const char* name;
    std::function<fs::path(const fs::path& dir)> make;
    Answer followed;
    Answer notFollowed;
};

void expectAnswer(const sys::PathFacts& facts, const Answer& expected, const std::string& what) {
    EXPECT_EQ(facts.kind, expected.kind) << what;
    EXPECT_EQ(facts.error, expected.error) << what << ": " << std::strerror(facts.error);
    EXPECT_EQ(facts.found(), expected.kind != Kind::None) << what;
    EXPECT_EQ(facts.absent(), expected.error == ENOENT || expected.error == ENOTDIR) << what;
}

void checkRows(const std::vector<Row>& rows) {
    testsupport::ScratchDir scratch{"sys-path"};
    for (const Row& row : rows) {
        const fs::path dir = scratch / row.name;
        fs::create_directory(dir);
        const std::string path = row.make(dir).string();
        expectAnswer(sys::whatIsAt(path, Links::Follow), row.followed, std::string(row.name) + ", followed");
        expectAnswer(sys::whatIsAt(path, Links::DoNotFollow), row.notFollowed,
                     std::string(row.name) + ", not followed");
    }
}

fs::path file(const fs::path& dir) {
    testsupport::writeFile(dir / "file", "12345");
    return dir / "file";
}

TEST(WhatIsAt, EveryKindOfPath) {
    const Answer file_{Kind::File, 0}, folder{Kind::Folder, 0}, link{Kind::Link, 0};
    checkRows({
        {"file", file, file_, file_},
        {"folder", [](const fs::path& d) { return d; }, folder, folder},
        {"link-to-file",
         [](const fs::path& d) {
             fs::create_symlink(file(d), d / "link");
             return d / "link";
         },
         file_, link},
        {"link-to-folder",
         [](const fs::path& d) {
             fs::create_directory_symlink(d, d / "link");
             return d / "link";
         },
         folder, link},
        {"dangling-link",
         [](const fs::path& d) {
             fs::create_symlink(d / "nowhere", d / "link");
             return d / "link";
         },
         {Kind::None, ENOENT},
         link},
        {"loop-of-links",
         [](const fs::path& d) {
             fs::create_symlink(d / "b", d / "a");
             fs::create_symlink(d / "a", d / "b");
             return d / "a";
         },
         {Kind::None, ELOOP},
         link},
        {"fifo-without-writer",
         [](const fs::path& d) {
             ::mkfifo((d / "fifo").c_str(), 0600);
             return d / "fifo";
         },
         {Kind::Pipe, 0},
         {Kind::Pipe, 0}},
        {"socket",
         [](const fs::path& d) {
             EXPECT_TRUE(bindSocket(d / "sock"));
             return d / "sock";
         },
         {Kind::Socket, 0},
         {Kind::Socket, 0}},
        {"device",
         [](const fs::path&) { return fs::path("/dev/null"); },
         {Kind::Device, 0},
         {Kind::Device, 0}},
        {"missing",
         [](const fs::path& d) { return d / "missing"; },
         {Kind::None, ENOENT},
         {Kind::None, ENOENT}},
        {"empty-path",
         [](const fs::path&) { return fs::path(); },
         {Kind::None, ENOENT},
         {Kind::None, ENOENT}},
        {"under-a-file",
         [](const fs::path& d) { return file(d) / "inside"; },
         {Kind::None, ENOTDIR},
         {Kind::None, ENOTDIR}},
    });
}

// As root, the test runs again as an ordinary user, whom permissions stop.
TEST(WhatIsAt, AFolderWithoutSearchPermissionLeavesItUnknown) {
    if (testsupport::ranUnprivileged()) {
        return;
    }
    checkRows({
        {"no-search-permission",
         [](const fs::path& d) {
             const fs::path inside = file(d);
             fs::permissions(d, fs::perms::owner_read | fs::perms::owner_write);
             return inside;
         },
         {Kind::None, EACCES},
         {Kind::None, EACCES}},
    });
}

TEST(WhatIsAt, TellsTheSizeTimeAndTheSameFileThroughALink) {
    testsupport::ScratchDir scratch{"sys-path"};
    const fs::path original = file(scratch.path());
    fs::create_symlink(original, scratch / "link");
    testsupport::writeFile(scratch / "other", "12345");
    const timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, original.c_str(), times, 0), 0);

    const sys::PathFacts facts = sys::whatIsAt(original.string(), Links::Follow);
    EXPECT_EQ(facts.size, 5);
    EXPECT_EQ(facts.modified.tv_sec, 1234567890);
    EXPECT_EQ(facts.modified.tv_nsec, 123456789);
    EXPECT_TRUE(facts.id.linked);
    EXPECT_TRUE(sys::whatIsAt((scratch / "link").string(), Links::Follow).is(facts.id));
    EXPECT_FALSE(sys::whatIsAt((scratch / "link").string(), Links::DoNotFollow).is(facts.id));
    EXPECT_FALSE(sys::whatIsAt((scratch / "other").string(), Links::Follow).is(facts.id));
    const sys::PathFacts missing = sys::whatIsAt((scratch / "missing").string(), Links::Follow);
    EXPECT_FALSE(missing.is(missing.id)) << "nothing is no file";
}

// The same facts through a folder held open, and of a file held open, as
// the terminal asks them.
TEST(WhatIsAt, InAFolderHeldOpenAndOfAnOpenFile) {
    testsupport::ScratchDir scratch{"sys-path"};
    const fs::path original = file(scratch.path());
    fs::create_symlink(original.filename(), scratch / "link");
    const int folder = ::open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    const sys::PathFacts byPath = sys::whatIsAt(original.string(), Links::Follow);
    EXPECT_TRUE(sys::whatIsAt(folder, original.filename().string(), Links::Follow).is(byPath.id));
    EXPECT_TRUE(sys::whatIsAt(folder, "link", Links::Follow).is(byPath.id));
    EXPECT_EQ(sys::whatIsAt(folder, "link", Links::DoNotFollow).kind, Kind::Link);
    EXPECT_TRUE(sys::whatIsAt(folder, "missing", Links::Follow).absent());
    EXPECT_TRUE(sys::whatIsAt(folder, original.string(), Links::Follow).is(byPath.id)) << "an absolute path";

    const int fd = ::open(original.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const sys::PathFacts open = sys::whatIsOpen(fd);
    EXPECT_TRUE(open.is(byPath.id));
    EXPECT_EQ(open.kind, Kind::File);
    ASSERT_EQ(::unlink(original.c_str()), 0);
    EXPECT_FALSE(sys::whatIsOpen(fd).id.linked) << "a file that has lost its name";
    EXPECT_FALSE(sys::whatIsOpen(-1).found());
    ::close(fd);
    ::close(folder);
}

// One switch over the mode bits, and the words for each kind.
TEST(Kinds, OfTheModeBitsAndInWords) {
    const struct {
        mode_t mode;
        Kind kind;
        const char* words;
    } rows[] = {
        {S_IFREG | 0644, Kind::File, "a regular file"}, {S_IFDIR | 0755, Kind::Folder, "a folder"},
        {S_IFLNK | 0777, Kind::Link, "a link"},         {S_IFIFO | 0600, Kind::Pipe, "a named pipe"},
        {S_IFCHR | 0666, Kind::Device, "a device"},     {S_IFBLK | 0660, Kind::Device, "a device"},
        {S_IFSOCK | 0755, Kind::Socket, "a socket"},    {0, Kind::Other, "an unknown kind of file"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(sys::kindOfMode(row.mode), row.kind) << row.words;
        EXPECT_STREQ(sys::kindInWords(row.kind), row.words);
    }
}

}  // namespace
