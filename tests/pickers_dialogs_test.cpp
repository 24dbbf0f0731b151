// The dialog layer under the pickers: the open-file record and the folder
// browser's path conversion.
#include <QAbstractItemModel>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QWidget>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dialogs.h"
#include "tests/pickers_dialog.h"
#include "tests/support/files.h"

namespace {

using namespace std::string_literals;
using pickertest::Answer;
using pickertest::answerNextFileDialog;
using pickertest::ShownDialog;

class DialogLayer : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        dir = temp.path().toStdString();
        testsupport::writeFile(dir + "/scelto.txt", "data");
    }
    void TearDown() override { testsupport::resetModalAnswers(); }

    // A record over this test's buffers, as a caller fills it.
    platform::OPENFILENAME record(std::uint32_t room, std::uint32_t titleRoom) {
        platform::OPENFILENAME r;
        r.lStructSize = platform::OpenFileNameSize;
        r.lpstrFilter = filters.c_str();
        r.nFilterIndex = 1;
        r.lpstrFile = file.data();
        r.nMaxFile = room;
        r.lpstrFileTitle = title.data();
        r.nMaxFileTitle = titleRoom;
        r.lpstrInitialDir = dir.c_str();
        r.lpstrTitle = "Scegli";
        return r;
    }

    QTemporaryDir temp;
    std::string dir;
    std::string filters = "Testi\0*.txt;*.md\0Tutti i files *.*\0*.*\0\0"s;
    std::string file = std::string(300, '#');
    std::string title = std::string(300, '#');
};

TEST_F(DialogLayer, AConfirmedFileFillsBothBuffersAndTheFilterIndex) {
    const std::string path = dir + "/scelto.txt";
    platform::OPENFILENAME r = record(256, 256);
    r.nFilterIndex = 2;
    ShownDialog shown;
    QStringList nameFilters;
    answerNextFileDialog(&shown, [&](QFileDialog& dialog) {
        nameFilters = dialog.nameFilters();
        dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->setCurrentIndex(0);
        pickertest::typeAndEnter(dialog, path);
    });
    ASSERT_NE(platform::GetOpenFileNameA(r), 0);

    EXPECT_EQ(shown.title, QStringLiteral("Scegli"));
    EXPECT_EQ(shown.directory, QString::fromStdString(dir));
    EXPECT_EQ(shown.fileTypes, (QStringList{QStringLiteral("Testi"), QStringLiteral("Tutti i files *.*")}));
    EXPECT_EQ(shown.selectedFileType, QStringLiteral("Tutti i files *.*"));
    EXPECT_EQ(nameFilters,
              (QStringList{QStringLiteral("Testi (*.txt *.md)"), QStringLiteral("Tutti i files *.* (*)")}));
    EXPECT_EQ(shown.owner, nullptr);
    EXPECT_EQ(file.substr(0, path.size() + 2), path + "\0#"s);
    EXPECT_EQ(title.substr(0, 12), "scelto.txt\0#"s);
    EXPECT_EQ(r.nFilterIndex, 1u);
}

struct RoomCase {
    const char* name;
    int roomLessPath;   // nMaxFile minus the path's length
    int titleLessName;  // nMaxFileTitle minus the name's length
    bool confirmed;
};

class BufferRoom : public DialogLayer, public testing::WithParamInterface<RoomCase> {};

