// The expanded file's name: restored from the header, else made from the
// compressed file's own name; stored names that are no plain file name are
// refused.
#include <gtest/gtest.h>

#include <string>

#include "terminal/names.h"

namespace {

using lz::Format;
using lz::HeaderFacts;
using terminal::restoreName;

// A stored character of zero stands for a header that gives none, as the rows with szdd(0) use it.
HeaderFacts szdd(char stored) {
    HeaderFacts facts;
    facts.format = Format::Szdd;
    facts.nameChar = stored;
    return facts;
}

// A null pointer means the header lacks the field; an empty string means the field is there but
// empty. The two part ways below: kwaj("", nullptr) is refused, while kwaj(nullptr, nullptr)
// quietly falls back to the source's name.
HeaderFacts kwaj(const char* name, const char* extension) {
    HeaderFacts facts;
    facts.format = Format::Kwaj;
    facts.hasName = name != nullptr;
    facts.hasExtension = extension != nullptr;
    facts.name = name ? name : "";
    facts.extension = extension ? extension : "";
    return facts;
}

struct Row {
    const char* condition;
    std::string source;  // empty: standard input
    HeaderFacts facts;
    std::string name;    // what it becomes; empty: none can be made
    std::string stored;  // as listed
    // Refusal concerns only what the header stored. A name may still be made from the source, so
    // name can be filled in while this is true.
    bool refused;
};

TEST(RestoredNames, FromHeaderOrSource) {
    // For SZDD the last "_" gives way to the stored character, in the case of the letter before
    // it: "setup.ex_" with 'E' becomes "setup.exe". "DISK1._" has no letter there, so 'x' stays as
    // it is. A KWAJ extension replaces the whole old one, "ex_" by "exe", and a stored name
    // replaces everything, so "README.TX_" with only "README" loses its extension. After a refusal
    // the source's name without its "_" is used, or nothing for standard input.
    const Row rows[] = {
        {"SZDD, upper case, stored E", "SETUP.EX_", szdd('E'), "SETUP.EXE", "E", false},
        {"SZDD, lower case takes the case", "setup.ex_", szdd('E'), "setup.exe", "E", false},
        {"SZDD, upper case takes the case", "SETUP.EX_", szdd('e'), "SETUP.EXE", "e", false},
        {"SZDD, after a digit as stored", "DISK1._", szdd('x'), "DISK1.x", "x", false},
        {"SZDD, nothing stored", "README.TX_", szdd(0), "README.TX", "", false},
        {"SZDD, mscompress's added _", "README.TXT_", szdd(0), "README.TXT", "", false},
        {"SZDD, a name without _ stays", "vecchio.bin", szdd('E'), "vecchio.bin", "E", false},
        {"SZDD, QBasic has no character", "OLD.BA_",
         [] {
             // szdd() sets Format::Szdd, so the row takes its facts and changes only the format.
             HeaderFacts f = szdd(0);
             f.format = Format::SzddQBasic;
             return f;
         }(),
         "OLD.BA", "", false},
        {"SZDD, stored separator refused", "SETUP.EX_", szdd('/'), "SETUP.EX", "/", true},
        {"SZDD, stored control character refused", "SETUP.EX_", szdd('\x07'), "SETUP.EX", "\x07", true},
        {"SZDD, stored dot making .. refused", "A._", szdd('.'), "A.", ".", true},
        {"SZDD, only _ gives nothing", "_", szdd(0), "", "", false},
        {"SZDD, standard input, character alone names nothing", "", szdd('E'), "", "E", false},
        {"KWAJ, name and extension", "SETUP.EX_", kwaj("SETUP", "EXE"), "SETUP.EXE", "SETUP.EXE", false},
        {"KWAJ, name only", "README.TX_", kwaj("README", nullptr), "README", "README", false},
        {"KWAJ, extension only", "setup.ex_", kwaj(nullptr, "exe"), "setup.exe", ".exe", false},
        {"KWAJ, nothing stored", "README.TX_", kwaj(nullptr, nullptr), "README.TX", "", false},
        {"KWAJ, case kept as stored", "x_", kwaj("Setup", "Exe"), "Setup.Exe", "Setup.Exe", false},
        {"KWAJ, standard input with a name", "", kwaj("SETUP", "EXE"), "SETUP.EXE", "SETUP.EXE", false},
        {"KWAJ, standard input without one", "", kwaj(nullptr, nullptr), "", "", false},
        {"hostile: ../x", "SETUP.EX_", kwaj("../x", nullptr), "SETUP.EX", "../x", true},
        {"hostile: .. alone", "SETUP.EX_", kwaj("..", nullptr), "SETUP.EX", "..", true},
        {"hostile: absolute path", "SETUP.EX_", kwaj("/etc", "pas"), "SETUP.EX", "/etc.pas", true},
        {"hostile: a/b", "SETUP.EX_", kwaj("a/b", nullptr), "SETUP.EX", "a/b", true},
        {"hostile: control character", "SETUP.EX_", kwaj("a\nb", "txt"), "SETUP.EX", "a\nb.txt", true},
        {"hostile: delete character", "SETUP.EX_", kwaj("ab\x7F", nullptr), "SETUP.EX", "ab\x7F", true},
        {"hostile: empty name", "SETUP.EX_", kwaj("", nullptr), "SETUP.EX", "", true},
        {"hostile: extension of dots", "SETUP.EX_", kwaj("x", ".."), "SETUP.EX", "x...", true},
        {"hostile, standard input: nothing left", "", kwaj("../x", nullptr), "", "../x", true},
        // The compressed file's own name is on the disk already: only what
        // the header adds to it is judged.
        {"SZDD, a tab in the source's own name", "tab\there.HL_", szdd('P'), "tab\there.HLP", "P", false},
        {"SZDD, dots in the source's own name", "a..b.ex_", szdd('E'), "a..b.exe", "E", false},
        {"SZDD, a control character in the source's own name", "bell\a.ex_", szdd('e'), "bell\a.exe", "e", false},
        {"SZDD, the stored character still judged", "tab\there.HL_", szdd('\t'), "tab\there.HL", "\t", true},
        {"KWAJ, a tab in the source's own name, extension stored", "tab\tk.ex_", kwaj(nullptr, "exe"),
         "tab\tk.exe", ".exe", false},
        {"KWAJ, extension of dots after the source's own name", "k.ex_", kwaj(nullptr, "."), "k.ex", "..", true},
    };
    for (const Row& row : rows) {
        // The row's condition is added to any failure message, since the three checks below do not
        // say which row they belong to.
        SCOPED_TRACE(row.condition);
        const terminal::RestoredName got = restoreName(row.source, row.facts);
        EXPECT_EQ(got.name, row.name);
        // The stored text is compared even for refused rows: it is kept as the header had it,
        // control characters included, and whoever shows it must make it printable.
        EXPECT_EQ(got.stored, row.stored);
        EXPECT_EQ(got.refused, row.refused);
    }
}

// refusedName holds the whole name that the header would have led to, not just the offending part:
// for '/' it is "SETUP.EX/", with the source's stem in front.
TEST(RestoredNames, TellTheNameTheHeaderWouldHaveGiven) {
    EXPECT_EQ(restoreName("SETUP.EX_", szdd('/')).refusedName, "SETUP.EX/");
    EXPECT_EQ(restoreName("SETUP.EX_", kwaj("a/b", "txt")).refusedName, "a/b.txt");
    // An empty stored name is refused, yet its refusedName is empty, the same as when nothing was
    // refused in the next line. Only the refused flag tells the two apart.
    EXPECT_EQ(restoreName("SETUP.EX_", kwaj("", nullptr)).refusedName, "");
    EXPECT_EQ(restoreName("SETUP.EX_", kwaj("SETUP", "EXE")).refusedName, "");
}

TEST(RestoredNames, PlainNames) {
    // A leading dot, spaces, accented letters and several single dots are all allowed.
    for (const char* plain : {"a", "SETUP.EXE", ".profile", "con spazi", "città.txt", "a.b.c"}) {
        EXPECT_TRUE(terminal::isPlainName(plain)) << plain;
    }
    // Two dots in a row are refused even inside a name, as in "a..b". restoreName still accepts
    // "a..b.ex_" as a source, because it does not put the source's own part to this test.
    for (const char* hostile :
         {"", ".", "..", "../x", "x/..", "a/b", "/etc/passwd", "a\tb", "\x1b[31m", "a..b"}) {
        // The name goes through printable so that a failure does not send a raw escape sequence to
        // the terminal that shows the test's output.
        EXPECT_FALSE(terminal::isPlainName(hostile)) << terminal::printable(hostile);
    }
}

TEST(RestoredNames, PrintableShowsControlCharacters) {
    // Unlike scriptField, which writes a newline as \n, this form writes it in hexadecimal like
    // the other control characters; letters beyond ASCII pass unchanged.
    EXPECT_EQ(terminal::printable("a\nb\x1b[0m"), "a\\x0Ab\\x1B[0m");
    EXPECT_EQ(terminal::printable("città"), "città");
}

}  // namespace
