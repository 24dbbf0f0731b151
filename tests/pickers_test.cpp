// The source file picker and the destination folder picker, driven through
// the real dialogs on the real window.
#include <QApplication>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/farvelo.h"
#include "pickers/pickers.h"
#include "tests/pickers_dialog.h"
#include "tests/support/files.h"
#include "tests/support/window_fixture.h"

namespace {

namespace fs = std::filesystem;
using pickertest::Answer;
using pickertest::answerNextFileDialog;
using pickertest::ShownDialog;
using namespace std::string_literals;

// A path of exactly `length` characters below `base`: folders with names of
// 100 characters (created), then a last name filling the rest.
std::string pathOfLength(const std::string& base, std::size_t length) {
    std::string path = base;
    while (length - path.size() > 1 + 100 + 1 + 20) {
        path += '/' + std::string(100, 'd');
        fs::create_directory(path);
    }
    path += '/';
    path += std::string(length - path.size(), 'n');
    return path;
}

std::vector<std::string> listed(const platform::FileListBox& list) {
    std::vector<std::string> names;
    for (int i = 0; i < list.ListCount(); ++i) {
        names.push_back(list.List(i));
    }
    return names;
}

class PickerTest : public testsupport::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(temp.isValid());
        dir = temp.path().toStdString();
    }

    // Enters a source as a person typing it would, enabling the destination.
    void enterSource(const std::string& path) {
        w().Filepath->setText(path);
        ASSERT_TRUE(w().Browsedestination->isEnabled());
    }

    QTemporaryDir temp;
    std::string dir;
};

// ---- Source file picker ------------------------------------------------

struct ChosenFileCase {
    const char* name;
    std::string (*path)(const std::string& dir);  // the path typed, made below `dir`
    bool exists;
};

class ChoosingAFile : public PickerTest, public testing::WithParamInterface<ChosenFileCase> {};

TEST_P(ChoosingAFile, PutsItsFullPathIntoTheSourceBox) {
    const std::string path = GetParam().path(dir);
    if (GetParam().exists) {
        testsupport::writeFile(path, "data");
    }
    ShownDialog shown;
    answerNextFileDialog(&shown, Answer::TypeAndEnter, path);
    w().Browsefile->click();

    ASSERT_TRUE(shown.fileDialog);
    EXPECT_FALSE(shown.stayedOpen);
    EXPECT_EQ(shown.title, QStringLiteral("File Da Copiare"));
    EXPECT_EQ(shown.directory, QStringLiteral("/"));
    EXPECT_EQ(shown.fileTypes, QStringList{QStringLiteral("Tutti i files *.*")});
    EXPECT_EQ(shown.nameField, QString());
    EXPECT_EQ(shown.mode, QFileDialog::AnyFile);
    EXPECT_TRUE(shown.qtsOwn);
    EXPECT_TRUE(shown.appModal);
    EXPECT_EQ(shown.owner, &w());

    EXPECT_EQ(w().Filepath->Text(), path);
    EXPECT_EQ(w().Filepath->text().indexOf(QChar(u'\0')), -1);
    EXPECT_TRUE(w().Destinationpath->isEnabled());
    EXPECT_TRUE(w().Browsedestination->isEnabled());
    EXPECT_EQ(fs::exists(path), GetParam().exists) << "the dialog creates no file";
}

