// The expansion through the window: the checks of "&Decomprimi", files made
// by Microsoft-format compressor (mscompress) expanded byte for byte, the
// failures, and clicks that arrive while an expansion runs.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/farvelo.h"
#include "tests/support/expand_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/files.h"
#include "tests/support/injected_faults.h"
#include "tests/support/log_capture.h"
#include "tests/support/paint_counter.h"
#include "tests/support/window_fixture.h"
#include "tools/szdd_encoder.h"
#include "tools/szdd_sample.h"
#include "transfer/expand.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::string;

// The command cases hold pointers to Missing and Exists, so these must be objects that live as
// long as the tests, not temporaries.
const QString Missing = QStringLiteral("Mancano Dei Parametri...");
const QString Exists = QStringLiteral("Il file esiste già! Inserire un nome di file inesistente.");
const QString Started = QStringLiteral("Fase di Decompressione del file...");
const QString Done = QStringLiteral("Fine Decompressione del file");
const QString NotCompressedStatus = QStringLiteral("Errore Decompressione del file");
const QString NotCompressedText =
    QStringLiteral("Il file scelto non è compresso dal Compressore della Microsoft");
const QString FailedText = QStringLiteral("Errore di Decompressione!, Riprova di nuovo...");

// Text-like lines with stretches of random bytes: what a compressor meets.
Bytes sample(std::size_t size, std::uint32_t seed) {
    // The seed is fixed by each caller, which keeps a failing run repeatable.
    szdd_encoder::Random random(seed);
    Bytes out;
    out.reserve(size);
    while (out.size() < size) {
        // About one pass in eight adds 200 random bytes, which hardly compress; the others add a
        // line that repeats earlier text and gives the compressor matches to find.
        if (random.next() % 8 == 0) {
            for (int i = 0; i < 200; ++i) {
                // Takes bits 24 to 31 of the number as the byte.
                out.push_back(static_cast<char>(random.next() >> 24));
            }
        } else {
            out += "riga " + std::to_string(random.next() % 5000) + ": il file compresso torna come era\n";
        }
    }
    // The loop stops only after reaching the size, so it can overshoot: with one byte to go, a
    // random stretch adds 199 too many, which are cut here. For size 0 the loop never runs and the
    // result is empty.
    out.resize(size);
    return out;
}

using testsupport::namesIn;
using testsupport::readFile;
using testsupport::writeFile;

// findExecutable searches the PATH and gives an empty string when there is no such program. Tests
// that need packed files skip themselves then.
bool haveCompressor() { return !QStandardPaths::findExecutable(QStringLiteral("mscompress")).isEmpty(); }

// Compresses `original` with mscompress, which writes the name with "_"
// appended beside it; gives that file's path.
fs::path compress(const fs::path& original) {
    // execute() waits for the program to end and returns its exit code, or a negative value if it
    // could not start or crashed, so the packed file is complete on return.
    const int status =
        QProcess::execute(QStringLiteral("mscompress"), {QString::fromStdString(original.string())});
    // EXPECT because ASSERT cannot be used in a function that returns a value. The path is
    // returned even after a failure.
    EXPECT_EQ(status, 0) << "mscompress " << original;
    return fs::path(original.string() + "_");
}

// Open descriptors of this process that point at `path`.
int descriptorsOn(const fs::path& path) {
    std::error_code error;
    // The links in /proc/self/fd show resolved paths, so a scratch folder reached through a link
    // would never match without this. The weak form also accepts a path whose last part does not
    // exist, as with a destination that was never created.
    const fs::path target = fs::weakly_canonical(path, error);
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        // A separate error code, so that an entry that vanishes during the walk is passed over
        // without an exception. The descriptor that the walk itself opens points at the fd folder
        // and is not counted.
        std::error_code linkError;
        if (fs::read_symlink(entry.path(), linkError) == target) {
            ++count;
        }
    }
    return count;
}

using testsupport::expectedDrawing;

using testsupport::PaintCounter;

