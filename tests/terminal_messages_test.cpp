// What the terminal says, in Italian: the system's reasons, the readers'
// causes, the kinds of file; and the measures of text on a terminal.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <cwchar>
#include <set>
#include <string>

#include "lz/cause.h"
#include "sys/error_text.h"
#include "terminal/messages.h"
#include "terminal/names.h"

namespace {

// The reasons a user of a file program meets have Italian words of their
// own; none is the system's English.
TEST(ItalianWords, SystemReasons) {
    // Each code here must have its own number. Adding a second name for the same number, such as
    // EWOULDBLOCK beside EAGAIN on Linux, would give the same words twice and fail the check on
    // seen.
    const int met[] = {EPERM,   ENOENT, EIO,   ENXIO,        EBADF,  EAGAIN, ENOMEM, EACCES,  EBUSY,
                       EEXIST,  EXDEV,  ENODEV, ENOTDIR,     EISDIR, EINVAL, ENFILE, EMFILE,  ETXTBSY,
                       EFBIG,   ENOSPC, ESPIPE, EROFS,       EMLINK, EPIPE,  ENAMETOOLONG,    ENOTEMPTY,
                       ELOOP,   EOVERFLOW, EOPNOTSUPP, ESTALE, EUCLEAN, EDQUOT, ENOMEDIUM, ECONNREFUSED,
                       ENOSYS,  EINTR,  ETIMEDOUT, ECANCELED};
    // The second member of what insert returns is false when the text is already in the set, so
    // two reasons that share their words fail here, whatever those words are.
    std::set<std::string> seen;
    for (const int error : met) {
        const std::string words = sys::errorText(error);
        // This phrase opens the fallback text, as ENOKEY shows below; finding it means the code
        // has no words of its own.
        EXPECT_EQ(words.find("errore di sistema"), std::string::npos) << std::strerror(error);
        EXPECT_TRUE(seen.insert(words).second) << "twice: " << words;
    }
    EXPECT_EQ(sys::errorText(ENOENT), "file o cartella inesistente");
    EXPECT_EQ(sys::errorText(EACCES), "permesso negato");
    EXPECT_EQ(sys::errorText(EPIPE), "pipe interrotta: chi legge ha chiuso");
    EXPECT_EQ(sys::errorText(EBADF), "descrittore di file non valido");
    // No value at all comes out in the system's English.
    for (int error = 1; error < 134; ++error) {
        // strerror has an answer even for a number without a name, such as 41, so the gaps in the
        // numbering are compared as well.
        EXPECT_NE(sys::errorText(error), std::strerror(error)) << error;
    }
    // The fallback has two forms: a code with a known name gives both name and number, while a
    // number that is no error gives the number alone.
    EXPECT_EQ(sys::errorText(ENOKEY), "errore di sistema ENOKEY (n. " + std::to_string(ENOKEY) + ")");
    EXPECT_EQ(sys::errorText(100000), "errore di sistema (n. 100000)");
}

TEST(ItalianWords, ReadersCausesEachTheirOwn) {
    std::set<std::string> seen;
    // The walk by number needs the causes to stay consecutive, with None first and TooManyHandles
    // last. A cause added after TooManyHandles is reached only if this bound moves with it.
    for (int value = int(lz::Cause::None); value <= int(lz::Cause::TooManyHandles); ++value) {
        const auto cause = lz::Cause(value);
        const std::string words = terminal::causeText(cause);
        EXPECT_FALSE(words.empty()) << value;
        // lz::describe has words of its own for each cause; the terminal's must differ, so a cause
        // passed straight through from there fails.
        EXPECT_NE(words, lz::describe(cause)) << value;
        EXPECT_TRUE(seen.insert(words).second) << "twice: " << words;
    }
}

TEST(ItalianWords, KindsOfFile) {
    EXPECT_EQ(terminal::notAFile(sys::Kind::Folder), "è una cartella, non un file");
    EXPECT_EQ(terminal::notAFile(sys::Kind::Pipe), "non è un file regolare (è una pipe con nome)");
    EXPECT_EQ(terminal::notAFile(sys::Kind::Device), "non è un file regolare (è un dispositivo)");
    EXPECT_EQ(terminal::notAFile(sys::Kind::Socket), "non è un file regolare (è un socket)");
    EXPECT_EQ(terminal::notAFile(sys::Kind::Other), "non è un file regolare");
}

// The columns measured as the C library measures them in a UTF-8 locale.
TEST(TerminalText, DisplayWidthAsTheCLibrary) {
    // newlocale returns a zero locale when the system lacks C.UTF-8; the test is then skipped,
    // since there is nothing to compare with.
    locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (utf8 == locale_t(0)) {
        GTEST_SKIP() << "no C.UTF-8 locale to compare with";
    }
    // mbsrtowcs and wcswidth read the calling thread's locale, so it is switched here and put back
    // after the loop, before utf8 is freed.
    const locale_t previous = ::uselocale(utf8);
    // The accent is a separate combining character of no width: "e", U+0301 and "cole" make five
    // columns. The literal is split because the "c" after \x81 would otherwise be read as another
    // hex digit.
    for (const char* text : {"SETUP.EX_", "città.txt", "e\xCC\x81" "cole", "文件.EX_", "日本語のファイル名.DL_",
                             "한국어", "Ｆｕｌｌ", "ok👍", "\xE2\x80\x8Bzero", ""}) {
        // A zeroed state makes each text start as a new sequence, with nothing carried over from
        // the one before.
        std::mbstate_t state{};
        const char* from = text;
        wchar_t wide[64];
        const std::size_t count = std::mbsrtowcs(wide, &from, 64, &state);
        ASSERT_NE(count, std::size_t(-1)) << text;
        const int expected = ::wcswidth(wide, count);
        EXPECT_EQ(terminal::displayWidth(text), std::size_t(expected)) << text;
    }
    ::uselocale(previous);
    ::freelocale(utf8);
    // A byte that starts no character counts one.
    EXPECT_EQ(terminal::displayWidth("a\xFF" "b"), 3u);
}

TEST(TerminalText, ShortensInTheMiddle) {
    struct Row {
        std::string text;
        std::size_t columns;
        std::string shortened;
    };
    // One column goes to the ellipsis and the rest is split, the odd one going to the tail: 8
    // leaves 7, so "SET" and "EX_" with its dot, 3 and 4. With 2 columns only the tail's letter
    // remains.
    const Row rows[] = {
        {"SETUP.EX_", 9, "SETUP.EX_"},
        {"SETUP.EX_", 20, "SETUP.EX_"},
        {"SETUP.EX_", 8, "SET….EX_"},
        {"abcdefghij", 5, "ab…ij"},
        {"abcdefghij", 2, "…j"},
        {"abcdefghij", 1, "…"},
        {"abcdefghij", 0, ""},
        {"文件文件文件", 7, "文…件"},  // never half of a wide character
        {"àèìòùàèìòù", 5, "àè…òù"},
    };
    for (const Row& row : rows) {
        const std::string got = terminal::shortenMiddle(row.text, row.columns);
        EXPECT_EQ(got, row.shortened) << row.text << " in " << row.columns;
        // The result may be narrower than asked: seven columns leave three for each side, a wide
        // character takes two, and the text comes out at five.
        EXPECT_LE(terminal::displayWidth(got), row.columns) << row.text;
    }
}

TEST(TerminalText, FieldsForScripts) {
    EXPECT_EQ(terminal::scriptField("con spazi.EX_"), "con spazi.EX_");
    EXPECT_EQ(terminal::scriptField("tab\there"), "tab\\there");
    EXPECT_EQ(terminal::scriptField("a\nb\rc"), "a\\nb\\rc");
    // The backslash itself is doubled so that a name holding a backslash and a "t" stays distinct
    // from one holding a tab.
    EXPECT_EQ(terminal::scriptField("back\\slash"), "back\\\\slash");
    EXPECT_EQ(terminal::scriptField("\x1b[2J\x7F"), "\\x1B[2J\\x7F");
    EXPECT_EQ(terminal::scriptField("città"), "città");
}

}  // namespace
