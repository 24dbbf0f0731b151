// The program answers the terminal's modes, the help, the version and the
// command line's mistakes without loading the toolkit: the real program run
// with the dynamic loader's log of the libraries it loads (LD_DEBUG=libs),
// and the window's start, which loads them, as the proof that the log would
// show them. Without its window library the program says so in one line.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/exec_program.h"
#include "tests/support/files.h"
#include "tools/szdd_encoder.h"
#include "tools/szdd_sample.h"

namespace fs = std::filesystem;

namespace {

const fs::path Program = fs::path(FARVELO_BUILD_DIR) / "farvelo";

struct Outcome {
    int status = -1;  // the exit status; -1 when ended by a signal
    std::string out;
    std::string err;
    std::set<std::string> loaded;  // the file names of the libraries the loader loaded
};

// The libraries named in the loader's log lines "calling init: PATH" and
// "file=NAME [0];  generating link map" (the program itself is not in them).
std::set<std::string> librariesIn(const std::string& log) {
    std::set<std::string> names;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        for (const std::string& marker : {std::string("calling init: "), std::string("file=")}) {
            const std::size_t at = line.find(marker);
            if (at == std::string::npos) {
                continue;
            }
            std::string name = line.substr(at + marker.size());
            name = name.substr(0, name.find_first_of(" \t;"));
            names.insert(fs::path(name).filename().string());
        }
    }
    return names;
}

// Runs `program` with `arguments` in `folder`, with no display, standard
// input from /dev/null, and the loader's log of the libraries it loads.
Outcome run(const fs::path& program, const fs::path& folder, const std::vector<std::string>& arguments) {
    const fs::path out = folder / "run.out";
    const fs::path err = folder / "run.err";
    const fs::path log = folder / "loader";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        ::setenv("LD_DEBUG", "libs", 1);
        ::setenv("LD_DEBUG_OUTPUT", log.c_str(), 1);
        testsupport::execWithFiles(program, arguments, "/dev/null", out, err, folder);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = testsupport::readFile(out);
    result.err = testsupport::readFile(err);
    // The loader writes its log to LD_DEBUG_OUTPUT.<pid>.
    const fs::path written = folder / ("loader." + std::to_string(pid));
    result.loaded = librariesIn(testsupport::readFile(written));
    fs::remove(out);
    fs::remove(err);
    fs::remove(written);
    return result;
}

bool anyQt(const std::set<std::string>& libraries) {
    for (const std::string& name : libraries) {
        if (name.starts_with("libQt")) {
            return true;
        }
    }
    return false;
}

std::string listed(const std::set<std::string>& libraries) {
    std::string text;
    for (const std::string& name : libraries) {
        text += name + " ";
    }
    return text;
}

class Launcher : public testing::Test {
protected:
    void SetUp() override {
        const std::vector<std::uint8_t> data = szdd_encoder::mixedSample(6000, 3);
        plain.assign(data.begin(), data.end());
        const std::vector<std::uint8_t> packed = szdd_encoder::encode(data);
        ASSERT_TRUE(testsupport::writeFile(
            dir / "NOTE.TX_", std::string_view(reinterpret_cast<const char*>(packed.data()), packed.size())));
        fs::create_directories(dir / "out");
    }

    testsupport::ScratchDir dir{"launcher"};
    std::string plain;
};

TEST_F(Launcher, TerminalHelpVersionAndMistakesLoadNoToolkit) {
    struct Row {
        const char* condition;
        std::vector<std::string> arguments;
        int status;
    };
    const std::vector<Row> rows = {
        {"expansion", {"-x", "-d", "out", "NOTE.TX_"}, 0},
        {"list", {"-l", "NOTE.TX_"}, 0},
        {"standard output", {"-c", "NOTE.TX_"}, 0},
        {"test", {"-t", "NOTE.TX_"}, 0},
        {"help", {"--help"}, 0},
        {"version", {"--version"}, 0},
        {"an unknown option", {"--nessuna"}, 2},
        {"a terminal option without its mode", {"-d", "out", "NOTE.TX_"}, 2},
        {"a missing file for the window", {"manca.txt"}, 1},
        {"a folder for the window", {"out"}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.condition);
        const Outcome result = run(Program, dir.path(), row.arguments);
        EXPECT_EQ(result.status, row.status) << result.err;
        // The log was written: the C library is always in it.
        EXPECT_TRUE(result.loaded.contains("libc.so.6")) << listed(result.loaded);
        EXPECT_FALSE(anyQt(result.loaded)) << listed(result.loaded);
        EXPECT_FALSE(result.loaded.contains("libfarvelo-window.so")) << listed(result.loaded);
    }
    EXPECT_EQ(testsupport::readFile(dir / "out" / "NOTE.TX"), plain);
}

// The window's start loads its library and the toolkit with it; here it
// has no display to open on and ends with its one line.
TEST_F(Launcher, TheWindowLoadsTheToolkit) {
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"NOTE.TX_"}}) {
        const Outcome result = run(Program, dir.path(), arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(result.err.starts_with("farvelo: impossibile aprire la finestra: nessuno schermo"))
            << result.err;
        EXPECT_TRUE(result.loaded.contains("libfarvelo-window.so")) << listed(result.loaded);
        EXPECT_TRUE(result.loaded.contains("libQt6Widgets.so.6")) << listed(result.loaded);
    }
}

// The library found where the executable is, its links followed; a copy of
// the executable elsewhere still works from the terminal, and its window
// says in one line why it cannot open.
TEST_F(Launcher, WithoutItsLibraryTheWindowIsOneLine) {
    const fs::path alone = dir / "alone";
    fs::create_directories(alone);
    const fs::path program = alone / "farvelo";
    fs::copy_file(Program, program);
    const fs::path library = alone / "window" / "libfarvelo-window.so";

    const Outcome terminal = run(program, dir.path(), {"-c", "NOTE.TX_"});
    EXPECT_EQ(terminal.status, 0) << terminal.err;
    EXPECT_EQ(terminal.out, plain);

    // Another library in its place: one the test itself has loaded.
    std::string other;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (const std::size_t at = line.find('/');
            at != std::string::npos && line.find("libc.so.6") != std::string::npos) {
            other = line.substr(at);
            break;
        }
    }
    ASSERT_FALSE(other.empty());

    struct Row {
        const char* condition;
        std::function<void()> make;
        std::string cause;
    };
    const std::string line =
        "farvelo: impossibile aprire la finestra: la sua libreria '" + library.string() + "' non si carica: ";
    const std::string hint = "; dal terminale si espande con 'farvelo -x FILE'\n";
    const std::vector<Row> rows = {
        {"no library", [] {}, "file o cartella inesistente"},
        {"an empty file",
         [&] {
             fs::create_directories(library.parent_path());
             ASSERT_TRUE(testsupport::writeFile(library, ""));
         },
         "file too short"},
        {"a library without the entry",
         [&] {
             fs::remove(library);
             fs::copy_file(other, library);
         },
         "undefined symbol: farvelo_window_main"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.condition);
        row.make();
        const Outcome result = run(program, dir.path(), {});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, line + row.cause + hint);
        EXPECT_FALSE(anyQt(result.loaded)) << listed(result.loaded);
    }

    // Found through a link to the executable, as the installed program is.
    fs::remove(library);
    fs::create_symlink(Program, dir / "farvelo-link");
    const Outcome linked = run(dir / "farvelo-link", dir.path(), {});
    EXPECT_EQ(linked.status, 1);
    EXPECT_TRUE(linked.loaded.contains("libfarvelo-window.so")) << listed(linked.loaded);
}

}  // namespace
