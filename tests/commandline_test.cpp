// The command line, read before the toolkit starts.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/commandline.h"

namespace {

namespace fs = std::filesystem;
using startup::Request;

// A folder of its own, made the working folder while the test runs, with a
// file, a link to it, a folder, a pipe and a broken link.
class CommandLineTest : public testing::Test {
protected:
    void SetUp() override {
        previous = fs::current_path();
        dir = fs::temp_directory_path() / ("farvelo-cmdline-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "cartella");
        std::ofstream(dir / "SETUP.EX_") << "data";
        fs::create_symlink(dir / "SETUP.EX_", dir / "link");
        fs::create_symlink(dir / "manca", dir / "link-rotto");
        ASSERT_EQ(::mkfifo((dir / "coda").c_str(), 0600), 0);
        fs::current_path(dir);
    }
    void TearDown() override {
        fs::current_path(previous);
        fs::remove_all(dir);
    }

    fs::path previous;
    fs::path dir;
};

struct Case {
    const char* name;
    std::vector<std::string> arguments;
    Request request;
    std::string file;     // relative to the folder; empty: none
    std::string problem;  // a part of the problem's text
};

TEST_F(CommandLineTest, ReadsOptionsAndOneFile) {
    const Case cases[] = {
        {"nothing", {}, Request::OpenWindow, "", ""},
        {"an absolute file", {(dir / "SETUP.EX_").string()}, Request::OpenWindow, "SETUP.EX_", ""},
        {"a relative file", {"SETUP.EX_"}, Request::OpenWindow, "SETUP.EX_", ""},
        {"a relative file with dots", {"./cartella/../SETUP.EX_"}, Request::OpenWindow, "SETUP.EX_", ""},
        {"a link keeps its own name", {"link"}, Request::OpenWindow, "link", ""},
        {"a file after --", {"--", "SETUP.EX_"}, Request::OpenWindow, "SETUP.EX_", ""},
        {"help", {"--help"}, Request::ShowHelp, "", ""},
        {"short help", {"-h"}, Request::ShowHelp, "", ""},
        {"version", {"--version"}, Request::ShowVersion, "", ""},
        {"help before a mistake", {"--help", "--bogus"}, Request::ShowHelp, "", ""},
        {"version after a file", {"SETUP.EX_", "--version"}, Request::ShowVersion, "", ""},
        {"a unique start of --version", {"--vers"}, Request::ShowVersion, "", ""},
        {"an unknown option", {"--bogus"}, Request::UsageError, "", "'--bogus'"},
        {"an option of the terminal without its mode", {"-f", "SETUP.EX_"}, Request::UsageError, "",
         "l'opzione '-f' vale solo con -x"},
        {"a mode asked for", {"-x", "SETUP.EX_"}, Request::Terminal, "", ""},
        {"a toolkit option without its value",
         {"-style"},
         Request::UsageError,
         "",
         "'-style' vuole un valore"},
        {"a toolkit option's name misspelt", {"-stile", "Fusion"}, Request::UsageError, "", "'-stile'"},
        {"an option with a value", {"--help=all"}, Request::UsageError, "", "'--help=all'"},
        {"two files", {"SETUP.EX_", "link"}, Request::UsageError, "", "'link'"},
        {"an empty name", {""}, Request::UsageError, "", "vuoto"},
        {"an option after --", {"--", "--help"}, Request::FileError, "", "'--help'"},
        {"a missing file", {"manca.txt"}, Request::FileError, "", "'manca.txt': file o cartella inesistente"},
        {"a broken link", {"link-rotto"}, Request::FileError, "", "file o cartella inesistente"},
        {"a folder", {"cartella"}, Request::FileError, "", "'cartella' è una cartella, non un file"},
        {"a pipe", {"coda"}, Request::FileError, "", "'coda' non è un file regolare (è una pipe con nome)"},
        {"a device", {"/dev/null"}, Request::FileError, "", "'/dev/null' non è un file regolare (è un dispositivo)"},
        {"a file under a file", {"SETUP.EX_/x"}, Request::FileError, "",
         "impossibile aprire 'SETUP.EX_/x': una parte del percorso non è una cartella"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const startup::CommandLine line = startup::parseCommandLine(c.arguments);
        EXPECT_EQ(line.request, c.request);
        EXPECT_EQ(line.file, c.file.empty() ? "" : (dir / c.file).string());
        EXPECT_NE(line.problem.find(c.problem), std::string::npos) << line.problem;
        EXPECT_EQ(line.problem.empty(), c.problem.empty());
    }
}

// Qt's own options go to the toolkit with their values, in their order; a
// file among them stays ours.
TEST_F(CommandLineTest, SetsTheToolkitsOptionsAside) {
    struct ToolkitCase {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> toolkit;
        std::string file;  // relative to the folder; empty: none
    };
    const ToolkitCase cases[] = {
        {"a style", {"-style", "Fusion"}, {"-style", "Fusion"}, ""},
        {"a style after =", {"-style=Fusion"}, {"-style=Fusion"}, ""},
        {"two dashes", {"--style", "Fusion", "--reverse"}, {"--style", "Fusion", "--reverse"}, ""},
        {"a platform and a file",
         {"-platform", "offscreen", "SETUP.EX_"},
         {"-platform", "offscreen"},
         "SETUP.EX_"},
        {"a file between options",
         {"-reverse", "SETUP.EX_", "-qwindowgeometry", "300x200+10+10"},
         {"-reverse", "-qwindowgeometry", "300x200+10+10"},
         "SETUP.EX_"},
        {"a value like an option", {"-qwindowtitle", "--help"}, {"-qwindowtitle", "--help"}, ""},
        {"the X11 platform's",
         {"-display", ":0", "-name", "farvelo", "-stylesheet", "a.qss"},
         {"-display", ":0", "-name", "farvelo", "-stylesheet", "a.qss"},
         ""},
        {"after -- a file", {"--", "-reverse"}, {}, "-reverse"},
    };
    std::ofstream(dir / "-reverse") << "data";
    for (const ToolkitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const startup::CommandLine line = startup::parseCommandLine(c.arguments);
        EXPECT_EQ(line.request, Request::OpenWindow) << line.problem;
        EXPECT_EQ(line.toolkitOptions, c.toolkit);
        EXPECT_EQ(line.file, c.file.empty() ? "" : (dir / c.file).string());
    }
}

TEST_F(CommandLineTest, KeepsDotsThatALinkedFolderGivesTheirMeaning) {
    // "hop/../SETUP.EX_" through a link to another folder is that folder's
    // parent's file, not this folder's: the path is kept as written.
    fs::create_directories(dir / "altrove" / "dentro");
    std::ofstream(dir / "altrove" / "SETUP.EX_") << "other";
    fs::create_directory_symlink(dir / "altrove" / "dentro", dir / "hop");
    const startup::CommandLine line = startup::parseCommandLine({"hop/../SETUP.EX_"});
    EXPECT_EQ(line.request, Request::OpenWindow);
    EXPECT_EQ(line.file, (dir / "hop/../SETUP.EX_").string());
}

}  // namespace