TEST_P(BufferRoom, APathOrNameThatDoesNotFitFailsAndWritesNothing) {
    const std::string path = dir + "/scelto.txt";
    const std::string name = "scelto.txt";
    platform::OPENFILENAME r = record(static_cast<std::uint32_t>(path.size() + GetParam().roomLessPath),
                                      static_cast<std::uint32_t>(name.size() + GetParam().titleLessName));
    ShownDialog shown;
    answerNextFileDialog(&shown, Answer::TypeAndEnter, path);
    EXPECT_EQ(platform::GetOpenFileNameA(r) != 0, GetParam().confirmed);
    ASSERT_TRUE(shown.fileDialog);
    if (GetParam().confirmed) {
        EXPECT_EQ(file.substr(0, path.size() + 1), path + '\0');
        EXPECT_EQ(title.substr(0, name.size() + 1), name + '\0');
    } else {
        EXPECT_EQ(file, std::string(300, '#'));
        EXPECT_EQ(title, std::string(300, '#'));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BufferRoom,
                         testing::Values(RoomCase{"both_fit_exactly", 1, 1, true},
                                         RoomCase{"no_room_for_the_paths_nul", 0, 1, false},
                                         RoomCase{"no_room_for_the_names_nul", 1, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogLayer, ARecordItCannotHonourIsRefusedWithoutADialog) {
    struct Case {
        const char* name;
        void (*spoil)(platform::OPENFILENAME&);
    };
    const Case cases[] = {
        {"size_zero", [](platform::OPENFILENAME& r) { r.lStructSize = 0; }},
        {"other_size", [](platform::OPENFILENAME& r) { r.lStructSize = 88; }},
        {"an_option", [](platform::OPENFILENAME& r) { r.Flags = 0x1000; }},
        {"no_file_buffer", [](platform::OPENFILENAME& r) { r.lpstrFile = nullptr; }},
        {"no_room", [](platform::OPENFILENAME& r) { r.nMaxFile = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::OPENFILENAME r = record(256, 256);
        c.spoil(r);
        ShownDialog shown;
        answerNextFileDialog(&shown, Answer::Escape);
        EXPECT_EQ(platform::GetOpenFileNameA(r), 0);
        EXPECT_FALSE(shown.seen);
        EXPECT_EQ(file, std::string(300, '#'));
        testsupport::resetModalAnswers();
    }
}

TEST_F(DialogLayer, TheFolderBrowserRefusesOtherOptionsWithoutADialog) {
    platform::BROWSEINFO info;
    info.lpszTitle = "Scegli";
    info.ulFlags = platform::BIF_RETURNONLYFSDIRS | 0x40;
    ShownDialog shown;
    answerNextFileDialog(&shown, Answer::Escape);
    EXPECT_EQ(platform::SHBrowseForFolderA(info), nullptr);
    EXPECT_FALSE(shown.seen);
}

TEST_F(DialogLayer, TheFolderBrowserOffersOnlyFolders) {
    platform::BROWSEINFO info;
    info.lpszTitle = "Scegli";
    info.ulFlags = platform::BIF_RETURNONLYFSDIRS;
    ShownDialog shown;
    // A file's path typed with Enter confirms nothing.
    answerNextFileDialog(&shown, Answer::TypeAndEnter, dir + "/scelto.txt");
    EXPECT_EQ(platform::SHBrowseForFolderA(info), nullptr);
    EXPECT_TRUE(shown.stayedOpen);
    EXPECT_EQ(shown.mode, QFileDialog::Directory);
    EXPECT_TRUE(shown.dirsOnly);
}

// The dialogs' own texts are Qt's, in Italian whatever the user's locale;
// their buttons are plain and their list shows whole names.
TEST_F(DialogLayer, BothDialogsSpeakItalianWithPlainButtons) {
    ShownDialog file;
    answerNextFileDialog(&file, Answer::Escape);
    platform::OPENFILENAME r = record(256, 256);
    EXPECT_EQ(platform::GetOpenFileNameA(r), 0);

    ShownDialog folder;
    answerNextFileDialog(&folder, Answer::Escape);
    platform::BROWSEINFO info;
    info.lpszTitle = "Scegli";
    EXPECT_EQ(platform::SHBrowseForFolderA(info), nullptr);

    EXPECT_EQ(file.labels, (QStringList{QStringLiteral("Cerca in:"), QStringLiteral("&Nome del file:"),
                                        QStringLiteral("File di tipo:")}));
    EXPECT_EQ(file.buttons, (QStringList{QStringLiteral("&Apri"), QStringLiteral("Annulla")}));
    EXPECT_EQ(folder.labels, (QStringList{QStringLiteral("Cerca in:"), QStringLiteral("Cartella:"),
                                          QStringLiteral("File di tipo:")}));
    EXPECT_EQ(folder.buttons, (QStringList{QStringLiteral("S&cegli"), QStringLiteral("Annulla")}));
    for (const ShownDialog* shown : {&file, &folder}) {
        EXPECT_FALSE(shown->buttonIcons);
        EXPECT_EQ(shown->viewMode, QFileDialog::List);
    }
}

// The detail view, a click away in the open-file dialog: sizes, types and
// dates as the Italian locale writes them, whatever the system's locale.
TEST_F(DialogLayer, TheDetailViewWritesSizesTypesAndDatesInItalian) {
    ASSERT_TRUE(testsupport::writeFile(dir + "/grande.bin", std::string(3041, 'x')));
    ASSERT_TRUE(QDir(QString::fromStdString(dir)).mkdir(QStringLiteral("sotto")));
    QFile dated(QString::fromStdString(dir + "/grande.bin"));
    ASSERT_TRUE(dated.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        dated.setFileTime(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)), QFileDevice::FileModificationTime));
    dated.close();

    // Each shown row's name with its size, type and date columns.
    std::map<QString, QStringList> rows;
    ShownDialog shown;
    answerNextFileDialog(&shown, [&rows](QFileDialog& dialog) {
        auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        if (!details) {
            dialog.reject();
            return;
        }
        const QAbstractItemModel* model = details->model();
        // The folder is listed from a thread of Qt's; wait for its rows.
        QElapsedTimer waited;
        waited.start();
        while (model->rowCount(details->rootIndex()) < 3 && waited.elapsed() < 5000) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        for (int row = 0; row < model->rowCount(details->rootIndex()); ++row) {
            QStringList columns;
            for (int column = 1; column < 4; ++column) {
                columns << model->index(row, column, details->rootIndex()).data().toString();
            }
            rows[model->index(row, 0, details->rootIndex()).data().toString()] = columns;
        }
        dialog.reject();
    });
    platform::OPENFILENAME r = record(256, 256);
    r.nFilterIndex = 2;  // every file
    EXPECT_EQ(platform::GetOpenFileNameA(r), 0);

    ASSERT_EQ(rows.count(QStringLiteral("grande.bin")), 1u);
    EXPECT_EQ(rows[QStringLiteral("grande.bin")][0], QStringLiteral("2,97 KiB"));
    EXPECT_EQ(rows[QStringLiteral("grande.bin")][2], QStringLiteral("03/02/01 04:05"));
    ASSERT_EQ(rows.count(QStringLiteral("scelto.txt")), 1u);
    EXPECT_EQ(rows[QStringLiteral("scelto.txt")][0], QStringLiteral("4 byte"));
    ASSERT_EQ(rows.count(QStringLiteral("sotto")), 1u);
    EXPECT_EQ(rows[QStringLiteral("sotto")][1], QStringLiteral("Cartella"));
}

// Both dialogs' detail view: each column header ("Nome", "Dimensione",
// "Tipo", "Data ultima modifica") is at least as wide as its text needs.
TEST_F(DialogLayer, EveryColumnHeaderOfTheDetailViewFits) {
    struct Header {
        QString text;
        int width = 0;
        int needed = 0;
    };
    auto recordHeaders = [](std::vector<Header>* headers) {
        return [headers](QFileDialog& dialog) {
            dialog.setViewMode(QFileDialog::Detail);
            QApplication::processEvents();
            if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
                const QHeaderView* header = details->header();
                for (int section = 0; section < header->count(); ++section) {
                    if (!header->isSectionHidden(section)) {
                        headers->push_back({header->model()->headerData(section, Qt::Horizontal).toString(),
                                            header->sectionSize(section), header->sectionSizeHint(section)});
                    }
                }
            }
            dialog.reject();
        };
    };
    std::vector<Header> openHeaders;
    ShownDialog shownOpen;
    answerNextFileDialog(&shownOpen, recordHeaders(&openHeaders));
    platform::OPENFILENAME r = record(256, 256);
    EXPECT_EQ(platform::GetOpenFileNameA(r), 0);
    std::vector<Header> folderHeaders;
    ShownDialog shownFolder;
    answerNextFileDialog(&shownFolder, recordHeaders(&folderHeaders));
    platform::BROWSEINFO browse;
    browse.lpszTitle = "Cartella";
    EXPECT_EQ(platform::SHBrowseForFolderA(browse), nullptr);

    for (const auto* headers : {&openHeaders, &folderHeaders}) {
        ASSERT_EQ(headers->size(), 4u);
        EXPECT_EQ(headers->at(1).text, QStringLiteral("Dimensione"));
        for (const Header& h : *headers) {
            SCOPED_TRACE(h.text.toStdString());
            EXPECT_GE(h.width, h.needed);
        }
    }
}

TEST_F(DialogLayer, AFolderThatIsNotThereIsReportedInItalian) {
    std::vector<testsupport::ShownBox> boxes;
    ShownDialog shown;
    // Typed from a timer of its own, so that the box it brings up, modal in
    // turn, can be answered.
    const std::string missing = dir + "/manca/sotto";
    answerNextFileDialog(&shown, [&missing](QFileDialog& dialog) {
        QTimer::singleShot(0, &dialog, [&dialog, &missing] { pickertest::typeAndEnter(dialog, missing); });
    });
    testsupport::answerNextMessageBox(QMessageBox::Ok, &boxes);
    platform::BROWSEINFO info;
    info.lpszTitle = "Scegli";
    EXPECT_EQ(platform::SHBrowseForFolderA(info), nullptr);
    EXPECT_TRUE(shown.stayedOpen);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(
        boxes[0].text,
        QStringLiteral("sotto\nCartella non trovata.\nVerifica che sia stato inserito il nome corretto della "
                       "cartella."));
    EXPECT_EQ(boxes[0].buttons, QStringList{QStringLiteral("OK")});
}

struct PathCase {
    const char* name;
    bool folder;
    std::string path;
    std::size_t size;
    bool written;
};

class PathConversion : public testing::TestWithParam<PathCase> {};

TEST_P(PathConversion, WritesThePathWhenItAndItsNulFit) {
    const PathCase& c = GetParam();
    const platform::ITEMIDLIST item{c.path};
    std::string buffer(600, ' ');
    const int result = platform::SHGetPathFromIDListA(c.folder ? &item : nullptr, buffer.data(), c.size);
    EXPECT_EQ(result != 0, c.written);
    if (c.written) {
        EXPECT_EQ(buffer.substr(0, c.path.size() + 2), c.path + "\0 "s);
    } else {
        EXPECT_EQ(buffer, std::string(600, ' '));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PathConversion,
    testing::Values(PathCase{"folder", true, "/home/anna", 512, true}, PathCase{"root", true, "/", 512, true},
                    PathCase{"path_of_511_fills_512", true, std::string(511, 'd'), 512, true},
                    PathCase{"path_of_512_does_not_fit", true, std::string(512, 'd'), 512, false},
                    PathCase{"no_folder", false, "/home/anna", 512, false},
                    PathCase{"empty_path", true, "", 512, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