// How many times the drawn picture changes: the first drawing and each one
// that differs from the one before.
int changes(const QStringList& drawn) {
    int count = 0;
    for (qsizetype i = 0; i < drawn.size(); ++i) {
        // Adds 1 for true. The test for i == 0 comes first so that drawn[-1] is never read.
        // Pictures A, A, B, A count 3: the first, the change to B and the change back.
        count += i == 0 || drawn[i] != drawn[i - 1];
    }
    return count;
}

class ExpandTest : public testsupport::ExpandWindowTest {
protected:
    // Reads the label at the time of the call, so it can be checked again after each step.
    QString status() { return w().Label3->text(); }

    testsupport::ScratchDir scratch{"expand"};
    // Members are initialised in the order they are declared, so scratch must stay above dir.
    const fs::path dir = scratch.path();
};

// --- The checks of the command --------------------------------------------

struct CommandCase {
    const char* name;
    // Makes the destination text in `dir` (with File1 pointed at `listed`).
    std::function<std::string(const fs::path& dir, const fs::path& listed)> destination;
    // Leaves the source field empty; otherwise the source is ordinary.txt.
    bool emptySource;
    const QString* message;  // the refusal, or null when the job starts
};

class CommandTest : public ExpandTest, public testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTest, RefusesMissingTextsAndExistingNames) {
    const CommandCase& c = GetParam();
    const fs::path listed = dir / "listed";
    const fs::path out = dir / "out";
    // Two folders, so that a name can clash with an entry of File1 while nothing of that name
    // exists where the destination points.
    fs::create_directories(listed);
    fs::create_directories(out);
    writeFile(listed / "report.txt", "gia qui");
    writeFile(dir / "ordinary.txt", "not compressed");
    // Set after report.txt has been written, so that the list can hold it.
    w().File1->setPath(listed.string());

    // Some cases create the thing that is in the way inside this call, so it must come before the
    // state of the disk is recorded.
    const std::string destination = c.destination(dir, listed);
    // symlink_status looks at the link itself. A plain fs::exists follows it and would report a
    // broken link as missing.
    const bool existedBefore = fs::exists(fs::symlink_status(destination));
    // Only a regular file has contents to compare later; a folder, a broken link or a free name is
    // left unread.
    const bool fileBefore = fs::is_regular_file(destination);
    const Bytes before = fileBefore ? readFile(destination) : Bytes();
    expand(c.emptySource ? std::string() : (dir / "ordinary.txt").string(), destination);

    // A refusal gives the message and one beep but no box, and whatever stood at the destination
    // must be as it was, both in existence and in contents.
    if (c.message) {
        EXPECT_EQ(status(), *c.message);
        EXPECT_EQ(beeps(), 1);
        EXPECT_TRUE(boxes.empty());
        if (!destination.empty()) {
            EXPECT_EQ(fs::exists(fs::symlink_status(destination)), existedBefore);
        }
        if (fileBefore) {
            EXPECT_EQ(readFile(destination), before);
        }
    } else {
        // The job ran: the ordinary source is reported as not compressed.
        EXPECT_EQ(status(), NotCompressedStatus);
        // The box proves that the command got past its checks. Using a source that is not
        // compressed lets this case run without mscompress.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, NotCompressedText);
    }
    EXPECT_TRUE(w().Filepath->isVisible());
    EXPECT_FALSE(w().jobRunning());
}

