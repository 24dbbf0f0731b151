// The hidden file list: a snapshot of a folder's regular files.
#include <sys/stat.h>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/controls.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> listed(const platform::FileListBox& list) {
    std::vector<std::string> names;
    for (int i = 0; i < list.ListCount(); ++i) {
        names.push_back(list.List(i));
    }
    return names;
}

TEST(FileListBox, ListsRegularFilesAndLinksToThemOnly) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::string dir = temp.path().toStdString();
    testsupport::writeFile(dir + "/file.txt", "data");
    testsupport::writeFile(dir + "/Cancella", "data");
    testsupport::writeFile(dir + "/.nascosto", "data");
    testsupport::writeFile(dir + "/caf\xe9.bin", "data");  // a name that is not UTF-8
    fs::create_directory(dir + "/cartella");
    fs::create_symlink(dir + "/file.txt", dir + "/link-a-file");
    fs::create_symlink(dir + "/file.txt", dir + "/.link-nascosto");
    fs::create_directory_symlink(dir + "/cartella", dir + "/link-a-cartella");
    fs::create_symlink(dir + "/manca", dir + "/link-rotto");
    ASSERT_EQ(mkfifo((dir + "/coda").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir + "/.coda").c_str(), 0600), 0);
    fs::create_symlink(dir + "/coda", dir + "/link-a-coda");

    platform::FileListBox list;
    list.setPath(dir + "/");
    EXPECT_EQ(list.path(), dir + "/");
    EXPECT_EQ(listed(list), (std::vector<std::string>{"Cancella", "caf\xe9.bin", "file.txt", "link-a-file"}));
    EXPECT_EQ(list.count(), list.ListCount());
    EXPECT_EQ(list.List(-1), "");
    EXPECT_EQ(list.List(list.ListCount()), "");
}

TEST(FileListBox, IsASnapshotUntilTheFolderIsSetAgain) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::string dir = temp.path().toStdString();
    testsupport::writeFile(dir + "/uno", "data");
    platform::FileListBox list;
    list.setPath(dir);
    testsupport::writeFile(dir + "/due", "data");
    fs::remove(dir + "/uno");
    EXPECT_EQ(listed(list), std::vector<std::string>{"uno"});
    list.setPath(dir);
    EXPECT_EQ(listed(list), std::vector<std::string>{"due"});
}

TEST(FileListBox, AFolderThatCannotBeReadListsNothing) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::string dir = temp.path().toStdString();
    testsupport::writeFile(dir + "/uno", "data");
    platform::FileListBox list;
    list.setPath(dir);
    ASSERT_EQ(list.ListCount(), 1);
    for (const std::string& folder : {dir + "/manca", dir + "/uno", std::string()}) {
        SCOPED_TRACE(folder);
        list.setPath(folder);
        EXPECT_EQ(list.ListCount(), 0);
        EXPECT_EQ(list.count(), 0);
    }
}

// The working folder for the span of a test.
class InFolder {
public:
    explicit InFolder(const std::string& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

std::vector<std::string> items(const platform::FileListBox& list) {
    std::vector<std::string> names;
    for (int i = 0; i < list.count(); ++i) {
        names.push_back(QFile::encodeName(list.item(i)->text()).toStdString());
    }
    return names;
}

TEST(FileListBox, StartsWithTheWorkingFolderInItsListAndItsItems) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::string dir = temp.path().toStdString();
    testsupport::writeFile(dir + "/uno", "data");
    testsupport::writeFile(dir + "/due", "data");
    const InFolder inside(dir);
    platform::FileListBox list;
    EXPECT_EQ(list.path(), fs::current_path().string());
    EXPECT_EQ(listed(list), (std::vector<std::string>{"due", "uno"}));
    QCoreApplication::processEvents();
    EXPECT_EQ(items(list), (std::vector<std::string>{"due", "uno"}));
}

TEST(FileListBox, AFolderSetBeforeTheEventLoopRunsKeepsItsItems) {
    QTemporaryDir start;
    QTemporaryDir chosen;
    ASSERT_TRUE(start.isValid() && chosen.isValid());
    testsupport::writeFile(start.path().toStdString() + "/iniziale", "data");
    testsupport::writeFile(chosen.path().toStdString() + "/scelto", "data");
    const InFolder inside(start.path().toStdString());
    platform::FileListBox list;
    list.setPath(chosen.path().toStdString());
    QCoreApplication::processEvents();
    EXPECT_EQ(listed(list), std::vector<std::string>{"scelto"});
    EXPECT_EQ(items(list), std::vector<std::string>{"scelto"});
}

}  // namespace
