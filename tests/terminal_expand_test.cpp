// The real program's expansion from the terminal, run as a user runs it:
// names restored, nothing replaced without --force, nothing partial left
// under the final name (damaged, cut or interrupted), exit statuses, the
// listing, standard input and output, many files in one call; the output
// held against 7-Zip (SZDD) and libmspack (KWAJ).
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "terminal/messages.h"
#include "terminal/options.h"
#include "tests/support/completion.h"
#include "tests/support/exec_program.h"
#include "tests/support/files.h"
#include "tests/support/mspack_kwaj.h"
#include "tests/support/unprivileged.h"
#include "tools/kwaj_encoder.h"
#include "tools/szdd_encoder.h"
#include "tools/szdd_sample.h"

namespace {

namespace fs = std::filesystem;
using testsupport::namesIn;
using testsupport::readFile;
using testsupport::ScratchDir;
using testsupport::writeFile;
using Bytes = std::vector<std::uint8_t>;

const fs::path Program = fs::path(FARVELO_BUILD_DIR) / "farvelo";

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

struct Result {
    int status = -1;  // the exit status; -1 when ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

// Runs the program with `arguments` in `folder`, with no display, standard
// input from `input` (a file; /dev/null when empty), files it writes
// limited to `fileSizeLimit` bytes and its descriptors to
// `descriptorLimit` when those are set.
Result runIn(const fs::path& folder, const std::vector<std::string>& arguments, const fs::path& input = {},
             std::optional<rlim_t> fileSizeLimit = std::nullopt, std::optional<rlim_t> descriptorLimit = std::nullopt) {
    const fs::path out = folder / ".." / (folder.filename().string() + ".out");
    const fs::path err = folder / ".." / (folder.filename().string() + ".err");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        if (fileSizeLimit) {
            // A write past the limit fails with EFBIG, as on a full disk:
            // the program ignores the SIGXFSZ it raises (left at its default
            // here, it would end the program).
            ::signal(SIGXFSZ, SIG_DFL);
            const rlimit limit{*fileSizeLimit, *fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (descriptorLimit) {
            const rlimit limit{*descriptorLimit, *descriptorLimit};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        testsupport::execWithFiles(Program, arguments, input.empty() ? fs::path("/dev/null") : input, out, err, folder);
    }
    Result result;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    result.out = readFile(out);
    result.err = readFile(err);
    fs::remove(out);
    fs::remove(err);
    return result;
}

Bytes sample(std::size_t size, std::uint32_t seed = 1) { return szdd_encoder::mixedSample(size, seed); }

Bytes szddFile(const Bytes& data, char stored = 0) {
    szdd_encoder::EncodeOptions options;
    options.nameChar = stored;
    return szdd_encoder::encode(data, options);
}

Bytes kwajFile(const Bytes& data, kwaj_encoder::Method method, std::optional<std::string> name = std::nullopt,
               std::optional<std::string> extension = std::nullopt) {
    kwaj_encoder::EncodeOptions options;
    options.method = method;
    options.header.name = std::move(name);
    options.header.extension = std::move(extension);
    return kwaj_encoder::encode(data, options);
}

class TerminalExpand : public testing::Test {
protected:
    fs::path in(const std::string& name) const { return scratch / "in" / name; }
    fs::path put(const std::string& name, const Bytes& content) const {
        EXPECT_TRUE(writeFile(in(name), text(content)));
        return in(name);
    }
    Result run(const std::vector<std::string>& arguments, const fs::path& input = {},
               std::optional<rlim_t> fileSizeLimit = std::nullopt,
               std::optional<rlim_t> descriptorLimit = std::nullopt) const {
        return runIn(scratch.path() / "in", arguments, input, fileSizeLimit, descriptorLimit);
    }

    void SetUp() override {
        fs::create_directories(scratch / "in");
        fs::create_directories(scratch / "out");
    }

    ScratchDir scratch{"terminal"};
};

TEST_F(TerminalExpand, RestoresNamesFromTheHeaders) {
    const Bytes data = sample(20000);
    using kwaj_encoder::Method;
    struct Row {
        const char* condition;
        std::string source;
        Bytes file;
        std::string expanded;  // the name it gets
        bool warned;           // a refused stored name is told
    };
    const Row rows[] = {
        {"SZDD with E stored", "SETUP.EX_", szddFile(data, 'E'), "SETUP.EXE", false},
        {"SZDD in lower case with E stored", "setup.ex_", szddFile(data, 'E'), "setup.exe", false},
        {"SZDD in upper case with e stored", "NOTE.TX_", szddFile(data, 't'), "NOTE.TXT", false},
        {"SZDD with nothing stored", "README.TX_", szddFile(data), "README.TX", false},
        {"SZDD with a separator stored", "EVIL.EX_", szddFile(data, '/'), "EVIL.EX", true},
        {"SZDD with a control character stored", "BELL.EX_", szddFile(data, '\a'), "BELL.EX", true},
        {"KWAJ with name and extension", "S.EX_", kwajFile(data, Method::LzHuffman, "INSTALL", "EXE"),
         "INSTALL.EXE", false},
        {"KWAJ with a name only", "T.EX_", kwajFile(data, Method::Lzss, "LEGGIMI"), "LEGGIMI", false},
        {"KWAJ with nothing stored", "DATA.DL_", kwajFile(data, Method::MsZip), "DATA.DL", false},
        {"KWAJ with ../x", "UP.EX_", kwajFile(data, Method::Stored, "../x"), "UP.EX", true},
        {"KWAJ with an absolute path", "ABS.EX_", kwajFile(data, Method::Xor, "/etc/pw"), "ABS.EX", true},
        {"KWAJ with a/b", "SUB.EX_", kwajFile(data, Method::Xor, "a/b", "txt"), "SUB.EX", true},
        {"KWAJ with a control character", "CTL.EX_", kwajFile(data, Method::Xor, "a\x1b[2J"), "CTL.EX", true},
        {"KWAJ with an empty name", "EMPTY.EX_", kwajFile(data, Method::Xor, ""), "EMPTY.EX", true},
    };
    std::vector<std::string> arguments{"-x", "-d", "../out"};
    std::set<std::string> expected;
    for (const Row& row : rows) {
        put(row.source, row.file);
        arguments.push_back(row.source);
        expected.insert(row.expanded);
    }
    const Result result = run(arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(namesIn(scratch / "out"), expected) << result.err;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.condition);
        EXPECT_TRUE(readFile(scratch / "out" / row.expanded) == text(data));
        const bool warned =
            result.err.find("farvelo: " + row.source + ": attenzione: il nome dato dall'intestazione") !=
            std::string::npos;
        EXPECT_EQ(warned, row.warned) << result.err;
    }
    // Nothing went outside the destination.
    EXPECT_FALSE(fs::exists(scratch / "x"));
    EXPECT_FALSE(fs::exists(scratch / "in" / "a"));
    // The control characters of a stored name never reach the terminal.
    EXPECT_EQ(result.err.find('\x1b'), std::string::npos);
    EXPECT_NE(result.err.find("a\\x1B[2J"), std::string::npos) << result.err;
}

TEST_F(TerminalExpand, NameOptionAndTheWorkingFolder) {
    const Bytes data = sample(3000);
    put("SETUP.EX_", szddFile(data, 'E'));
    Result result = run({"--expand", "--name=altro.exe", "SETUP.EX_"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(readFile(in("altro.exe")) == text(data));
    result = run({"-x", "SETUP.EX_"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(readFile(in("SETUP.EXE")) == text(data));
    EXPECT_EQ(namesIn(scratch / "in"), (std::set<std::string>{"SETUP.EX_", "SETUP.EXE", "altro.exe"}));
    EXPECT_TRUE(result.out.empty());
    // Not a terminal: no progress at all.
    EXPECT_TRUE(result.err.empty()) << result.err;
}

TEST_F(TerminalExpand, ReplacesOnlyWithForceAndNeverTheSourceItself) {
    const Bytes data = sample(5000);
    put("SETUP.EX_", szddFile(data, 'E'));
    ASSERT_TRUE(writeFile(scratch / "out" / "SETUP.EXE", "vecchio"));
    Result result = run({"-x", "-d", "../out", "SETUP.EX_"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("farvelo: SETUP.EX_: '../out/SETUP.EXE' esiste già (--force per sostituirlo)"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(readFile(scratch / "out" / "SETUP.EXE"), "vecchio");
    EXPECT_EQ(namesIn(scratch / "out"), std::set<std::string>{"SETUP.EXE"});

    // With --force, a cut file still leaves the old one as it was.
    Bytes cut = szddFile(data, 'E');
    cut.resize(cut.size() / 2);
    fs::create_directories(in("CUT"));
    put("CUT/SETUP.EX_", cut);
    result = run({"-xf", "-d", "../out", "CUT/SETUP.EX_"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(readFile(scratch / "out" / "SETUP.EXE"), "vecchio");
    EXPECT_EQ(namesIn(scratch / "out"), std::set<std::string>{"SETUP.EXE"});

    result = run({"-xf", "-d../out", "SETUP.EX_"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(readFile(scratch / "out" / "SETUP.EXE") == text(data));
    EXPECT_EQ(namesIn(scratch / "out"), std::set<std::string>{"SETUP.EXE"});

    // A link at the name is replaced itself; what it points to is untouched.
    ASSERT_TRUE(writeFile(scratch / "bersaglio", "intatto"));
    fs::remove(scratch / "out" / "SETUP.EXE");
    fs::create_symlink(scratch / "bersaglio", scratch / "out" / "SETUP.EXE");
    result = run({"-x", "-d", "../out", "SETUP.EX_"});
    EXPECT_EQ(result.status, 1) << "a link counts as an existing file";
    result = run({"-x", "--force", "-d", "../out", "SETUP.EX_"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_FALSE(fs::is_symlink(scratch / "out" / "SETUP.EXE"));
    EXPECT_EQ(readFile(scratch / "bersaglio"), "intatto");

    // A source whose name gives itself back is never replaced, not even with --force.
    const Bytes packed = szddFile(data);
    put("vecchio.bin", packed);
    result = run({"-x", "--force", "vecchio.bin"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("sarebbe il file compresso stesso"), std::string::npos) << result.err;
    EXPECT_TRUE(readFile(in("vecchio.bin")) == text(packed));

    // A folder at the name stays, with --force too.
    fs::create_directories(scratch / "out" / "README.TX");
    put("README.TX_", szddFile(data));
    result = run({"-xf", "-d", "../out", "README.TX_"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("è una cartella"), std::string::npos) << result.err;
}

TEST_F(TerminalExpand, DamagedAndCutFilesLeaveNoFinalName) {
    const Bytes data = sample(200000);
    const Bytes whole = szddFile(data, 'E');
    Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2));
    Bytes trailing = whole;
    trailing.insert(trailing.end(), {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'});
    Bytes badBlock = kwajFile(data, kwaj_encoder::Method::MsZip);
    badBlock[badBlock.size() / 2 + 2] ^= 0x55;
    badBlock[badBlock.size() / 2 + 3] ^= 0xAA;
    struct Row {
        const char* condition;
        std::string source;
        Bytes file;
        std::string expanded;
        std::string cause;
    };
    const Row rows[] = {
        {"cut in half", "CUT.EX_", cut, "CUT.EXE", "i dati compressi sono troncati"},
        {"bytes past its end", "LONG.EX_", trailing, "LONG.EXE",
         "i dati compressi proseguono oltre la loro fine"},
        {"a damaged MS-ZIP block", "BAD.DL_", badBlock, "BAD.DL", "i dati compressi sono danneggiati"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.condition);
        put(row.source, row.file);
        Result result = run({"-x", "-d", "../out", row.source});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("farvelo: " + row.source + ": " + row.cause), std::string::npos)
            << result.err;
        EXPECT_NE(result.err.find("nessun file scritto"), std::string::npos) << result.err;
        EXPECT_TRUE(namesIn(scratch / "out").empty()) << "no final name and no temporary file left";

        result = run({"-x", "--keep-partial", "-d", "../out", row.source});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(namesIn(scratch / "out"), std::set<std::string>{row.expanded + ".partial"});
        const std::string partial = readFile(scratch / "out" / (row.expanded + ".partial"));
        EXPECT_NE(result.err.find("i " + std::to_string(partial.size()) + " byte espansi sono in '../out/" +
                                  row.expanded + ".partial'"),
                  std::string::npos)
            << result.err;
        // What a cut or overlong file gave is the start of the data (a
        // damaged deflate block may give wrong bytes before its fault shows).
        EXPECT_LE(partial.size(), data.size());
        if (row.file != badBlock) {
            EXPECT_TRUE(partial == text(data).substr(0, partial.size()));
        }
        fs::remove(scratch / "out" / (row.expanded + ".partial"));
    }
}

TEST_F(TerminalExpand, AFailedWriteLeavesNoFinalName) {
    const Bytes data = sample(1 << 20);
    put("BIG.EX_", szddFile(data, 'E'));
    Result result = run({"-x", "-d", "../out", "BIG.EX_"}, {}, 300000);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(
        result.err.find("farvelo: BIG.EX_: scrittura di '../out/BIG.EXE' non riuscita: file troppo grande; "
                        "nessun file scritto"),
        std::string::npos)
        << result.err;
    EXPECT_TRUE(namesIn(scratch / "out").empty());

    result = run({"-x", "--keep-partial", "-d", "../out", "BIG.EX_"}, {}, 300000);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(namesIn(scratch / "out"), std::set<std::string>{"BIG.EXE.partial"});
    const std::string partial = readFile(scratch / "out" / "BIG.EXE.partial");
    EXPECT_LE(partial.size(), 300000u);
    EXPECT_NE(result.err.find("i " + std::to_string(partial.size()) + " byte espansi sono in"),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(partial == text(data).substr(0, partial.size()));

    // -c into a file under the same limit: the same failed write, told.
    result = run({"-c", "BIG.EX_"}, {}, 300000);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("farvelo: BIG.EX_: scrittura sullo standard output non riuscita: file troppo grande"),
              std::string::npos)
        << result.err;
}

// An interrupt, or kill -9 that no program can answer, in the middle of a
// file: the folder holds what it held before (here, nothing).
TEST_F(TerminalExpand, InterruptInTheMiddleLeavesNoFinalName) {
    const Bytes data = sample(8 << 20);
    const Bytes packed = szddFile(data, 'E');
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(signal);
        // Fed through a pipe that the test holds, so that the expansion is
        // in the middle of the file for as long as the test wants.
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(pipeFds[0], 0);
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            // The signals as a user's shell leaves them: one that the test
            // itself inherited ignored (under nohup, SIGHUP) would stay
            // ignored by the program, as it should, and never end it.
            for (const int each : {SIGINT, SIGTERM, SIGHUP}) {
                ::signal(each, SIG_DFL);
            }
            ::unsetenv("DISPLAY");
            if (::chdir((scratch / "out").c_str()) != 0) {
                ::_exit(127);
            }
            ::execl(Program.c_str(), Program.c_str(), "-x", "--name", "GRANDE.EXE", "-", nullptr);
            ::_exit(127);
        }
        ::close(pipeFds[0]);
        // A program that ended early must fail the test, not end it.
        struct Guard {
            pid_t pid;
            int pipe;
            void (*sigpipe)(int) = ::signal(SIGPIPE, SIG_IGN);
            ~Guard() {
                if (pid > 0) {
                    ::kill(pid, SIGKILL);
                    ::waitpid(pid, nullptr, 0);
                }
                ::close(pipe);
                ::signal(SIGPIPE, sigpipe);
            }
        } guard{pid, pipeFds[1]};
        const std::size_t half = packed.size() / 2;
        for (std::size_t at = 0; at < half;) {
            const ssize_t put = ::write(pipeFds[1], packed.data() + at, half - at);
            ASSERT_GT(put, 0);
            at += std::size_t(put);
        }
        // Wait until the expansion has written part of the file.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::uintmax_t written = 0;
        while (written == 0 && std::chrono::steady_clock::now() < deadline) {
            written = testsupport::landingBytes(pid, scratch / "out");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_GT(written, 0u) << "the expansion did not start";
        ::kill(pid, signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        guard.pid = 0;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_TRUE(namesIn(scratch / "out").empty()) << "neither the final name nor the temporary file";
    }
}

// Two inputs that restore one name (two disks of one set): the first one's
// file lands, and the second one fails with one line naming both, even with
// --force, which replaces only what was there before the run.
TEST_F(TerminalExpand, ANameGivenInThisRunIsNeverGivenAgain) {
    const Bytes first = sample(5000, 1);
    const Bytes second = sample(7000, 2);
    fs::create_directories(in("A"));
    fs::create_directories(in("B"));
    put("A/SETUP.EX_", szddFile(first, 'E'));
    put("B/SETUP.EX_", szddFile(second, 'E'));
    ASSERT_TRUE(writeFile(scratch / "out" / "SETUP.EXE", "vecchio"));
    const Result result = run({"-x", "-f", "-d", "../out", "A/SETUP.EX_", "B/SETUP.EX_"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "farvelo: B/SETUP.EX_: '../out/SETUP.EXE' è già il file espanso da 'A/SETUP.EX_' in "
                          "questa esecuzione: non si sostituisce\n");
    EXPECT_TRUE(readFile(scratch / "out" / "SETUP.EXE") == text(first));
    EXPECT_EQ(namesIn(scratch / "out"), std::set<std::string>{"SETUP.EXE"});
}

// The system calls of a run, as strace sees them (-f -y), with `more` of its
// options; empty when strace is not there.
std::string traced(const fs::path& folder, const std::vector<std::string>& arguments, const std::string& more,
                   int& status) {
    if (std::system("command -v strace >/dev/null 2>&1") != 0) {
        return {};
    }
    const fs::path trace = folder / ".." / "trace";
    // (The leak sanitizer of a sanitizer build cannot work under strace.)
    std::string command = "cd '" + folder.string() + "' && env -u DISPLAY ASAN_OPTIONS=detect_leaks=0 strace -f -qq -y -o '" +
                          trace.string() + "' -e signal=none " + more + " '" + Program.string() + "'";
    for (const std::string& argument : arguments) {
        command += " '" + argument + "'";
    }
    status = std::system((command + " 2>/dev/null").c_str());
    const std::string lines = readFile(trace);
    fs::remove(trace);
    return lines;
}

// The lines of `trace` that hold `what`, in order.
std::vector<std::string> linesWith(const std::string& trace, const std::string& what) {
    std::vector<std::string> found;
    std::size_t at = 0;
    while (at < trace.size()) {
        const std::size_t end = std::min(trace.find('\n', at), trace.size());
        const std::string line = trace.substr(at, end - at);
        if (line.find(what) != std::string::npos) {
            found.push_back(line);
        }
        at = end + 1;
    }
    return found;
}

// The system calls that land files, as strace shows them.
const char* const LandingCalls = "-e trace=fdatasync,sync_file_range,syncfs,linkat,fsync";

// Checks, in a trace of the landing calls, that every file landed under
// `under` is named only once its data is on the disk (its own fdatasync, or
// its data waited for and then a syncfs of the file system), and that each
// folder is synced after every name was given, as often as `folderSyncs`
// says (the folder's path, or `under` itself for "").
void expectNamedOnlyWhenOnTheDisk(const std::string& trace, const fs::path& under, std::size_t files,
                                  const std::map<std::string, int>& folderSyncs) {
    const std::string root = fs::canonical(under).string();
    std::set<std::string> waited;
    std::set<std::string> synced;
    std::map<std::string, int> folders;
    std::size_t named = 0;
    for (const std::string& line : linesWith(trace, root)) {
        const std::size_t open = line.find('<' + root);
        const std::string path = line.substr(open + 1, line.find('>', open) - open - 1);
        if (line.find("fdatasync(") != std::string::npos) {
            synced.insert(path);
        } else if (line.find("sync_file_range(") != std::string::npos) {
            if (line.find("SYNC_FILE_RANGE_WAIT_AFTER") != std::string::npos) {
                waited.insert(path);  // the pacing's starts of writeback are no sync
            }
        } else if (line.find("syncfs(") != std::string::npos) {
            synced.insert(waited.begin(), waited.end());
        } else if (line.find("linkat(") != std::string::npos) {
            EXPECT_TRUE(synced.count(path)) << "named before its data was on the disk: " << line;
            ++named;
        } else if (line.find("fsync(") != std::string::npos) {
            EXPECT_EQ(named, files) << "a folder synced before every file had its name: " << line;
            ++folders[path == root ? "" : fs::relative(path, root).string()];
        }
    }
    EXPECT_EQ(synced.size(), files);
    EXPECT_EQ(named, files);
    EXPECT_EQ(folders, folderSyncs);
}

// Many small files in one call cost one pass of the disk: every file's data
// is on the disk before it is named, and the folder is synced once for them
// all.
TEST_F(TerminalExpand, ManyFilesNameEachOnlyAfterItsSyncAndSyncTheFolderOnce) {
    std::vector<std::string> arguments{"-x", "-d", "../out"};
    for (int i = 0; i < 20; ++i) {
        const std::string source = "F" + std::to_string(i) + ".DL_";
        put(source, szddFile(sample(std::size_t(500 + 300 * i), std::uint32_t(i + 5)), 'L'));
        arguments.push_back(source);
    }
    int status = -1;
    const std::string trace = traced(scratch / "in", arguments, LandingCalls, status);
    if (trace.empty()) {
        GTEST_SKIP() << "strace is not installed (tools/install-deps.sh)";
    }
    ASSERT_EQ(status, 0) << trace;
    EXPECT_EQ(namesIn(scratch / "out").size(), 20u);
    expectNamedOnlyWhenOnTheDisk(trace, scratch / "out", 20, {{"", 1}});
}

// An interrupt while the data goes to the disk takes effect at once: the
// program ends while the sync it started (held here by strace for a minute)
// still runs, and nothing lands.
TEST_F(TerminalExpand, AnInterruptDuringTheSyncEndsTheProgramAtOnce) {
    put("SETUP.EX_", szddFile(sample(100000), 'E'));
    const fs::path trace = scratch / "trace";
    if (std::system("command -v strace >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "strace is not installed (tools/install-deps.sh)";
    }
    const pid_t tracer = ::fork();
    if (tracer == 0) {
        ::unsetenv("DISPLAY");
        if (::chdir((scratch / "in").c_str()) != 0) {
            ::_exit(127);
        }
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execlp("strace", "strace", "-f", "-q", "-o", trace.c_str(), "-e", "signal=none", "-e",
                 "trace=fdatasync", "-e", "inject=fdatasync:delay_exit=60000000", Program.c_str(), "-x", "-d",
                 "../out", "SETUP.EX_", nullptr);
        ::_exit(127);
    }
    struct Guard {
        pid_t tracer;
        ~Guard() {
            ::kill(tracer, SIGKILL);
            ::waitpid(tracer, nullptr, 0);
        }
    } guard{tracer};
    // Once a sync has returned and is held: an interrupt to the program.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto traceSays = [&](const char* what) { return readFile(trace).find(what) != std::string::npos; };
    while (!traceSays("fdatasync(") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(traceSays("fdatasync(")) << "the program never synced";
    const std::string children = "/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) + "/children";
    const pid_t program = std::atoi(readFile(children).c_str());
    ASSERT_GT(program, 0);
    ::kill(program, SIGTERM);
    // It ends (strace, its parent, reaps it), the sync it started still
    // held: it did not wait for it.
    const auto gone = [](pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; };
    while (!gone(program) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(gone(program)) << "the program is still there";
    const std::string lines = readFile(trace);
    const pid_t syncer = std::atoi(lines.c_str());
    EXPECT_NE(syncer, program) << "the sync runs in a process of its own";
    EXPECT_FALSE(gone(syncer)) << "the sync had ended";
    EXPECT_EQ(lines.find("fdatasync("), lines.rfind("fdatasync(")) << lines;
    EXPECT_TRUE(namesIn(scratch / "out").empty());
}

// One command line, run as a user runs it: what it ends with, what it
// says on standard error (each line's text after "farvelo: ", in part; a
// usage error's hint line is expected after its line), and which side of
// the program takes it: the terminal's or the window's.
struct CommandRow {
    const char* condition;
    std::vector<std::string> arguments;
    int status;
    std::vector<std::string> err;
    bool terminal;
    std::string input = {};                         // a file of in/ as standard input
    std::optional<std::string> out = std::nullopt;  // standard output, whole
};

// The completion's letter for what a command line asks: w, x, l, c or t.
std::string modeLetter(const std::vector<std::string>& arguments) {
    switch (terminal::readCommandLine(arguments, true).mode) {
    case terminal::Mode::Window:
        return "w";
    case terminal::Mode::Expand:
        return "x";
    case terminal::Mode::List:
        return "l";
    case terminal::Mode::Stdout:
        return "c";
    case terminal::Mode::Test:
        return "t";
    }
    return "?";
}

TEST_F(TerminalExpand, CommandLines) {
    if (testsupport::ranUnprivileged()) {
        return;  // as root the unreadable file is readable: the table runs as "nobody"
    }
    const Bytes data = sample(100);
    const std::string expanded = text(data);
    put("GOOD.EX_", szddFile(data, 'E'));
    put("-GOOD.EX_", szddFile(data, 'E'));
    Bytes cut = szddFile(sample(5000), 'E');
    cut.resize(cut.size() / 2);
    put("CUT.EX_", cut);
    put("plain.txt", bytes("not compressed"));
    put("SECRET.EX_", szddFile(data, 'E'));
    fs::permissions(in("SECRET.EX_"), fs::perms::none);
    fs::create_directories(in("cartella"));
    ASSERT_EQ(::mkfifo(in("coda").c_str(), 0600), 0);
    const std::string usage = "Usare 'farvelo --help' per maggiori informazioni.";
    const std::string noDisplay = "impossibile aprire la finestra: ";

    const CommandRow rows[] = {
        // The inputs, expanded.
        {"-x a good file", {"-x", "-d", "../out", "GOOD.EX_"}, 0, {}, true},
        {"-x a damaged file", {"-x", "-d", "../out", "CUT.EX_"}, 1,
         {"CUT.EX_: i dati compressi sono troncati; nessun file scritto"}, true},
        {"-x a file not compressed", {"-x", "-d", "../out", "plain.txt"}, 1,
         {"plain.txt: non è un file compresso da Microsoft (SZDD o KWAJ)"}, true},
        {"-x a missing file", {"-x", "manca.ex_"}, 1, {"manca.ex_: file o cartella inesistente"}, true},
        {"-x an unreadable file", {"-x", "SECRET.EX_"}, 1, {"SECRET.EX_: permesso negato"}, true},
        {"-x a folder", {"-x", "cartella"}, 1, {"cartella: è una cartella, non un file"}, true},
        {"-x a named pipe", {"-x", "coda"}, 1, {"coda: non è un file regolare (è una pipe con nome)"}, true},
        {"-x /dev/zero", {"-x", "/dev/zero"}, 1, {"/dev/zero: non è un file regolare (è un dispositivo)"}, true},
        {"-x into a missing folder", {"-x", "-d", "nessuna", "GOOD.EX_"}, 1,
         {"cartella 'nessuna': file o cartella inesistente"}, true},
        {"-x many, one line per failure", {"-x", "-d", "../out", "GOOD.EX_", "manca.ex_", "coda", "CUT.EX_"}, 1,
         {"manca.ex_: file o cartella inesistente", "coda: non è un file regolare",
          "CUT.EX_: i dati compressi sono troncati"},
         true},
        {"-xv one line per good file on standard output", {"-xv", "-d", "../out", "GOOD.EX_", "manca.ex_"}, 1,
         {"manca.ex_: file o cartella inesistente"}, true, {}, "GOOD.EX_\tespanso\t100\t../out/GOOD.EXE\n"},
        // -t: tested, nothing written.
        {"-t a good file", {"-t", "GOOD.EX_"}, 0, {}, true, {}, ""},
        {"-t good, damaged and missing", {"-t", "GOOD.EX_", "CUT.EX_", "manca.ex_"}, 1,
         {"CUT.EX_: i dati compressi sono troncati", "manca.ex_: file o cartella inesistente"}, true},
        {"-t what is no file", {"--test", "/dev/zero", "coda", "cartella", "SECRET.EX_", "plain.txt"}, 1,
         {"/dev/zero: non è un file regolare (è un dispositivo)", "coda: non è un file regolare (è una pipe",
          "cartella: è una cartella, non un file", "SECRET.EX_: permesso negato",
          "plain.txt: non è un file compresso"},
         true},
        {"-tv", {"-tv", "GOOD.EX_", "CUT.EX_"}, 1, {"CUT.EX_: i dati compressi sono troncati"}, true, {},
         "GOOD.EX_\tintegro\t100\n"},
        {"-t standard input when no FILE", {"-t"}, 0, {}, true, "GOOD.EX_", ""},
        {"-t a damaged standard input", {"-t", "-"}, 1, {"-: i dati compressi sono troncati"}, true, "CUT.EX_"},
        {"-t with --force", {"-t", "--force", "GOOD.EX_"}, 2,
         {"l'opzione '--force' non vale con -t: vale solo con -x"}, true},
        {"-t with -d", {"-t", "-d", "../out", "GOOD.EX_"}, 2, {"l'opzione '-d' non vale con -t: vale solo con -x o -l"},
         true},
        // -c: to standard output.
        {"-c a good file", {"-c", "GOOD.EX_"}, 0, {}, true, {}, expanded},
        {"-c standard input when no FILE", {"-c"}, 0, {}, true, "GOOD.EX_", expanded},
        {"-xc is -c", {"-xc", "GOOD.EX_"}, 0, {}, true, {}, expanded},
        {"-c a damaged file", {"-c", "CUT.EX_"}, 1, {"CUT.EX_: i dati compressi sono troncati"}, true},
        {"-c two files", {"-c", "GOOD.EX_", "GOOD.EX_"}, 2, {"'-c' scrive l'espansione di un file solo"}, true},
        {"-c with --directory", {"--stdout", "--directory=../out", "GOOD.EX_"}, 2,
         {"l'opzione '--directory' non vale con --stdout: vale solo con -x o -l"}, true},
        {"-c with -v", {"-cv", "GOOD.EX_"}, 2, {"l'opzione '-v' non vale con -c: vale solo con -x o -t"}, true},
        // -l: listed.
        {"-l --porcelain", {"-l", "--porcelain", "GOOD.EX_"}, 0, {}, true, {},
         "GOOD.EX_\tSZDD\tA (LZSS)\t100\tE\tGOOD.EXE\t\n"},
        {"-l --porcelain under -d", {"-l", "--porc", "-d", "../out", "GOOD.EX_"}, 0, {}, true, {},
         "GOOD.EX_\tSZDD\tA (LZSS)\t100\tE\t../out/GOOD.EXE\t\n"},
        {"-l a missing file", {"-l", "--porcelain", "manca.ex_"}, 1, {"manca.ex_: file o cartella inesistente"}, true,
         {}, ""},
        {"-l with -f", {"-l", "-f", "GOOD.EX_"}, 2, {"l'opzione '-f' non vale con -l: vale solo con -x"}, true},
        {"--porcelain with -x", {"-x", "--porcelain", "GOOD.EX_"}, 2,
         {"l'opzione '--porcelain' non vale con -x: vale solo con -l"}, true},
        {"-l and -t", {"-l", "-t", "GOOD.EX_"}, 2,
         {"'-l' e '-t' non vanno insieme: si sceglie uno tra -x, -l, -c e -t"}, true},
        // -r: folders walked.
        {"-x a folder without -r", {"-x", "-d", "../out", "cartella"}, 1, {"cartella: è una cartella, non un file"},
         true},
        {"-xr an empty folder", {"-xr", "-d", "../out", "cartella"}, 0, {}, true},
        {"-r with files only", {"-x", "--recursive", "-d", "../out", "GOOD.EX_"}, 0, {}, true},
        {"-r with what is no file or folder", {"-xr", "coda", "/dev/zero"}, 1,
         {"coda: non è un file regolare (è una pipe con nome)", "/dev/zero: non è un file regolare (è un dispositivo)"},
         true},
        {"-tr", {"-tr", "cartella", "GOOD.EX_"}, 0, {}, true, {}, ""},
        {"-lr", {"--list", "--rec", "--porcelain", "cartella"}, 0, {}, true, {}, ""},
        {"-r with -c", {"-c", "-r", "GOOD.EX_"}, 2, {"l'opzione '-r' non vale con -c: vale solo con -x, -l o -t"},
         true},
        {"-r with --name", {"-xr", "--name", "a", "cartella"}, 2, {"'--name' e '-r' non vanno insieme"}, true},
        // The options of the terminal without their mode.
        {"--force alone", {"--force", "GOOD.EX_"}, 2, {"l'opzione '--force' vale solo con -x"}, false},
        {"-q alone", {"-q", "GOOD.EX_"}, 2, {"l'opzione '-q' vale solo con -x, -l, -c o -t"}, false},
        {"-v alone", {"-v", "GOOD.EX_"}, 2, {"l'opzione '-v' vale solo con -x o -t"}, false},
        {"--keep-partial alone", {"--keep-partial", "GOOD.EX_"}, 2, {"l'opzione '--keep-partial' vale solo con -x"},
         false},
        {"--name alone", {"--name", "a", "GOOD.EX_"}, 2, {"l'opzione '--name' vale solo con -x o -l"}, false},
        {"-d alone, taking -x as its value", {"-d", "-x", "GOOD.EX_"}, 2, {"l'opzione '-d' vale solo con -x o -l"},
         false},
        {"--porcelain alone", {"--porcelain"}, 2, {"l'opzione '--porcelain' vale solo con -l"}, false},
        {"-r alone", {"-r", "cartella"}, 2, {"l'opzione '-r' vale solo con -x, -l o -t"}, false},
        // Letters, names, prefixes, values.
        {"a bad letter in a group", {"-xz", "GOOD.EX_"}, 2, {"opzione non riconosciuta: '-z' (in '-xz')"}, true},
        {"a bad letter alone", {"-x", "-z", "GOOD.EX_"}, 2, {"opzione non riconosciuta: '-z'"}, true},
        {"a word that is no group of ours", {"-zx", "GOOD.EX_"}, 2, {"opzione non riconosciuta: '-zx'"}, false},
        {"an unknown long option", {"-x", "--bogus", "GOOD.EX_"}, 2, {"opzione non riconosciuta: '--bogus'"}, true},
        {"an unknown long option, window", {"--bogus"}, 2, {"opzione non riconosciuta: '--bogus'"}, false},
        {"an ambiguous start", {"--ve"}, 2, {"l'opzione '--ve' è ambigua: può essere --version, --verbose"}, false},
        {"unique starts", {"--exp", "--dir", "../out", "GOOD.EX_"}, 0, {}, true},
        {"--dir=OUT", {"-x", "--dir=../out", "GOOD.EX_"}, 0, {}, true},
        {"-dOUT", {"-xd../out", "GOOD.EX_"}, 0, {}, true},
        {"options after the files", {"GOOD.EX_", "-d", "../out", "-x"}, 0, {}, true},
        {"--name", {"-x", "--name=altro.exe", "-d", "../out", "GOOD.EX_"}, 0, {}, true},
        {"-- and a name like an option", {"-x", "-d", "../out", "--", "-GOOD.EX_"}, 0, {}, true},
        {"-- makes -x a file", {"--", "-x"}, 1, {"impossibile aprire '-x': file o cartella inesistente"}, false},
        {"standard input twice", {"-x", "-", "-"}, 2,
         {"lo standard input si legge una volta sola: '-' è dato più volte"}, true},
        {"no file", {"-x"}, 2, {"nessun file da espandere"}, true},
        {"no file after --", {"-x", "--"}, 2, {"nessun file da espandere"}, true},
        {"-d without its value", {"-x", "-d"}, 2, {"l'opzione '-d' vuole un valore"}, true},
        {"--directory empty", {"-x", "--directory=", "GOOD.EX_"}, 2, {"il valore di '--directory' è vuoto"}, true},
        {"--force with a value", {"-x", "--force=si", "GOOD.EX_"}, 2,
         {"l'opzione '--force' non vuole un valore ('--force=si')"}, true},
        {"--name for two files", {"-x", "--name", "a", "GOOD.EX_", "CUT.EX_"}, 2, {"'--name' dà il nome a un file solo"},
         true},
        {"--name with a folder", {"-x", "--name", "../a", "GOOD.EX_"}, 2,
         {"'--name' vuole un nome di file senza cartella"}, true},
        {"-q with -v", {"-x", "-q", "-v", "GOOD.EX_"}, 2, {"'-q' e '-v' non vanno insieme"}, true},
        {"-d takes what follows", {"-x", "-d", "-x", "GOOD.EX_"}, 1, {"cartella '-x': file o cartella inesistente"},
         true},
        {"-q keeps failures", {"-xq", "manca.ex_"}, 1, {"manca.ex_: file o cartella inesistente"}, true},
        {"--keep-partial", {"-x", "--keep-partial", "-d", "../out", "CUT.EX_"}, 1,
         {"CUT.EX_: i dati compressi sono troncati; i "}, true},
        {"-f", {"-xf", "-d", "../out", "GOOD.EX_"}, 0, {}, true},
        // Help and version, from either side.
        {"--help", {"--help"}, 0, {}, false},
        {"-h", {"-h"}, 0, {}, false},
        {"-x --help", {"-x", "--help"}, 0, {}, true},
        {"--version", {"--version"}, 0, {}, false},
        {"--help after a mistake", {"--bogus", "--help"}, 2, {"opzione non riconosciuta: '--bogus'"}, false},
        {"--help with a value", {"--help=all"}, 2, {"l'opzione '--help' non vuole un valore ('--help=all')"}, false},
        // The window's side.
        {"a second file for the window", {"GOOD.EX_", "CUT.EX_"}, 2, {"si apre un file solo: 'CUT.EX_' è di troppo"},
         false},
        {"the window with a missing file", {"manca.ex_"}, 1, {"impossibile aprire 'manca.ex_': file o cartella"},
         false},
        {"the window with a folder", {"cartella"}, 1, {"'cartella' è una cartella, non un file"}, false},
        {"the window with a pipe", {"coda"}, 1, {"'coda' non è un file regolare (è una pipe con nome)"}, false},
        {"the window with /dev/zero", {"/dev/zero"}, 1, {"'/dev/zero' non è un file regolare (è un dispositivo)"},
         false},
        {"the window with no display", {"GOOD.EX_"}, 1, {noDisplay}, false},
        {"-platform xcb with no display", {"-platform", "xcb", "GOOD.EX_"}, 1, {noDisplay}, false},
        {"a toolkit option's value missing", {"-style"}, 2, {"l'opzione '-style' vuole un valore"}, false},
        {"a toolkit option misspelt", {"-stile", "Fusion"}, 2, {"opzione non riconosciuta: '-stile'"}, false},
        {"a toolkit option with the terminal", {"-x", "-style", "Fusion", "GOOD.EX_"}, 2,
         {"l'opzione '-style' è della finestra: non vale con -x"}, true},
    };
    // Every option of the table is met in a row the program takes, not only
    // in its misuses, and every exit status the documentation gives is met.
    std::set<terminal::OptionId> taken;
    std::set<int> statuses;
    for (const CommandRow& row : rows) {
        statuses.insert(row.status);
        const terminal::CommandLine line = terminal::readCommandLine(row.arguments, true);
        if (row.status == 2) {
            continue;
        }
        using terminal::OptionId;
        const std::pair<OptionId, bool> set[] = {
            {OptionId::Help, line.help},
            {OptionId::Version, line.version},
            {OptionId::Expand, line.mode == terminal::Mode::Expand},
            {OptionId::List, line.mode == terminal::Mode::List},
            {OptionId::Stdout, line.mode == terminal::Mode::Stdout},
            {OptionId::Test, line.mode == terminal::Mode::Test},
            {OptionId::Directory, line.directory.has_value()},
            {OptionId::Recursive, line.recursive},
            {OptionId::Name, line.name.has_value()},
            {OptionId::Force, line.force},
            {OptionId::KeepPartial, line.keepPartial},
            {OptionId::Porcelain, line.porcelain},
            {OptionId::Verbose, line.verbose},
            {OptionId::Quiet, line.quiet},
        };
        for (const auto& [id, given] : set) {
            if (given) {
                taken.insert(id);
            }
        }
    }
    for (const terminal::OptionRow& option : terminal::optionTable()) {
        EXPECT_TRUE(taken.count(option.id)) << "no row takes --" << option.name;
    }
    EXPECT_EQ(statuses, (std::set<int>{0, 1, 2}));

    for (const CommandRow& row : rows) {
        SCOPED_TRACE(row.condition);
        const Result result = run(row.arguments, row.input.empty() ? fs::path() : in(row.input));
        EXPECT_EQ(result.status, row.status) << result.err;
        EXPECT_EQ(result.signal, 0) << "ended by a signal";
        std::vector<std::string> lines;
        std::size_t from = 0;
        for (std::size_t to = result.err.find('\n'); to != std::string::npos;
             from = to + 1, to = result.err.find('\n', from)) {
            lines.push_back(result.err.substr(from, to - from));
        }
        EXPECT_EQ(from, result.err.size()) << "every line ended: " << result.err;
        std::vector<std::string> expected = row.err;
        if (row.status == 2) {
            expected.push_back(usage);
        }
        ASSERT_EQ(lines.size(), expected.size()) << result.err;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const bool hint = row.status == 2 && i + 1 == lines.size();
            EXPECT_TRUE(hint ? lines[i] == usage : lines[i].starts_with("farvelo: ")) << lines[i];
            EXPECT_NE(lines[i].find(expected[i]), std::string::npos) << lines[i];
        }
        const terminal::CommandLine line = terminal::readCommandLine(row.arguments, true);
        if (row.out) {
            EXPECT_TRUE(result.out == *row.out) << result.out;
        } else if (line.help || line.version) {
            EXPECT_TRUE(result.out.starts_with(line.help ? "Uso: farvelo" : "Farvelo ")) << result.out;
        } else if (line.mode != terminal::Mode::Stdout) {
            EXPECT_EQ(result.out, "");  // -c gives what it expanded before a failure
        }
        // The same line through the decision and through the completion.
        EXPECT_EQ(terminal::wanted(row.arguments), row.terminal);
        EXPECT_EQ(testsupport::completionMode(row.arguments), modeLetter(row.arguments));
        for (const auto& entry : fs::directory_iterator(scratch / "out")) {
            fs::remove_all(entry.path());
        }
    }
    fs::permissions(in("SECRET.EX_"), fs::perms::owner_read | fs::perms::owner_write);
}

// --- Folders (-r) -------------------------------------------------------------

// Every path under `folder`, relative to it, folders ending in "/"; links
// are not followed.
std::set<std::string> treeIn(const fs::path& folder) {
    std::set<std::string> paths;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const bool isFolder = it->is_directory(error) && !it->is_symlink(error);
        paths.insert(fs::relative(it->path(), folder).string() + (isFolder ? "/" : ""));
    }
    return paths;
}

// What a folder holds, names and contents, links as where they lead.
std::map<std::string, std::string> snapshotOf(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const fs::file_status status = it->symlink_status(error);
        files[it->path().string()] = fs::is_symlink(status)   ? "-> " + fs::read_symlink(it->path(), error).string()
                                     : fs::is_regular_file(status) ? readFile(it->path())
                                                                   : "(not a file)";
    }
    return files;
}

// The tree the tests of -r walk, in in/disk:
//   SETUP.EX_      SZDD, E stored
//   DATA.BIN       SZDD with nothing stored and no "_": told by its signature
//   link.EX_       a link to SETUP.EX_: read as that file
//   plain.txt      no compressed file: passed over
//   coda           a named pipe: passed over, never opened
//   loop1, loop2   a loop of links
//   outside        a link to a folder outside, which holds a compressed file
//   empty/         nothing in it
//   sub/K.DL_      KWAJ, K.DLL stored
//   sub/up         a link to the folder above: a loop, not followed
//   sub/deep/N.TX_ SZDD, T stored
struct Tree {
    Bytes setup = sample(4000, 11);
    Bytes data = sample(300, 12);
    Bytes library = sample(70000, 13);
    Bytes note = sample(20, 14);
};

Tree makeTree(const fs::path& in) {
    Tree tree;
    const fs::path disk = in / "disk";
    fs::create_directories(disk / "sub" / "deep");
    fs::create_directories(disk / "empty");
    fs::create_directories(in / "elsewhere");
    EXPECT_TRUE(writeFile(disk / "SETUP.EX_", text(szddFile(tree.setup, 'E'))));
    EXPECT_TRUE(writeFile(disk / "DATA.BIN", text(szddFile(tree.data))));
    fs::create_symlink("SETUP.EX_", disk / "link.EX_");
    EXPECT_TRUE(writeFile(disk / "plain.txt", "not compressed"));
    EXPECT_EQ(::mkfifo((disk / "coda").c_str(), 0600), 0);
    fs::create_symlink("loop2", disk / "loop1");
    fs::create_symlink("loop1", disk / "loop2");
    EXPECT_TRUE(writeFile(in / "elsewhere" / "FAR.EX_", text(szddFile(tree.data, 'E'))));
    fs::create_symlink("../elsewhere", disk / "outside");
    EXPECT_TRUE(writeFile(disk / "sub" / "K.DL_", text(kwajFile(tree.library, kwaj_encoder::Method::LzHuffman, "K", "DLL"))));
    fs::create_symlink("..", disk / "sub" / "up");
    EXPECT_TRUE(writeFile(disk / "sub" / "deep" / "N.TX_", text(szddFile(tree.note, 'T'))));
    return tree;
}

TEST_F(TerminalExpand, RecursiveExpandsATreeIntoTheSamePlaces) {
    const Tree tree = makeTree(scratch / "in");
    const auto elsewhere = snapshotOf(scratch / "in" / "elsewhere");
    Result result = run({"-x", "-r", "-d", "../out", "disk"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The folders are made as mkdir -p makes them; none for a folder with
    // nothing to expand, nothing from behind a link to a folder.
    EXPECT_EQ(treeIn(scratch / "out"), (std::set<std::string>{"DATA.BIN", "SETUP.EXE", "link.EXE", "sub/",
                                                               "sub/K.DLL", "sub/deep/", "sub/deep/N.TXT"}));
    EXPECT_TRUE(readFile(scratch / "out" / "SETUP.EXE") == text(tree.setup));
    EXPECT_TRUE(readFile(scratch / "out" / "DATA.BIN") == text(tree.data));
    EXPECT_TRUE(readFile(scratch / "out" / "link.EXE") == text(tree.setup));
    EXPECT_TRUE(readFile(scratch / "out" / "sub" / "K.DLL") == text(tree.library));
    EXPECT_TRUE(readFile(scratch / "out" / "sub" / "deep" / "N.TXT") == text(tree.note));
    struct stat made {};
    ASSERT_EQ(::stat((scratch / "out" / "sub").c_str(), &made), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(made.st_mode & 07777, (0777 & ~mask) | 0300);

    // Without -d, each file beside its compressed one; the one whose name
    // comes back as its own is refused, alone.
    const std::string refused = "farvelo: disk/DATA.BIN: il file espanso 'disk/DATA.BIN' sarebbe il file compresso "
                                "stesso: usare --name o --directory\n";
    result = run({"-xr", "disk"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, refused);
    EXPECT_TRUE(readFile(in("disk/SETUP.EXE")) == text(tree.setup));
    EXPECT_TRUE(readFile(in("disk/link.EXE")) == text(tree.setup));
    EXPECT_TRUE(readFile(in("disk/sub/K.DLL")) == text(tree.library));
    EXPECT_TRUE(readFile(in("disk/sub/deep/N.TXT")) == text(tree.note));
    EXPECT_TRUE(snapshotOf(scratch / "in" / "elsewhere") == elsewhere);
    // Again: what the first run wrote exists; with --force it is replaced.
    result = run({"-xr", "disk"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("farvelo: disk/SETUP.EX_: 'disk/SETUP.EXE' esiste già"), std::string::npos)
        << result.err;
    ASSERT_TRUE(writeFile(in("disk/sub/K.DLL"), "vecchio"));
    result = run({"-xrf", "disk"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, refused);
    EXPECT_TRUE(readFile(in("disk/sub/K.DLL")) == text(tree.library));

    // -r with files only: just the files.
    result = run({"-x", "-r", "-d", "../out", "-f", "disk/SETUP.EX_"});
    EXPECT_EQ(result.status, 0) << result.err;
}

// -l and -t walk the same tree, in the same order (a folder's files by
// name, then its folders), and write nothing anywhere.
TEST_F(TerminalExpand, RecursiveListsAndTestsWritingNothing) {
    const Tree tree = makeTree(scratch / "in");
    const auto before = snapshotOf(scratch.path());
    Result result = run({"-l", "-r", "--porcelain", "-d", "../out", "disk"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "disk/DATA.BIN\tSZDD\tA (LZSS)\t300\t\t../out/DATA.BIN\t\n"
                          "disk/SETUP.EX_\tSZDD\tA (LZSS)\t4000\tE\t../out/SETUP.EXE\t\n"
                          "disk/link.EX_\tSZDD\tA (LZSS)\t4000\tE\t../out/link.EXE\t\n"
                          "disk/sub/K.DL_\tKWAJ\t3 (LZ+Huffman)\t70000\tK.DLL\t../out/sub/K.DLL\t\n"
                          "disk/sub/deep/N.TX_\tSZDD\tA (LZSS)\t20\tT\t../out/sub/deep/N.TXT\t\n");
    result = run({"-l", "-r", "--porcelain", "disk/sub"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "disk/sub/K.DL_\tKWAJ\t3 (LZ+Huffman)\t70000\tK.DLL\tdisk/sub/K.DLL\t\n"
                          "disk/sub/deep/N.TX_\tSZDD\tA (LZSS)\t20\tT\tdisk/sub/deep/N.TXT\t\n");
    result = run({"-t", "-r", "-v", "disk"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "disk/DATA.BIN\tintegro\t300\ndisk/SETUP.EX_\tintegro\t4000\ndisk/link.EX_\tintegro\t4000\n"
                          "disk/sub/K.DL_\tintegro\t70000\ndisk/sub/deep/N.TX_\tintegro\t20\n");
    EXPECT_TRUE(snapshotOf(scratch.path()) == before) << "-t -r and -l -r created or changed something";
}

// What cannot be read is one line each, and the walk goes on.
TEST_F(TerminalExpand, RecursiveTellsWhatItCannotReadAndGoesOn) {
    if (testsupport::ranUnprivileged()) {
        return;  // as root every folder is readable: the test runs as "nobody"
    }
    const Bytes data = sample(3000);
    fs::create_directories(in("disk/closed"));
    fs::create_directories(in("disk/listonly"));
    fs::create_directories(in("disk/z"));
    put("disk/A.EX_", szddFile(data, 'E'));
    put("disk/closed/B.EX_", szddFile(data, 'E'));
    put("disk/listonly/C.EX_", szddFile(data, 'E'));
    put("disk/z/D.EX_", szddFile(data, 'E'));
    put("disk/secret.EX_", szddFile(data, 'E'));
    Bytes cut = szddFile(data, 'E');
    cut.resize(cut.size() / 2);
    put("disk/cut.EX_", cut);
    fs::permissions(in("disk/secret.EX_"), fs::perms::none);
    fs::permissions(in("disk/closed"), fs::perms::none);
    fs::permissions(in("disk/listonly"), fs::perms::owner_read);
    Result result = run({"-x", "-r", "-d", "../out", "disk"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "farvelo: disk/cut.EX_: i dati compressi sono troncati; nessun file scritto\n"
                          "farvelo: disk/secret.EX_: permesso negato\n"
                          "farvelo: disk/closed: permesso negato\n"
                          "farvelo: disk/listonly: permesso negato\n");
    EXPECT_EQ(treeIn(scratch / "out"), (std::set<std::string>{"A.EXE", "z/", "z/D.EXE"}));
    result = run({"-t", "-r", "disk"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "farvelo: disk/cut.EX_: i dati compressi sono troncati\n"
                          "farvelo: disk/secret.EX_: permesso negato\n"
                          "farvelo: disk/closed: permesso negato\n"
                          "farvelo: disk/listonly: permesso negato\n");
    fs::permissions(in("disk/closed"), fs::perms::owner_all);
    fs::permissions(in("disk/listonly"), fs::perms::owner_all);
}

// A folder to make under -d is made and opened without following a link
// planted in its place, and what is not a folder is not replaced.
TEST_F(TerminalExpand, RecursiveNeverFollowsALinkInTheDestination) {
    const Bytes data = sample(2000);
    fs::create_directories(in("disk/sub"));
    fs::create_directories(in("disk/file"));
    put("disk/A.EX_", szddFile(data, 'E'));
    put("disk/sub/B.EX_", szddFile(data, 'E'));
    put("disk/file/C.EX_", szddFile(data, 'E'));
    fs::create_directories(scratch / "elsewhere");
    fs::create_symlink("../elsewhere", scratch / "out" / "sub");
    ASSERT_TRUE(writeFile(scratch / "out" / "file", "a file"));
    const Result result = run({"-x", "-r", "-d", "../out", "disk"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "farvelo: disk/file/C.EX_: impossibile creare la cartella '../out/file': esiste già e "
                          "non è una cartella\n"
                          "farvelo: disk/sub/B.EX_: impossibile creare la cartella '../out/sub': è un collegamento "
                          "simbolico, che non si segue\n");
    EXPECT_TRUE(fs::is_empty(scratch / "elsewhere"));
    EXPECT_EQ(readFile(scratch / "out" / "file"), "a file");
    EXPECT_TRUE(readFile(scratch / "out" / "A.EXE") == text(data));
}

// A name given once in a run is not given again, whichever folders the
// files come from; and no compressed file of the run is replaced by another
// one's expansion, --force or not.
TEST_F(TerminalExpand, RecursiveNamesThatMeet) {
    const Bytes first = sample(3000, 1);
    const Bytes second = sample(5000, 2);
    fs::create_directories(in("one"));
    fs::create_directories(in("two"));
    put("one/SETUP.EX_", szddFile(first, 'E'));
    put("two/SETUP.EX_", szddFile(second, 'E'));
    Result result = run({"-x", "-r", "-f", "-d", "../out", "one", "two"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "farvelo: two/SETUP.EX_: '../out/SETUP.EXE' è già il file espanso da 'one/SETUP.EX_' in "
                          "questa esecuzione: non si sostituisce\n");
    EXPECT_TRUE(readFile(scratch / "out" / "SETUP.EXE") == text(first));
    // A folder given twice is walked once.
    fs::remove(scratch / "out" / "SETUP.EXE");
    result = run({"-x", "-r", "-d", "../out", "one", "one/", "./one"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(treeIn(scratch / "out"), std::set<std::string>{"SETUP.EXE"});

    // In one folder: A.EX_ restores the name B.EX_, another compressed file
    // of the run; C.EX_ restores C.EXE, an old expansion.
    fs::create_directories(in("same"));
    put("same/A.EX_", kwajFile(first, kwaj_encoder::Method::Lzss, "B", "EX_"));
    put("same/B.EX_", szddFile(second, 'E'));
    put("same/C.EX_", szddFile(first, 'E'));
    ASSERT_TRUE(writeFile(in("same/C.EXE"), "vecchio"));
    const std::string packed = readFile(in("same/B.EX_"));
    result = run({"-x", "-r", "-f", "same"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "farvelo: same/A.EX_: 'same/B.EX_' è un altro file compresso di questa esecuzione: non "
                          "si sostituisce\n");
    EXPECT_EQ(readFile(in("same/B.EX_")), packed);
    EXPECT_TRUE(readFile(in("same/B.EXE")) == text(second));
    EXPECT_TRUE(readFile(in("same/C.EXE")) == text(first));
}

// Files in many folders still cost one pass of the disk: each file named
// after its own sync, and each folder synced once, the one that holds a
// folder made for them included, after every name.
TEST_F(TerminalExpand, RecursiveSyncsEachFolderOnce) {
    for (const char* folder : {"disk/a", "disk/b"}) {
        fs::create_directories(in(folder));
        for (int i = 0; i < 5; ++i) {
            put(std::string(folder) + "/F" + std::to_string(i) + ".DL_",
                szddFile(sample(std::size_t(700 + 100 * i), std::uint32_t(i + 3)), 'L'));
        }
    }
    put("disk/G.DL_", szddFile(sample(900, 9), 'L'));
    int status = -1;
    const std::string trace = traced(scratch / "in", {"-x", "-r", "-d", "../out", "disk"}, LandingCalls, status);
    if (trace.empty()) {
        GTEST_SKIP() << "strace is not installed (tools/install-deps.sh)";
    }
    ASSERT_EQ(status, 0) << trace;
    expectNamedOnlyWhenOnTheDisk(trace, scratch / "out", 11, {{"", 1}, {"a", 1}, {"b", 1}});
}

// A deep tree and few descriptors: the walk holds two for each folder on
// its way, the files waiting to land two each; when they run out, those
// files land first, and nothing fails.
TEST_F(TerminalExpand, RecursiveWithFewDescriptors) {
    std::string folder = "deep";
    std::set<std::string> expected;
    std::string below;
    for (int depth = 0; depth < 20; ++depth) {
        fs::create_directories(in(folder));
        for (int i = 0; i < 3; ++i) {
            const std::string name = "F" + std::to_string(depth) + "_" + std::to_string(i);
            put(folder + "/" + name + ".TX_", szddFile(sample(500, std::uint32_t(depth * 3 + i)), 'T'));
            expected.insert(below + name + ".TXT");
        }
        folder += "/d";
        below += "d/";
        expected.insert(below);
    }
    expected.erase(below);  // the deepest folder holds nothing
    const Result result = run({"-x", "-r", "-d", "../out", "deep"}, {}, std::nullopt, 64);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(treeIn(scratch / "out"), expected);
}

// --- Padding after the end ------------------------------------------------------

// Complete data followed by padding only (0x1A bytes from an old serial
// transfer, zeros up to a disk image's sector) is a whole file: written,
// with one warning line, exit status 0, for -x, -t and -c alike; -q
// silences the warning. Any other byte after the end is a damaged file.
TEST_F(TerminalExpand, PaddingAfterTheEndIsAWarning) {
    const Bytes data = sample(50000, 4);
    const auto padded = [](Bytes file, const Bytes& tail) {
        file.insert(file.end(), tail.begin(), tail.end());
        return file;
    };
    const Bytes szdd = szddFile(data, 'E');
    const Bytes kwaj = kwajFile(data, kwaj_encoder::Method::MsZip, "P", "EXE");
    struct Row {
        const char* condition;
        Bytes file;
        std::size_t padding;  // 0: refused
    };
    const Row rows[] = {
        {"SZDD and 0x1A", padded(szdd, Bytes(100, 0x1A)), 100},
        {"SZDD and zeros to a sector", padded(szdd, Bytes(512 - szdd.size() % 512, 0)), 512 - szdd.size() % 512},
        {"KWAJ and both mixed", padded(kwaj, {0x1A, 0, 0x1A, 0x1A, 0, 0}), 6},
        {"another byte after the padding", padded(szdd, {0x1A, 0x1A, 0, 'x'}), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.condition);
        put("P.EX_", row.file);
        const std::string warning = "farvelo: P.EX_: attenzione: dopo la fine dei dati compressi seguono " +
                                    std::to_string(row.padding) + " byte di riempimento (0x00 o 0x1A), tralasciati\n";
        const std::string damaged = "farvelo: P.EX_: i dati compressi proseguono oltre la loro fine";
        Result result = run({"-x", "-d", "../out", "P.EX_"});
        if (row.padding == 0) {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, damaged + "; nessun file scritto\n");
            EXPECT_TRUE(namesIn(scratch / "out").empty());
            result = run({"-t", "P.EX_"});
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, damaged + "\n");
            result = run({"-c", "P.EX_"});
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, damaged + "\n");
            continue;
        }
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, warning);
        EXPECT_TRUE(readFile(scratch / "out" / "P.EXE") == text(data));
        result = run({"-xqf", "-d", "../out", "P.EX_"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        result = run({"-tv", "P.EX_"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, warning);
        EXPECT_EQ(result.out, "P.EX_\tintegro\t50000\n");
        result = run({"-tq", "P.EX_"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        result = run({"-c", "P.EX_"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, warning);
        EXPECT_TRUE(result.out == text(data));
        fs::remove(scratch / "out" / "P.EXE");
    }
}

// -t expands every file to its end and writes nothing: the folders it reads
// from and the working folder stay as they were, names and contents.
TEST_F(TerminalExpand, TestWritesNothing) {
    const Bytes data = sample(300000);
    put("SETUP.EX_", szddFile(data, 'E'));
    put("K.DL_", kwajFile(data, kwaj_encoder::Method::MsZip, "K", "DLL"));
    Bytes cut = szddFile(data, 'E');
    cut.resize(cut.size() - 10);
    put("CUT.EX_", cut);
    const auto snapshot = [&] {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(scratch.path())) {
            files[entry.path().string()] = entry.is_regular_file() ? readFile(entry.path()) : "(folder)";
        }
        return files;
    };
    const auto before = snapshot();
    Result result = run({"-t", "SETUP.EX_", "K.DL_", "CUT.EX_"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "farvelo: CUT.EX_: i dati compressi sono troncati\n");
    EXPECT_TRUE(snapshot() == before);
    result = run({"-tv", "SETUP.EX_", "K.DL_"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "SETUP.EX_\tintegro\t300000\nK.DL_\tintegro\t300000\n");
    EXPECT_TRUE(snapshot() == before);
}

// Names with tabs, newlines and backslashes stay one line and one field in
// the forms for scripts; the name restored keeps the stored character even
// when the compressed file's own name holds a tab.
TEST_F(TerminalExpand, NamesWithTabsForScripts) {
    const Bytes data = sample(2000);
    put("tab\there.HL_", szddFile(data, 'P'));
    put("a\\b\nc.TX_", szddFile(data, 'T'));
    Result result = run({"-xv", "-d", "../out", "tab\there.HL_", "a\\b\nc.TX_"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(namesIn(scratch / "out"), (std::set<std::string>{"tab\there.HLP", "a\\b\nc.TXT"}));
    EXPECT_EQ(result.out, "tab\\there.HL_\tespanso\t2000\t../out/tab\\there.HLP\n"
                          "a\\\\b\\nc.TX_\tespanso\t2000\t../out/a\\\\b\\nc.TXT\n");
    EXPECT_TRUE(result.err.empty()) << result.err;
    result = run({"-l", "--porcelain", "tab\there.HL_", "a\\b\nc.TX_"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "tab\\there.HL_\tSZDD\tA (LZSS)\t2000\tP\ttab\\there.HLP\t\n"
                          "a\\\\b\\nc.TX_\tSZDD\tA (LZSS)\t2000\tT\ta\\\\b\\nc.TXT\t\n");
}

TEST_F(TerminalExpand, ManyFilesSomeFailingTheGoodOnesExpanded) {
    std::vector<std::string> arguments{"-x", "-d", "../out"};
    std::set<std::string> expected;
    std::size_t bad = 0;
    for (int i = 0; i < 30; ++i) {
        const Bytes data = sample(std::size_t(1000 + i * 997), std::uint32_t(i + 1));
        const std::string source = "FILE" + std::to_string(i) + ".DL_";
        if (i % 7 == 3) {
            Bytes cut = szddFile(data, 'L');
            cut.resize(cut.size() - 5);
            put(source, cut);
            ++bad;
        } else {
            put(source,
                i % 2 ? szddFile(data, 'L')
                      : kwajFile(data, kwaj_encoder::Method::LzHuffman, "FILE" + std::to_string(i), "DLL"));
            expected.insert("FILE" + std::to_string(i) + ".DLL");
        }
        arguments.push_back(source);
    }
    const Result result = run(arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(std::size_t(std::count(result.err.begin(), result.err.end(), '\n')), bad) << result.err;
    EXPECT_EQ(namesIn(scratch / "out"), expected);
    for (int i = 0; i < 30; ++i) {
        if (i % 7 != 3) {
            EXPECT_TRUE(readFile(scratch / "out" / ("FILE" + std::to_string(i) + ".DLL")) ==
                        text(sample(std::size_t(1000 + i * 997), std::uint32_t(i + 1))))
                << i;
        }
    }
}

TEST_F(TerminalExpand, ListsWithoutExpanding) {
    const Bytes data = sample(1234);
    put("SETUP.EX_", szddFile(data, 'E'));
    put("README.TX_", szddFile(data));
    put("K.EX_", kwajFile(data, kwaj_encoder::Method::MsZip, "KWAJFILE", "EXE"));
    kwaj_encoder::EncodeOptions noLength;
    noLength.method = kwaj_encoder::Method::Lzss;
    noLength.header.includeLength = false;
    noLength.header.name = "../x";
    put("EVIL.EX_", kwaj_encoder::encode(data, noLength));
    // KWAJ's extra text, with a tab, a newline and an escape in it.
    kwaj_encoder::EncodeOptions withText;
    withText.method = kwaj_encoder::Method::Xor;
    withText.header.name = "NOTE";
    withText.header.text = bytes("Disco 1\tdi 3\n\x1b[2J");
    put("NOTE.TX_", kwaj_encoder::encode(data, withText));
    put("plain.txt", bytes("testo"));
    Result result = run({"--list", "SETUP.EX_", "README.TX_", "K.EX_", "EVIL.EX_", "NOTE.TX_", "plain.txt"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              "formato  metodo      lunghezza  memorizzato       diventa       file        testo\n"
              "SZDD     A (LZSS)    1234       E                 SETUP.EXE     SETUP.EX_   -\n"
              "SZDD     A (LZSS)    1234       -                 README.TX     README.TX_  -\n"
              "KWAJ     4 (MS-ZIP)  1234       KWAJFILE.EXE      KWAJFILE.EXE  K.EX_       -\n"
              "KWAJ     2 (LZSS)    -          ../x (rifiutato)  EVIL.EX       EVIL.EX_    -\n"
              "KWAJ     1 (XOR)     1234       NOTE              NOTE          NOTE.TX_    Disco 1\\x09di 3\\x0A\\x1B[2J\n");
    EXPECT_NE(result.err.find("plain.txt: non è un file compresso"), std::string::npos) << result.err;
    EXPECT_EQ(namesIn(scratch / "in").size(), 6u) << "nothing expanded";

    // For scripts, the text is the last field, escaped as the names are.
    result = run({"-l", "--porcelain", "NOTE.TX_", "SETUP.EX_"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "NOTE.TX_\tKWAJ\t1 (XOR)\t1234\tNOTE\tNOTE\tDisco 1\\tdi 3\\n\\x1B[2J\n"
                          "SETUP.EX_\tSZDD\tA (LZSS)\t1234\tE\tSETUP.EXE\t\n");
}

// Runs the program in `folder` with standard error on a terminal of its own
// of `columns` columns (and standard input too, when `terminalInput`); gives
// what the terminal showed.
std::string onTerminal(const fs::path& folder, const std::vector<std::string>& arguments, int& status,
                       bool terminalInput = false, unsigned short columns = 80) {
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        ADD_FAILURE() << "openpty failed";
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(master);
        ::unsetenv("DISPLAY");
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(terminalInput ? slave : null, 0);
        ::dup2(null, 1);
        ::dup2(slave, 2);
        if (::chdir(folder.c_str()) != 0) {
            ::_exit(127);
        }
        testsupport::execProgram(Program, arguments);
    }
    ::close(slave);
    std::string shown;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0) {
            break;  // EIO once the program has closed its side
        }
        shown.append(buffer, std::size_t(got));
    }
    ::close(master);
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return shown;
}

bool havePseudoTerminals() {
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        return false;
    }
    ::close(master);
    ::close(slave);
    return true;
}

TEST_F(TerminalExpand, ProgressOnATerminalOnly) {
    if (!havePseudoTerminals()) {
        GTEST_SKIP() << "no pseudo-terminal on this machine (/dev/ptmx)";
    }
    put("A.EX_", szddFile(sample(3000), 'E'));
    put("B.TX_", szddFile(sample(3000, 2), 'T'));
    int status = -1;
    const std::string shown = onTerminal(scratch / "in", {"-x", "-d", "../out", "A.EX_", "B.TX_"}, status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(shown.find("[1/2] A.EX_ -> ../out/A.EXE"), std::string::npos) << shown;
    EXPECT_NE(shown.find("[2/2] B.TX_ -> ../out/B.TXT"), std::string::npos) << shown;
    EXPECT_NE(shown.find("2 file espansi (6,0 kB) in "), std::string::npos) << shown;

    const std::string quiet =
        onTerminal(scratch / "in", {"-x", "-q", "-f", "-d", "../out", "A.EX_", "B.TX_"}, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(quiet, "");

    // Standard input on a terminal is refused rather than waited on; with
    // -c and no FILE, it is no FILE at all.
    const std::string typed = onTerminal(scratch / "in", {"-x", "--name", "x", "-"}, status, true);
    EXPECT_EQ(status, 1);
    EXPECT_NE(typed.find("lo standard input è un terminale"), std::string::npos) << typed;
    const std::string none = onTerminal(scratch / "in", {"-c"}, status, true);
    EXPECT_EQ(status, 2);
    EXPECT_NE(none.find("nessun file da espandere: dare un FILE, o i dati compressi da una pipe"),
              std::string::npos)
        << none;

    // -c writes the data and nothing about it: no line for the file, no sum.
    const std::string toStdout = onTerminal(scratch / "in", {"-c", "A.EX_"}, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(toStdout, "");

    // -t: a line for each file tested and one for the whole.
    const std::string tested = onTerminal(scratch / "in", {"-t", "A.EX_", "B.TX_"}, status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(tested.find("[1/2] A.EX_  3,0 kB"), std::string::npos) << tested;
    EXPECT_NE(tested.find("2 file integri (6,0 kB) in "), std::string::npos) << tested;

    // A folder walked: the count is known only at the end.
    fs::create_directories(in("tree/sub"));
    fs::copy_file(in("A.EX_"), in("tree/sub/A.EX_"));
    fs::copy_file(in("B.TX_"), in("tree/B.TX_"));
    fs::create_directories(scratch / "walked");
    const std::string walked = onTerminal(scratch / "in", {"-x", "-r", "-d", "../walked", "tree"}, status);
    EXPECT_EQ(status, 0) << walked;
    EXPECT_NE(walked.find("[1] tree/B.TX_ -> ../walked/B.TXT"), std::string::npos) << walked;
    EXPECT_NE(walked.find("[2] tree/sub/A.EX_ -> ../walked/sub/A.EXE"), std::string::npos) << walked;
    EXPECT_NE(walked.find("2 file espansi (6,0 kB) in "), std::string::npos) << walked;
}

// The rows a terminal shows, as drawn: split where the cursor goes back to
// the start of the row or down to the next one, the clearing left out.
std::vector<std::string> drawnRows(const std::string& shown) {
    std::vector<std::string> rows;
    std::string row;
    for (std::size_t at = 0; at < shown.size(); ++at) {
        if (shown[at] == '\r' || shown[at] == '\n') {
            if (!row.empty()) {
                rows.push_back(row);
            }
            row.clear();
        } else if (shown.compare(at, 3, "\033[K") == 0) {
            at += 2;
        } else {
            row += shown[at];
        }
    }
    if (!row.empty()) {
        rows.push_back(row);
    }
    return rows;
}

// On a terminal of 40 columns, every line fits one row (the names shortened
// in their middles, measured in columns, not bytes) and a file's line is
// redrawn in place: one line kept per file, one for the whole.
TEST_F(TerminalExpand, ProgressFitsANarrowTerminal) {
    if (!havePseudoTerminals()) {
        GTEST_SKIP() << "no pseudo-terminal on this machine (/dev/ptmx)";
    }
    const std::string longName = "un_nome_molto_lungo_per_quaranta_colonne_città_文件.EX_";
    put(longName, szddFile(sample(300000), 'E'));
    put("B.TX_", szddFile(sample(3000, 2), 'T'));
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-x", "-d", "../out", longName, "B.TX_"},
          std::vector<std::string>{"-t", longName, "B.TX_"}}) {
        SCOPED_TRACE(arguments.front());
        int status = -1;
        const std::string shown = onTerminal(scratch / "in", arguments, status, false, 40);
        EXPECT_EQ(status, 0) << shown;
        const std::vector<std::string> rows = drawnRows(shown);
        ASSERT_GE(rows.size(), 5u) << shown;  // two drawn for each file at least, and the whole
        for (const std::string& row : rows) {
            EXPECT_LE(terminal::displayWidth(row), 39u) << row;
        }
        EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 3) << "a line kept per file and the whole";
        const std::string& first = rows.front();
        EXPECT_TRUE(first.starts_with("[1/2] un_n")) << first;
        EXPECT_NE(first.find("…"), std::string::npos) << first;
        EXPECT_NE(first.find(arguments.front() == "-x" ? ".EXE  0%" : ".EX_  0%"), std::string::npos) << first;
        EXPECT_NE(shown.find("[2/2] B.TX_"), std::string::npos) << shown;
        for (const auto& entry : fs::directory_iterator(scratch / "out")) {
            fs::remove_all(entry.path());
        }
    }
}

// 7-Zip's expansion of `file`, or nothing when it is not installed or fails.
std::optional<std::string> sevenZip(const fs::path& file, const fs::path& folder) {
    if (std::system("command -v 7zz >/dev/null 2>&1") != 0) {
        return std::nullopt;
    }
    fs::create_directories(folder);
    const std::string command =
        "7zz e -y -bso0 -bsp0 -o'" + folder.string() + "' '" + file.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        return std::nullopt;
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
        return readFile(entry.path());
    }
    return std::nullopt;
}

std::optional<std::string> mspackKwaj(const fs::path& file, const fs::path& output) {
    if (!testsupport::mspackKwajExpand(file, output)) {
        return std::nullopt;
    }
    return readFile(output);
}

TEST_F(TerminalExpand, ExactlyAs7ZipAndLibmspack) {
    if (std::system("command -v 7zz >/dev/null 2>&1 && command -v mscompress >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "7zz or mscompress is not installed (tools/install-deps.sh)";
    }
    // SZDD files made by mscompress, of several sizes and kinds of data.
    std::vector<std::string> arguments{"-x", "-d", "../out"};
    const std::size_t sizes[] = {1, 4095, 4096, 70000, 1 << 20};
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const std::string name = "m" + std::to_string(i) + ".bin";
        ASSERT_TRUE(
            writeFile(in(name), i % 2 ? text(sample(sizes[i], 7)) : testsupport::randomBytes(sizes[i], i)));
        ASSERT_EQ(
            std::system(("cd '" + (scratch / "in").string() + "' && mscompress " + name + " >/dev/null 2>&1")
                            .c_str()),
            0);
        arguments.push_back(name + "_");
    }
    // KWAJ files of every method, from our encoder.
    const Bytes data = sample(300000, 3);
    for (unsigned method = 0; method < lz::kwaj::MethodCount; ++method) {
        put("k" + std::to_string(method) + ".bi_", kwajFile(data, kwaj_encoder::Method(method)));
        arguments.push_back("k" + std::to_string(method) + ".bi_");
    }
    const Result result = run(arguments);
    ASSERT_EQ(result.status, 0) << result.err;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE(sizes[i]);
        const std::string name = "m" + std::to_string(i) + ".bin";
        const std::optional<std::string> peer =
            sevenZip(in(name + "_"), scratch / ("7z" + std::to_string(i)));
        ASSERT_TRUE(peer.has_value()) << "7-Zip failed";
        EXPECT_TRUE(readFile(scratch / "out" / name) == *peer);
        // mscompress itself writes a 1-byte file wrongly (a literal 0).
        if (sizes[i] > 1) {
            EXPECT_TRUE(readFile(scratch / "out" / name) == readFile(in(name)));
        }
    }
    for (unsigned method = 0; method < lz::kwaj::MethodCount; ++method) {
        SCOPED_TRACE(method);
        const std::string name = "k" + std::to_string(method) + ".bi";
        const std::optional<std::string> peer = mspackKwaj(in(name + "_"), scratch / "mspack.out");
        ASSERT_TRUE(peer.has_value()) << "libmspack failed";
        EXPECT_TRUE(readFile(scratch / "out" / name) == *peer);
    }
}

// The expanded file takes the compressed file's permission bits, less the
// umask, and its modification time; one read from a pipe, those of a new file.
TEST_F(TerminalExpand, ExpandedFilesGetTheCompressedFilesModeAndTime) {
    const fs::path packed = put("SETUP.EX_", szddFile(sample(10), 'E'));
    fs::permissions(packed, fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec |
                                fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read);
    const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, packed.c_str(), times, 0), 0);
    const mode_t previous = ::umask(027);
    Result result = run({"-x", "-d", "../out", "SETUP.EX_"});
    ASSERT_EQ(result.status, 0) << result.err;
    result = run({"-x", "-d", "../out", "--name", "INPUT.EXE", "-"}, packed);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string piped = "cat '" + packed.string() + "' | env -u DISPLAY " + Program.string() + " -x -d '" +
                              (scratch / "out").string() + "' --name PIPE.EXE -";
    ASSERT_EQ(std::system(piped.c_str()), 0);
    ::umask(previous);
    struct stat expanded {};
    ASSERT_EQ(::stat((scratch / "out" / "SETUP.EXE").c_str(), &expanded), 0);
    EXPECT_EQ(expanded.st_mode & 07777, 0750u);
    EXPECT_EQ(expanded.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(expanded.st_mtim.tv_nsec, 123456789);
    // Standard input redirected from the file is that file; a pipe gives
    // the mode of a new file.
    ASSERT_EQ(::stat((scratch / "out" / "INPUT.EXE").c_str(), &expanded), 0);
    EXPECT_EQ(expanded.st_mode & 07777, 0750u);
    EXPECT_EQ(expanded.st_mtim.tv_nsec, 123456789);
    ASSERT_EQ(::stat((scratch / "out" / "PIPE.EXE").c_str(), &expanded), 0);
    EXPECT_EQ(expanded.st_mode & 07777, 0640u);
}

TEST_F(TerminalExpand, StandardInputNeedsANameUnlessTheHeaderHasOne) {
    const Bytes data = sample(5000);
    const fs::path packed = put("noname.ex_", szddFile(data, 'E'));
    Result result = run({"-x", "-d", "../out", "-"}, packed);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("-: nessun nome per il file espanso: usare --name o --stdout"),
              std::string::npos)
        << result.err;
    result = run({"-x", "-d", "../out", "--name", "dato.exe", "-"}, packed);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(readFile(scratch / "out" / "dato.exe") == text(data));

    const fs::path named =
        put("named.ex_", kwajFile(data, kwaj_encoder::Method::LzHuffman, "NOMINATO", "EXE"));
    result = run({"-x", "-d", "../out", "-"}, named);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(readFile(scratch / "out" / "NOMINATO.EXE") == text(data));
}

}  // namespace