TEST_F(PickerTest, TheOpenDialogGivesThePathWithoutTheBuffersPadding) {
    const std::string path = dir + "/sorgente.bin";
    testsupport::writeFile(path, "data");
    ShownDialog shown;
    answerNextFileDialog(&shown, Answer::TypeAndEnter, path);
    const std::string chosen =
        General::ShowOpenDialog(&w(), qApp, "Tutti i files *.*\0*.*\0\0"s, "/", "File Da Copiare", 0);
    ASSERT_TRUE(shown.fileDialog);
    EXPECT_EQ(chosen, path);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChoosingAFile,
    testing::Values(ChosenFileCase{"existing_file", [](const std::string& d) { return d + "/sorgente.bin"; },
                                   true},
                    ChosenFileCase{"name_of_a_file_that_does_not_exist",
                                   [](const std::string& d) { return d + "/nuovo.txt"; }, false},
                    ChosenFileCase{"file_named_like_the_cancel_marker",
                                   [](const std::string& d) { return d + "/Cancella"; }, true},
                    ChosenFileCase{"path_of_255_characters_fills_the_buffer",
                                   [](const std::string& d) { return pathOfLength(d, 255); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct UnchangedCase {
    const char* name;
    Answer answer;
    std::size_t typedLength;  // length of the path typed before the answer; 0: none
};

class SourceUnchanged : public PickerTest, public testing::WithParamInterface<UnchangedCase> {};

TEST_P(SourceUnchanged, KeepsTheSourceAndTheDestinationControlsAsTheyWere) {
    std::string typed;
    if (GetParam().typedLength > 0) {
        typed = pathOfLength(dir, GetParam().typedLength);
        testsupport::writeFile(typed, "data");
    }
    ShownDialog shown;
    answerNextFileDialog(&shown, GetParam().answer, typed);
    w().Browsefile->click();

    ASSERT_TRUE(shown.fileDialog);
    EXPECT_FALSE(shown.stayedOpen);
    EXPECT_EQ(w().Filepath->Text(), "");
    EXPECT_FALSE(w().Destinationpath->isEnabled());
    EXPECT_FALSE(w().Browsedestination->isEnabled());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, SourceUnchanged,
                         testing::Values(UnchangedCase{"escape", Answer::Escape, 0},
                                         UnchangedCase{"closed", Answer::Close, 0},
                                         UnchangedCase{"path_of_256_characters", Answer::TypeAndEnter, 256},
                                         UnchangedCase{"path_of_400_characters", Answer::TypeAndEnter, 400}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PickerTest, ACancelledChoiceKeepsAnEarlierSource) {
    enterSource("/earlier/source.bin");
    ShownDialog shown;
    answerNextFileDialog(&shown, Answer::Escape);
    w().Browsefile->click();
    ASSERT_TRUE(shown.fileDialog);
    EXPECT_EQ(w().Filepath->Text(), "/earlier/source.bin");
}

TEST_F(PickerTest, TheOpenDialogListsFilesOfEveryName) {
    testsupport::writeFile(dir + "/LEGGIMI", "data");
    testsupport::writeFile(dir + "/nota.txt", "data");
    std::vector<std::pair<QString, bool>> entries;  // name, selectable
    ShownDialog shown;
    answerNextFileDialog(&shown, [&](QFileDialog& dialog) {
        dialog.setDirectory(QString::fromStdString(dir));
        auto* model = dialog.findChild<QFileSystemModel*>();
        if (!model) {
            return;
        }
        const QModelIndex folder = model->index(QString::fromStdString(dir));
        (void)QTest::qWaitFor([&] { return model->rowCount(folder) >= 2; }, 5000);
        for (int row = 0; row < model->rowCount(folder); ++row) {
            const QModelIndex entry = model->index(row, 0, folder);
            entries.emplace_back(model->fileName(entry), (model->flags(entry) & Qt::ItemIsEnabled) != 0);
        }
        dialog.reject();
    });
    w().Browsefile->click();
    ASSERT_TRUE(shown.fileDialog);
    std::sort(entries.begin(), entries.end());
    const std::vector<std::pair<QString, bool>> expected = {{QStringLiteral("LEGGIMI"), true},
                                                            {QStringLiteral("nota.txt"), true}};
    EXPECT_EQ(entries, expected);
}

TEST_F(PickerTest, NothingOfAnEarlierUseShows) {
    ShownDialog first;
    answerNextFileDialog(&first, [&](QFileDialog& dialog) {
        dialog.setDirectory(QString::fromStdString(dir));
        pickertest::nameField(dialog)->setText(QStringLiteral("abbozzo"));
        dialog.reject();
    });
    w().Browsefile->click();
    ASSERT_TRUE(first.fileDialog);

    for (auto* button : {w().Browsefile, w().Browsedestination}) {
        SCOPED_TRACE(button->objectName().toStdString());
        enterSource("/any/source.bin");
        ShownDialog again;
        answerNextFileDialog(&again, Answer::Escape);
        button->click();
        ASSERT_TRUE(again.fileDialog);
        EXPECT_EQ(again.directory, QStringLiteral("/"));
        EXPECT_EQ(again.nameField, QString());
        EXPECT_FALSE(again.history.contains(QString::fromStdString(dir)));
        EXPECT_FALSE(again.canGoBack);
    }
}

// ---- Destination folder picker -------------------------------------------

struct FolderCase {
    const char* name;
    std::string (*folder)(const std::string& dir);  // the folder typed, made below `dir`
    const char* typedSuffix;                        // typed after the folder
    std::string source;
    std::string (*destination)(const std::string& folder);
};

class ChoosingAFolder : public PickerTest, public testing::WithParamInterface<FolderCase> {};

TEST_P(ChoosingAFolder, FormsTheDestinationFromTheFolderAndTheSourceName) {
    const FolderCase& c = GetParam();
    const std::string folder = c.folder(dir);
    fs::create_directories(folder);
    enterSource(c.source);
    ShownDialog shown;
    answerNextFileDialog(&shown, Answer::TypeAndEnter, folder + c.typedSuffix);
    w().Browsedestination->click();

    ASSERT_TRUE(shown.fileDialog);
    EXPECT_FALSE(shown.stayedOpen);
    EXPECT_EQ(shown.title, QStringLiteral("Cartella Di Desyinazione..."));
    EXPECT_EQ(shown.directory, QStringLiteral("/"));
    EXPECT_EQ(shown.mode, QFileDialog::Directory);
    EXPECT_TRUE(shown.dirsOnly);
    EXPECT_TRUE(shown.qtsOwn);
    EXPECT_TRUE(shown.appModal);
    EXPECT_EQ(shown.owner, &w());

    EXPECT_EQ(w().Destinationpath->Text(), c.destination(folder));
    const std::string folderText = folder.ends_with('/') ? folder : folder + '/';
    EXPECT_EQ(w().File1->path(), folderText);
    EXPECT_EQ(w().Filepath->Text(), c.source);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChoosingAFolder,
    testing::Values(
        FolderCase{"folder", [](const std::string& d) { return d + "/destinazione"; }, "",
                   "/sorgenti/dati.bin", [](const std::string& f) { return f + "/dati.bin"; }},
        FolderCase{"folder_typed_with_its_separator",
                   [](const std::string& d) { return d + "/destinazione"; }, "/", "/sorgenti/dati.bin",
                   [](const std::string& f) { return f + "/dati.bin"; }},
        FolderCase{"root", [](const std::string&) { return std::string("/"); }, "", "/sorgenti/dati.bin",
                   [](const std::string&) { return std::string("/dati.bin"); }},
        FolderCase{"source_without_a_separator", [](const std::string& d) { return d + "/destinazione"; }, "",
                   "dati.bin", [](const std::string& f) { return f + "/"; }},
        FolderCase{"source_ending_in_a_separator", [](const std::string& d) { return d + "/destinazione"; },
                   "", "/sorgenti/", [](const std::string& f) { return f + "/"; }},
        FolderCase{"folder_path_of_511_characters_fills_the_buffer",
                   [](const std::string& d) { return pathOfLength(d, 511); }, "", "/sorgenti/dati.bin",
                   [](const std::string& f) { return f + "/dati.bin"; }}),
    [](const auto& info) { return std::string(info.param.name); });

class FolderUnchanged : public PickerTest, public testing::WithParamInterface<UnchangedCase> {};

TEST_P(FolderUnchanged, LeavesTheDestinationAndTheFileListAsTheyWere) {
    testsupport::writeFile(dir + "/gia.txt", "data");
    enterSource("/sorgenti/dati.bin");
    w().Destinationpath->setText(std::string("/a/mano/dati.bin"));
    w().File1->setPath(dir);
    std::string typed;
    if (GetParam().typedLength > 0) {
        typed = pathOfLength(dir, GetParam().typedLength);
        fs::create_directory(typed);
    }
    ShownDialog shown;
    answerNextFileDialog(&shown, GetParam().answer, typed);
    w().Browsedestination->click();

    ASSERT_TRUE(shown.fileDialog);
    EXPECT_FALSE(shown.stayedOpen);
    EXPECT_EQ(w().Destinationpath->Text(), "/a/mano/dati.bin");
    EXPECT_EQ(w().File1->path(), dir);
    EXPECT_EQ(listed(*w().File1), std::vector<std::string>{"gia.txt"});
    EXPECT_EQ(w().Filepath->Text(), "/sorgenti/dati.bin");
}

INSTANTIATE_TEST_SUITE_P(
    Table, FolderUnchanged,
    testing::Values(UnchangedCase{"escape", Answer::Escape, 0}, UnchangedCase{"closed", Answer::Close, 0},
                    UnchangedCase{"folder_path_of_512_characters", Answer::TypeAndEnter, 512}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PickerTest, WithNoSourceTheBrowserDoesNotOpen) {
    // The button stays enabled once a source was entered, also after clearing it.
    enterSource("/sorgenti/dati.bin");
    w().Filepath->clear();
    w().Destinationpath->setText(std::string("/a/mano"));
    const std::string listedBefore = w().File1->path();
    ShownDialog shown;
    answerNextFileDialog(&shown, Answer::Escape);
    w().Browsedestination->click();
    QTest::qWait(50);

    EXPECT_FALSE(shown.seen);
    EXPECT_EQ(testsupport::pendingAnswers(), 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(w().Destinationpath->Text(), "/a/mano");
    EXPECT_EQ(w().File1->path(), listedBefore);
}

TEST_F(PickerTest, TheFileListHoldsTheFolderAsItWasWhenChosen) {
    const std::string folder = dir + "/destinazione";
    fs::create_directory(folder);
    testsupport::writeFile(folder + "/uno.bin", "data");
    testsupport::writeFile(folder + "/.nascosto", "data");
    fs::create_directory(folder + "/cartella");
    enterSource("/sorgenti/dati.bin");

    ShownDialog shown;
    answerNextFileDialog(&shown, Answer::TypeAndEnter, folder);
    w().Browsedestination->click();
    ASSERT_TRUE(shown.fileDialog);
    EXPECT_EQ(listed(*w().File1), std::vector<std::string>{"uno.bin"});

    testsupport::writeFile(folder + "/due.bin", "data");
    w().Destinationpath->setText(folder + "/altro.bin");
    EXPECT_EQ(listed(*w().File1), std::vector<std::string>{"uno.bin"});

    ShownDialog again;
    answerNextFileDialog(&again, Answer::TypeAndEnter, folder);
    w().Browsedestination->click();
    ASSERT_TRUE(again.fileDialog);
    EXPECT_EQ(listed(*w().File1), (std::vector<std::string>{"due.bin", "uno.bin"}));
}

// ---- The keyboard ------------------------------------------------------

TEST_F(PickerTest, AccessKeysOpenTheDialogsAndTypedPathsConfirmThem) {
    const std::string source = dir + "/sorgente.bin";
    const std::string folder = dir + "/destinazione";
    testsupport::writeFile(source, "data");
    fs::create_directory(folder);

    ShownDialog file;
    answerNextFileDialog(&file, Answer::TypeAndEnter, source);
    QTest::keyClick(w().windowHandle(), Qt::Key_P, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return file.seen && !QApplication::activeModalWidget(); }, 5000));
    EXPECT_EQ(file.title, QStringLiteral("File Da Copiare"));
    EXPECT_EQ(w().Filepath->Text(), source);

    ShownDialog browser;
    answerNextFileDialog(&browser, Answer::TypeAndEnter, folder);
    QApplication::setActiveWindow(window.get());
    QTest::keyClick(w().windowHandle(), Qt::Key_R, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.seen && !QApplication::activeModalWidget(); }, 5000));
    EXPECT_EQ(browser.title, QStringLiteral("Cartella Di Desyinazione..."));
    EXPECT_EQ(browser.mode, QFileDialog::Directory);
    EXPECT_EQ(w().Destinationpath->Text(), folder + "/sorgente.bin");
}

}  // namespace