// Two separate checks are covered. "out/report.txt" is not on the disk and is refused only because
// its last part equals an entry of File1; "Report.TXT" passes, so that comparison minds case. The
// last three rows are on the disk but not in the list.
const CommandCase commandCases[] = {
    {"EmptySource", [](const fs::path& d, const fs::path&) { return (d / "out" / "a.txt").string(); }, true,
     &Missing},
    {"EmptyDestination", [](const fs::path&, const fs::path&) { return std::string(); }, false, &Missing},
    {"NameListedInFile1",
     [](const fs::path& d, const fs::path&) { return (d / "out" / "report.txt").string(); }, false, &Exists},
    {"BareNameEqualToAnEntry", [](const fs::path&, const fs::path&) { return std::string("report.txt"); },
     false, &Exists},
    {"NameDifferingOnlyInCase",
     [](const fs::path& d, const fs::path&) { return (d / "out" / "Report.TXT").string(); }, false, nullptr},
    {"ExistsOnDiskButNotListed",
     [](const fs::path& d, const fs::path&) {
         // Written in "out", while File1 shows "listed", so only a look at the disk can find it.
         writeFile(d / "out" / "old.txt", "keep me");
         return (d / "out" / "old.txt").string();
     },
     false, &Exists},
    {"BrokenLinkOnDisk",
     [](const fs::path& d, const fs::path&) {
         // The target "nowhere" is never made, so the name is taken although following it leads to
         // nothing.
         fs::create_symlink(d / "nowhere", d / "out" / "link");
         return (d / "out" / "link").string();
     },
     false, &Exists},
    {"FolderOnDisk", [](const fs::path& d, const fs::path&) { return (d / "out").string(); }, false, &Exists},
};

// The lambda turns each row's name into the end of the test name, so a new row needs a unique name
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(Command3, CommandTest, testing::ValuesIn(commandCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Expansions ------------------------------------------------------------

struct SizeCase {
    const char* name;
    // Bytes in the original, before compression.
    std::size_t size;
};

class ExpansionTest : public ExpandTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(ExpansionTest, GivesTheOriginalBytesWithTheBarEndingAt100Then0) {
    if (!haveCompressor()) {
        GTEST_SKIP() << "mscompress is not installed (tools/install-deps.sh)";
    }
    const Bytes original = sample(GetParam().size, 7);
    writeFile(dir / "data.bin", original);
    const fs::path packed = original.empty() ? dir / "data.bin_" : compress(dir / "data.bin");
    // The literal is split before "A" because a hex escape takes every hex digit that follows, and
    // "\x33A" would be read as one character. The count 14 is given since the text holds zero
    // bytes, which would otherwise end it early.
    if (original.empty()) {
        // mscompress writes a stray item after the header of an empty file,
        // which the reader refuses as data past the length; the header alone
        // is the empty file.
        writeFile(packed, Bytes("SZDD\x88\xF0\x27\x33"
                                "A\0\0\0\0\0",
                                14));
    }
    const fs::path out = dir / "data.out";

    // During the job: busy mode with the animation playing.
    bool busySeen = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (w().jobRunning() && w().Animation1->isPlaying() && w().Animation1->isVisible() &&
            !w().Filepath->isVisible() && !w().Destinationpath->isVisible()) {
            busySeen = true;
        }
    });
    // An interval of 0 fires whenever the event loop has nothing else to do. The probe therefore
    // sees the job only if the job lets events through while it runs.
    probe.start(0);
    PaintCounter counter;
    // Installed right before the job and removed right after it, so that paints from showing the
    // window or from the later checks are not counted.
    w().Picture1->drawingArea()->installEventFilter(&counter);
    expand(packed.string(), out.string());
    w().Picture1->drawingArea()->removeEventFilter(&counter);
    probe.stop();

    // The strings can be megabytes long; comparing inside EXPECT_TRUE keeps them out of the
    // failure message.
    EXPECT_TRUE(readFile(out) == original) << "the expanded file differs from the original";
    EXPECT_EQ(fs::file_size(out), original.size());
    // The header states the original length, so the same number serves as the output size and as
    // the size that counts as 100.
    EXPECT_EQ(drawn, expectedDrawing(original.size(), original.size()));
    // The bar is redrawn after every block, but put on the screen only when
    // its picture changes.
    EXPECT_LE(counter.paints, changes(drawn)) << drawn.size() << " drawings";
    EXPECT_EQ(status(), Done);
    EXPECT_EQ(beeps(), 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(busySeen);
    EXPECT_FALSE(w().Animation1->isPlaying());
    EXPECT_FALSE(w().Animation1->isVisible());
    EXPECT_TRUE(w().Filepath->isVisible());
    EXPECT_TRUE(w().Browsedestination->isVisible());
    // Both files must be closed when the command returns, not at some later time such as when the
    // window is destroyed.
    EXPECT_EQ(descriptorsOn(out), 0);
    EXPECT_EQ(descriptorsOn(packed), 0);
    EXPECT_FALSE(w().jobRunning());
}

// The sizes cover the edges of the block loop: no block at all, one partial block, an exact
// multiple with no remainder, and many blocks followed by a remainder.
const SizeCase sizeCases[] = {
    {"Empty", 0},
    {"UnderOneBlock", 5000},
    {"TwoWholeBlocks", 2 * Modulo1::BlockSize},
    {"SeveralMiB", 3 * 1024 * 1024 + 123},
};

INSTANTIATE_TEST_SUITE_P(ExpandFile, ExpansionTest, testing::ValuesIn(sizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Sources that do not expand, and failures -------------------------------

// What the folder holds after a failure: never anything under the
// destination's name; what a damaged file gave beside it, as NAME.partial.
enum class Output {
    None,     // nothing new
    Partial,  // NAME.partial, with what the reader gave before the fault
    Prefix,   // ... and that is the start of the original data
};

struct FailureCase {
    const char* name;
    bool needsCompressor;
    // Makes the source in `dir` from the original data; may set the
    // destination text.
    std::function<fs::path(const fs::path& dir, const Bytes& original, std::string& destination)> source;
    bool notCompressed;  // the not-compressed box, else the failure box
    Output output;
    std::size_t writeLimit = 0;  // a file-size limit during the job, 0 for none
    int syncError = 0;           // the final sync fails with this errno, 0 for none
    const char* logSays = "";    // what the log line also says
};

class FailureTest : public ExpandTest, public testing::WithParamInterface<FailureCase> {};

// Well under the 100000 bytes of the sample, so the write fails partway and leaves a start of the
// data to check.
constexpr std::size_t WriteLimit = 20000;

TEST_P(FailureTest, ShowsTheFailureAndNeverTheEndMessage) {
    const FailureCase& c = GetParam();
    if (c.needsCompressor && !haveCompressor()) {
        GTEST_SKIP() << "mscompress is not installed (tools/install-deps.sh)";
    }
    const Bytes original = sample(100000, 11);
    std::string destination = (dir / "result.out").string();
    const fs::path source = c.source(dir, original, destination);
    const std::set<std::string> before = namesIn(dir);
    std::vector<std::string> logged;
    {
        const testsupport::LogCapture log(logged);
        std::optional<testsupport::FileSizeLimit> limit;
        if (c.writeLimit) {
            limit.emplace(c.writeLimit);
        }
        const testsupport::InjectedFaults faults({.syncError = c.syncError});
        ::alarm(60);  // an open that blocks ends the test instead of hanging it
        expand(source.string(), destination);
        ::alarm(0);
    }

    ASSERT_EQ(boxes.size(), 1u);
    if (c.notCompressed) {
        EXPECT_EQ(boxes[0].text, NotCompressedText);
        EXPECT_EQ(boxes[0].title, QStringLiteral("Errore File"));
        EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
        EXPECT_EQ(status(), NotCompressedStatus);
        EXPECT_EQ(beeps(), 0);
        EXPECT_TRUE(drawn.isEmpty());
    } else {
        EXPECT_EQ(boxes[0].text, FailedText);
        EXPECT_EQ(boxes[0].title, QStringLiteral("Farvelo"));
        EXPECT_EQ(boxes[0].icon, QMessageBox::NoIcon);
        EXPECT_EQ(status(), Started);
        EXPECT_EQ(beeps(), 1);
        // One line in the log, naming the file at fault and the cause.
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_TRUE(logged[0].starts_with("farvelo.expand: ")) << logged[0];
        EXPECT_NE(logged[0].find(source.string()), std::string::npos) << logged[0];
        EXPECT_NE(logged[0].find("failed: "), std::string::npos) << logged[0];
        if (c.syncError) {
            EXPECT_NE(logged[0].find(std::strerror(c.syncError)), std::string::npos) << logged[0];
        }
        EXPECT_NE(logged[0].find(c.logSays), std::string::npos) << logged[0];
    }
    EXPECT_EQ(boxes[0].buttons.size(), 1);

    EXPECT_FALSE(fs::exists(fs::symlink_status(destination))) << "nothing under the destination's name";
    const std::string partial = destination + ".partial";
    std::set<std::string> expected = before;
    if (c.output != Output::None) {
        expected.insert(fs::path(partial).filename().string());
        // The log line says where what the damaged file gave is kept.
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find("kept in " + partial), std::string::npos) << logged[0];
        EXPECT_EQ(descriptorsOn(partial), 0);
    }
    if (c.output == Output::Prefix) {
        const Bytes kept = readFile(partial);
        EXPECT_GT(kept.size(), 0u);
        EXPECT_LE(kept.size(), original.size());
        EXPECT_EQ(original.compare(0, kept.size(), kept), 0) << "the output kept is not the data's start";
    }
    if (fs::path(destination).parent_path() == dir) {
        EXPECT_EQ(namesIn(dir), expected);
    }
    if (fs::exists(dir / "taken.out.partial")) {
        EXPECT_EQ(readFile(dir / "taken.out.partial"), "another file") << "never replaced";
    }
    EXPECT_EQ(descriptorsOn(source), 0);
    EXPECT_FALSE(w().Animation1->isPlaying());
    EXPECT_TRUE(w().Filepath->isVisible());
    EXPECT_FALSE(w().jobRunning());
}

// Leaves data.bin beside data.bin_, both in `dir`, and returns the packed one. Needs mscompress,
// so callers check for it first.
fs::path compressedSample(const fs::path& dir, const Bytes& original) {
    writeFile(dir / "data.bin", original);
    return compress(dir / "data.bin");
}

const FailureCase failureCases[] = {
    {"OrdinaryFile", false,
     [](const fs::path& d, const Bytes& original, std::string&) {
         // The original data as it is, with no header, so it is not recognised as compressed.
         writeFile(d / "plain.txt", original);
         return d / "plain.txt";
     },
     true, Output::None},
    {"MissingSource", false, [](const fs::path& d, const Bytes&, std::string&) { return d / "nothing"; },
     false, Output::None},
    {"SourceIsAFolder", false,
     [](const fs::path& d, const Bytes&, std::string&) {
         fs::create_directory(d / "folder");
         return d / "folder";
     },
     false, Output::None},
    {"SourceIsANamedPipe", false,
     [](const fs::path& d, const Bytes&, std::string&) {
         ::mkfifo((d / "pipe").c_str(), 0600);
         return d / "pipe";
     },
     false, Output::None},
    {"SourceIsADevice", false,
     [](const fs::path&, const Bytes&, std::string&) { return fs::path("/dev/zero"); }, false, Output::None},
    {"HeaderCutShort", true,
     [](const fs::path& d, const Bytes& original, std::string&) {
         const fs::path packed = compressedSample(d, original);
         writeFile(packed, readFile(packed).substr(0, 11));
         return packed;
     },
     false, Output::None},
    {"TruncatedData", true,
     [](const fs::path& d, const Bytes& original, std::string&) {
         const fs::path packed = compressedSample(d, original);
         const Bytes bytes = readFile(packed);
         writeFile(packed, bytes.substr(0, bytes.size() * 6 / 10));
         return packed;
     },
     false, Output::Prefix},
    {"GarbageAfterTheHeader", true,
     [](const fs::path& d, const Bytes& original, std::string&) {
         const fs::path packed = compressedSample(d, original);
         writeFile(packed, readFile(packed).substr(0, 14) + sample(20000, 99).substr(19000));
         return packed;
     },
     false, Output::Partial},
    {"GarbageAfterTheData", true,
     [](const fs::path& d, const Bytes& original, std::string&) {
         const fs::path packed = compressedSample(d, original);
         writeFile(packed, readFile(packed) + Bytes(64, '\x5A'));
         return packed;
     },
     false, Output::Prefix},
    // The header states a few bytes less than the data holds: a last match
    // (or literals) past the stated length.
    {"StatedLengthShortOfTheData", true,
     [](const fs::path& d, const Bytes& original, std::string&) {
         const fs::path packed = compressedSample(d, original);
         Bytes bytes = readFile(packed);
         const std::uint32_t shorter = static_cast<std::uint32_t>(original.size() - 5);
         for (int i = 0; i < 4; ++i) {
             bytes[10 + i] = static_cast<char>(shorter >> (8 * i));
         }
         writeFile(packed, bytes);
         return packed;
     },
     false, Output::Prefix},
    // The system's reasons are the program's own Italian words.
    {"DestinationCannotBeCreated", true,
     [](const fs::path& d, const Bytes& original, std::string& destination) {
         destination = (d / "no-such-folder" / "result.out").string();
         return compressedSample(d, original);
     },
     false, Output::None, 0, 0, "file o cartella inesistente"},
    // A write that fails and a sync that fails are the disk's: nothing is
    // kept.
    {"WriteFails", true,
     [](const fs::path& d, const Bytes& original, std::string&) { return compressedSample(d, original); },
     false, Output::None, WriteLimit, 0, "file troppo grande"},
    {"FinalSyncFails", true,
     [](const fs::path& d, const Bytes& original, std::string&) { return compressedSample(d, original); },
     false, Output::None, 0, EIO},
    {"FinalSyncFindsTheDiskFull", true,
     [](const fs::path& d, const Bytes& original, std::string&) { return compressedSample(d, original); },
     false, Output::None, 0, ENOSPC},
    // A NAME.partial already there is never replaced: what the damaged file
    // gave is not kept, and the log line says why.
    {"PartialNameTaken", true,
     [](const fs::path& d, const Bytes& original, std::string& destination) {
         const fs::path packed = compressedSample(d, original);
         const Bytes bytes = readFile(packed);
         writeFile(packed, bytes.substr(0, bytes.size() * 6 / 10));
         destination = (d / "taken.out").string();
         writeFile(d / "taken.out.partial", "another file");
         return packed;
     },
     false, Output::None, 0, 0, "were not kept"},
};

INSTANTIATE_TEST_SUITE_P(ExpandFile, FailureTest, testing::ValuesIn(failureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Padding after the end ---------------------------------------------------

// Complete data followed by padding only (0x1A from an old serial transfer,
// zeros up to a disk image's sector) is a whole file: it lands and the job
// says "Fine", with one log line naming the file and the padding's length.
// Any other byte after the end is the failure it always was.
struct PaddingCase {
    const char* name;
    std::function<Bytes(std::size_t packedSize)> trailing;
    bool whole;
};

class PaddingTest : public ExpandTest, public testing::WithParamInterface<PaddingCase> {};

TEST_P(PaddingTest, IsAWholeFileAndOtherBytesAreNot) {
    const PaddingCase& c = GetParam();
    const Bytes original = sample(30000, 21);
    const std::vector<std::uint8_t> data(original.begin(), original.end());
    const std::vector<std::uint8_t> encoded = szdd_encoder::encode(data);
    Bytes packed(encoded.begin(), encoded.end());
    const Bytes trailing = c.trailing(packed.size());
    packed += trailing;
    const fs::path source = dir / "padded.bi_";
    writeFile(source, packed);
    const fs::path destination = dir / "padded.bin";
    std::vector<std::string> logged;
    {
        const testsupport::LogCapture log(logged);
        expand(source.string(), destination.string());
    }
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].starts_with("farvelo.expand: ")) << logged[0];
    EXPECT_NE(logged[0].find(source.string()), std::string::npos) << logged[0];
    if (c.whole) {
        EXPECT_EQ(status(), Done);
        EXPECT_TRUE(boxes.empty());
        EXPECT_TRUE(readFile(destination) == original) << "the padding is no part of the file";
        EXPECT_NE(logged[0].find(" " + std::to_string(trailing.size()) + " bytes of padding"),
                  std::string::npos)
            << logged[0];
    } else {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, FailedText);
        EXPECT_EQ(status(), Started);
        EXPECT_FALSE(fs::exists(destination));
        EXPECT_NE(logged[0].find("failed: "), std::string::npos) << logged[0];
    }
    EXPECT_FALSE(w().jobRunning());
}

const PaddingCase paddingCases[] = {
    {"SerialTransfersSubstitutes", [](std::size_t) { return Bytes(77, '\x1A'); }, true},
    {"ZerosToTheSector", [](std::size_t size) { return Bytes(512 - size % 512, '\0'); }, true},
    {"BothMixed", [](std::size_t) { return Bytes("\x1A\0\0\x1A\x1A\0", 6); }, true},
    {"OtherByteAfterThePadding", [](std::size_t) { return Bytes(40, '\x1A') + "x"; }, false},
    {"OtherByteAmongZeros", [](std::size_t) { return Bytes(20, '\0') + '\x01' + Bytes(20, '\0'); }, false},
};

INSTANTIATE_TEST_SUITE_P(ExpandFile, PaddingTest, testing::ValuesIn(paddingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Clicks while an expansion runs ------------------------------------------

struct CloseCase {
    const char* name;
    // Called from a timer while the job is still running, so it has to return without waiting for
    // the window to close.
    std::function<void(Farvelo&)> close;
};

class DuringExpansionTest : public ExpandTest, public testing::WithParamInterface<CloseCase> {};

TEST_P(DuringExpansionTest, StartsNoSecondJobAndClosesCleanly) {
    if (!haveCompressor()) {
        GTEST_SKIP() << "mscompress is not installed (tools/install-deps.sh)";
    }
    const Bytes original = sample(2 * 1024 * 1024, 5);
    const fs::path packed = compressedSample(dir, original);
    const fs::path out = dir / "first.out";
    const fs::path second = dir / "second.out";

    // Once a few blocks are out: the other two commands, then closing.
    bool clicked = false;
    bool stillRunning = false;
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (clicked || drawn.size() < 4) {
            return;
        }
        clicked = true;
        w().Destinationpath->setText(second.string());
        QTest::mouseClick(w().Command3, Qt::LeftButton);
        QTest::mouseClick(w().Copy, Qt::LeftButton);
        stillRunning = w().jobRunning() && w().Animation1->isPlaying();
        GetParam().close(w());
    });
    during.start(0);
    std::vector<std::string> logged;
    {
        const testsupport::LogCapture log(logged);
        expand(packed.string(), out.string());
    }
    during.stop();

    ASSERT_TRUE(clicked) << "the job ended before the clicks";
    EXPECT_TRUE(stillRunning);
    EXPECT_FALSE(fs::exists(second));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(beeps(), 0);
    EXPECT_EQ(status(), Started);
    // Nothing of the job is left, and there is nothing to say about it.
    EXPECT_EQ(namesIn(dir), (std::set<std::string>{"data.bin", "data.bin_"}));
    EXPECT_TRUE(logged.empty()) << logged.front();
    EXPECT_EQ(descriptorsOn(packed), 0);
    EXPECT_FALSE(w().Animation1->isPlaying());
    EXPECT_FALSE(w().jobRunning());

    // The close asked for during the job follows once it has returned.
    EXPECT_TRUE(w().isVisible());
    for (int waited = 0; w().isVisible() && waited < 5000; waited += 10) {
        QTest::qWait(10);
    }
    EXPECT_FALSE(w().isVisible());
}

// The button and the window's own close must have the same effect on a running job, so both go
// through the same checks.
const CloseCase closeCases[] = {
    {"Annulla", [](Farvelo& window) { QTest::mouseClick(window.Cancel, Qt::LeftButton); }},
    {"TitleBarClose", [](Farvelo& window) { window.close(); }},
};

INSTANTIATE_TEST_SUITE_P(ExpandFile, DuringExpansionTest, testing::ValuesIn(closeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
