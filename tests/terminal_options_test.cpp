// The program's one option table and its reading of a command line: which
// lines ask for the terminal, what they set, the mistakes named; the help
// and the documentation that list the same options.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "terminal/messages.h"
#include "terminal/options.h"

namespace {

using terminal::Mode;
using terminal::readCommandLine;

// This serves only the failure messages: arguments are not quoted, so one that holds a space looks
// like two.
std::string joined(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& a : arguments) {
        line += (line.empty() ? "" : " ") + a;
    }
    return line;
}

// wanted only decides whether the terminal or the window takes the line. It has to read options as
// the full reading does, values included, or a file or value that looks like "-x" would pick the
// wrong side.
TEST(CommandLineDecision, OnlyTheTerminalsModesAskForIt) {
    struct Row {
        std::vector<std::string> arguments;
        bool terminal;
    };
    // A word with one dash is first tried as a whole toolkit option: read as letters,
    // "-testability" would begin with -t and ask for the terminal. Otherwise its first letter must
    // be one of ours, so "-xz" counts and "-zx" does not. A letter or option that takes a value
    // uses up the rest of its word or the next argument, which is why "-dx" and "-d -x" choose no
    // mode.
    const Row rows[] = {
        {{}, false},
        {{"SETUP.EX_"}, false},
        {{"-x", "SETUP.EX_"}, true},
        {{"SETUP.EX_", "--expand"}, true},  // options after files too
        {{"--list", "a"}, true},
        {{"-l", "a"}, true},
        {{"-c", "a"}, true},
        {{"--stdout", "a"}, true},
        {{"-t", "a"}, true},
        {{"--test", "a"}, true},
        {{"--exp", "a"}, true},  // a unique start of --expand
        {{"--li", "a"}, true},
        {{"--te", "a"}, true},
        {{"-fx", "a"}, true},
        {{"-vt", "a"}, true},
        {{"-rx", "a"}, true},
        {{"--recursive", "--list", "a"}, true},
        {{"-r", "a"}, false},  // -r alone chooses no mode: the window tells which it needs
        {{"-qfd", "out", "-x", "a"}, true},
        {{"-xz", "a"}, true},  // a group of ours with a bad letter: the terminal names it
        {{"-cmap"}, true},     // the same: -c, then the letters m, a, p
        {{"-dx", "a"}, false},       // -d's value is "x"
        {{"-d", "-x", "a"}, false},  // ... and here "-x"
        {{"--directory", "--list", "a"}, false},
        {{"--dir", "-l", "a"}, false},  // a shortened --directory takes its value too
        {{"--name=x", "a"}, false},
        {{"--name", "-x", "a"}, false},
        {{"--", "-x"}, false},  // "-x" is a file's name
        {{"-zx", "a"}, false},  // not a group of ours: a word the window refuses whole
        {{"-style", "fusion", "a"}, false},  // the toolkit's own options
        {{"-platform", "xcb"}, false},       // not -p -l -a -t ...
        {{"--platform", "xcb"}, false},
        {{"-platform=xcb"}, false},
        {{"-reverse"}, false},
        {{"-qwindowtitle", "x"}, false},
        {{"-title", "x"}, false},
        {{"--title", "x"}, false},
        {{"-testability"}, false},
        {{"-display", ":1"}, false},
        {{"-dograb"}, false},
        {{"-name", "farvelo"}, false},
        {{"-icon", "x.png"}, false},
        {{"-visual", "x"}, false},
        {{"-qwindowgeometry", "-x"}, false},  // the toolkit's value
        {{"--help"}, false},
        {{"-h"}, false},
        {{"-q", "a"}, false},  // an option of the terminal, no mode: the window tells which it needs
    };
    for (const Row& row : rows) {
        // Mistaken lines are decided too, without an error from here: the side that gets the line
        // is the one that reports the mistake.
        EXPECT_EQ(terminal::wanted(row.arguments), row.terminal) << joined(row.arguments);
    }
}

// These lines are all correct, so each must give an empty problem along with every field it sets.
TEST(CommandLineReading, SetsWhatTheLineAsks) {
    struct Row {
        std::vector<std::string> arguments;
        Mode mode;
        std::vector<std::string> files;
        // An absent option leaves this without a value, which is what {} means in the rows; that
        // differs from an option given an empty value, a mistake tested further down.
        std::optional<std::string> directory;
        std::optional<std::string> name;
        // The toolkit's words are kept as written and in their order, values included, so that
        // they can be handed on unchanged.
        std::vector<std::string> toolkit;
    };
    // In "-xdOUT" the letter d takes the rest of the word, while in "-xd OUT" it ends the word and
    // takes the next argument. -x and -c together give Stdout in either order. After "--"
    // everything is a file, even "-d". The toolkit takes its value blindly, so in "-qwindowtitle
    // --help" the second word is a title and asks for no help.
    const Row rows[] = {
        {{"-x", "a", "b"}, Mode::Expand, {"a", "b"}, {}, {}, {}},
        {{"a", "-x", "b", "-dOUT"}, Mode::Expand, {"a", "b"}, "OUT", {}, {}},
        {{"-xdOUT", "a"}, Mode::Expand, {"a"}, "OUT", {}, {}},
        {{"-xd", "OUT", "a"}, Mode::Expand, {"a"}, "OUT", {}, {}},
        {{"--expand", "--directory=OUT", "a"}, Mode::Expand, {"a"}, "OUT", {}, {}},
        {{"--exp", "--dir=OUT", "a"}, Mode::Expand, {"a"}, "OUT", {}, {}},
        {{"--exp", "--dir", "OUT", "a"}, Mode::Expand, {"a"}, "OUT", {}, {}},
        {{"-x", "--name", "N", "a"}, Mode::Expand, {"a"}, {}, "N", {}},
        {{"-x", "--na=N", "a"}, Mode::Expand, {"a"}, {}, "N", {}},
        {{"-x", "--", "-d", "--name"}, Mode::Expand, {"-d", "--name"}, {}, {}, {}},
        {{"-x", "-", "a"}, Mode::Expand, {"-", "a"}, {}, {}, {}},
        {{"-xc", "a"}, Mode::Stdout, {"a"}, {}, {}, {}},
        {{"-c", "-x", "a"}, Mode::Stdout, {"a"}, {}, {}, {}},
        {{"-l", "-d", "OUT", "a"}, Mode::List, {"a"}, "OUT", {}, {}},
        {{"-t", "a"}, Mode::Test, {"a"}, {}, {}, {}},
        {{"-t"}, Mode::Test, {"-"}, {}, {}, {}},  // standard input, not a terminal here
        {{"-c"}, Mode::Stdout, {"-"}, {}, {}, {}},
        {{"-platform", "xcb", "a"}, Mode::Window, {"a"}, {}, {}, {"-platform", "xcb"}},
        {{"--style", "Fusion", "-reverse", "a"}, Mode::Window, {"a"}, {}, {}, {"--style", "Fusion", "-reverse"}},
        {{"-style=Fusion"}, Mode::Window, {}, {}, {}, {"-style=Fusion"}},
        {{"-qwindowtitle", "--help"}, Mode::Window, {}, {}, {}, {"-qwindowtitle", "--help"}},
        {{"--", "-reverse"}, Mode::Window, {"-reverse"}, {}, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(joined(row.arguments));
        // The second argument says whether standard input is a terminal. With false, -t and -c
        // without a file read "-", that is, standard input.
        const terminal::CommandLine line = readCommandLine(row.arguments, false);
        EXPECT_EQ(line.problem, "");
        EXPECT_EQ(line.mode, row.mode);
        EXPECT_EQ(line.files, row.files);
        EXPECT_EQ(line.directory, row.directory);
        EXPECT_EQ(line.name, row.name);
        EXPECT_EQ(line.toolkit, row.toolkit);
    }
    // Three letters in one word must set the mode and two flags, and the shortened --keep must
    // reach --keep-partial. verbose is checked as well, to show that a flag nobody gave stays off.
    const terminal::CommandLine flags = readCommandLine({"-xfq", "--keep", "a"}, true);
    EXPECT_TRUE(flags.force && flags.quiet && flags.keepPartial && !flags.verbose);
    const terminal::CommandLine listing = readCommandLine({"-l", "--porc", "a"}, true);
    EXPECT_TRUE(listing.porcelain);
    const terminal::CommandLine verbose = readCommandLine({"-tv", "a"}, true);
    EXPECT_TRUE(verbose.verbose);
    // The flag is tried within a group, as a long option, with the test mode, and shortened ahead
    // of the mode: its place on the line makes no difference.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"-xr", "a"}, {"-l", "--recursive", "a"}, {"-tr", "a"}, {"--rec", "-x", "a"}}) {
        EXPECT_TRUE(readCommandLine(arguments, true).recursive) << joined(arguments);
    }
    EXPECT_FALSE(readCommandLine({"-x", "a"}, true).recursive);
}

// The texts are compared whole, so a change of wording in the program has to be made here as well.
TEST(CommandLineReading, NamesEachMistake) {
    struct Row {
        std::vector<std::string> arguments;
        std::string problem;  // the whole line
    };
    // A shortened option is reported by its full name, "--fo" as '--force', and a refused value is
    // also quoted as typed. A bad letter is named alone when the group starts with one of ours,
    // '-z' in '-xz'; otherwise the whole word is named. Without a mode the message says where the
    // option holds; with one it also says which mode refuses it. Files are looked at later: "-d
    // OUT" has none, yet the problem told is the missing mode.
    const Row rows[] = {
        {{"-q", "a"}, "l'opzione '-q' vale solo con -x, -l, -c o -t"},
        {{"--force", "a"}, "l'opzione '--force' vale solo con -x"},
        {{"--fo", "a"}, "l'opzione '--force' vale solo con -x"},
        {{"-d", "OUT"}, "l'opzione '-d' vale solo con -x o -l"},
        {{"-v", "a"}, "l'opzione '-v' vale solo con -x o -t"},
        {{"--porcelain"}, "l'opzione '--porcelain' vale solo con -l"},
        {{"-xz", "a"}, "opzione non riconosciuta: '-z' (in '-xz')"},
        {{"-x", "-z", "a"}, "opzione non riconosciuta: '-z'"},
        {{"-zx", "a"}, "opzione non riconosciuta: '-zx'"},
        {{"-stile", "Fusion"}, "opzione non riconosciuta: '-stile'"},
        {{"--bogus"}, "opzione non riconosciuta: '--bogus'"},
        {{"-x", "--bogus=1", "a"}, "opzione non riconosciuta: '--bogus=1'"},
        {{"--ve"}, "l'opzione '--ve' è ambigua: può essere --version, --verbose"},
        {{"--help=all"}, "l'opzione '--help' non vuole un valore ('--help=all')"},
        {{"-x", "--for=si", "a"}, "l'opzione '--force' non vuole un valore ('--for=si')"},
        {{"-x", "-d"}, "l'opzione '-d' vuole un valore"},
        {{"-x", "--dir"}, "l'opzione '--directory' vuole un valore"},
        {{"-x", "--directory=", "a"}, "il valore di '--directory' è vuoto"},
        {{"-x", "-d", "", "a"}, "il valore di '-d' è vuoto"},
        {{"-style"}, "l'opzione '-style' vuole un valore"},
        {{"-x", "-style", "Fusion", "a"}, "l'opzione '-style' è della finestra: non vale con -x"},
        {{"-l", "-t", "a"}, "'-l' e '-t' non vanno insieme: si sceglie uno tra -x, -l, -c e -t"},
        {{"--list", "-x", "a"}, "'--list' e '-x' non vanno insieme: si sceglie uno tra -x, -l, -c e -t"},
        {{"-l", "-f", "a"}, "l'opzione '-f' non vale con -l: vale solo con -x"},
        {{"-c", "-d", "OUT", "a"}, "l'opzione '-d' non vale con -c: vale solo con -x o -l"},
        {{"-t", "--keep-partial", "a"}, "l'opzione '--keep-partial' non vale con -t: vale solo con -x"},
        {{"-x", "--porcelain", "a"}, "l'opzione '--porcelain' non vale con -x: vale solo con -l"},
        {{"-c", "-v", "a"}, "l'opzione '-v' non vale con -c: vale solo con -x o -t"},
        {{"-x", "-q", "-v", "a"}, "'-q' e '-v' non vanno insieme"},
        {{"-r", "a"}, "l'opzione '-r' vale solo con -x, -l o -t"},
        {{"-c", "-r", "a"}, "l'opzione '-r' non vale con -c: vale solo con -x, -l o -t"},
        {{"-x", "--name", "n", "--recursive", "a"}, "'--name' e '--recursive' non vanno insieme"},
        {{"-x"}, "nessun file da espandere"},
        {{"-l"}, "nessun file da elencare"},
        {{"-x", "--"}, "nessun file da espandere"},
        {{"-x", "-", "-"}, "lo standard input si legge una volta sola: '-' è dato più volte"},
        {{"-x", ""}, "il nome del file è vuoto"},
        {{"-c", "a", "b"}, "'-c' scrive l'espansione di un file solo"},
        {{"-x", "--name", "n", "a", "b"}, "'--name' dà il nome a un file solo"},
        {{"-x", "--name", "../n", "a"},
         "'--name' vuole un nome di file senza cartella ('../n'); la cartella si sceglie con --directory"},
        {{"a", "b"}, "si apre un file solo: 'b' è di troppo"},
        {{""}, "il nome del file è vuoto"},
        {{"--bogus", "--help"}, "opzione non riconosciuta: '--bogus'"},  // the mistake came first
    };
    for (const Row& row : rows) {
        // Standard input is not a terminal here, and still -x and -l alone are mistakes: unlike -c
        // and -t, they do not fall back to "-" but want it written.
        EXPECT_EQ(readCommandLine(row.arguments, false).problem, row.problem) << joined(row.arguments);
    }
    // With standard input on a terminal, -c and -t need a FILE.
    EXPECT_EQ(readCommandLine({"-c"}, true).problem,
              "nessun file da espandere: dare un FILE, o i dati compressi da una pipe");
    EXPECT_EQ(readCommandLine({"-t"}, true).problem,
              "nessun file da verificare: dare un FILE, o i dati compressi da una pipe");
    // Help and the version win over any mistake after them.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--help", "--bogus"}, {"-x", "--help"}, {"-h", "-q"}, {"-l", "-t", "--help"}, {"a", "b", "--help"}}) {
        // Two modes or a second file do not keep a later --help from winning, while an unknown
        // option met before it does, as the last row above shows.
        const terminal::CommandLine line = readCommandLine(arguments, false);
        EXPECT_TRUE(line.help) << joined(arguments);
        // The problem must be empty too, so that a caller never finds both a request for help and
        // a mistake to report.
        EXPECT_EQ(line.problem, "") << joined(arguments);
    }
    // Four letters are enough here: "--ve" would fit both --version and --verbose, "--vers" only
    // the first. It also holds after a file's name.
    EXPECT_TRUE(readCommandLine({"SETUP.EX_", "--vers"}, false).version);
}

// The state getopt keeps between calls does not carry from one reading to
// the next.
TEST(CommandLineReading, EachReadingStartsAfresh) {
    // getopt keeps the index of the next argument in a global variable. If the failed reading left
    // it past the first word, the second reading would begin after "-xf" and lose the force flag,
    // so the two calls must stay in this order.
    EXPECT_NE(readCommandLine({"-xz"}, false).problem, "");
    const terminal::CommandLine line = readCommandLine({"-xf", "a"}, false);
    EXPECT_EQ(line.problem, "");
    EXPECT_TRUE(line.force);
    EXPECT_EQ(line.files, std::vector<std::string>{"a"});
}

TEST(CommandLineHelp, ListsEveryOptionOfTheTable) {
    const std::string help = terminal::optionsHelp();
    for (const terminal::OptionRow& option : terminal::optionTable()) {
        // A zero letter means the option has only its long name, and an empty value means it takes
        // none. An option with both gives a letter, a comma, the long name, then "=" and the
        // value's name.
        std::string names = option.letter ? std::string("-") + option.letter + ", " : std::string();
        names += "--" + std::string(option.name) + (option.value.empty() ? "" : "=" + std::string(option.value));
        // The spaces on both sides are part of the search: the one after the name keeps a longer
        // option that begins the same way from standing in for this one.
        EXPECT_NE(help.find("  " + names + " "), std::string::npos) << names;
    }
    // The six spaces are the indent of two plus the four columns a letter takes, as in "-x, ", so
    // "--" lines up with the long names.
    EXPECT_NE(help.find("      --  "), std::string::npos) << "the help tells --";
    std::size_t from = 0;
    // from is moved past the newline before the next search uses it, so the order of the two steps
    // matters. The walk measures the lines that end in a newline.
    for (std::size_t to = help.find('\n'); to != std::string::npos; from = to + 1, to = help.find('\n', from)) {
        // Columns are measured, not bytes: an accented letter such as "è" is two bytes in UTF-8
        // but one column. At most 79 keeps a line within a terminal of 80 columns without touching
        // the last one.
        EXPECT_LE(terminal::displayWidth(help.substr(from, to - from)), 79u) << help.substr(from, to - from);
    }
}

// A file that cannot be opened reads as an empty string, with no error. The callers depend on
// noticing that: the search for the Use heading fails, and each document is asserted not to be
// empty.
std::string readSource(const std::string& path) {
    std::ifstream in(std::string(FARVELO_SOURCE_DIR) + "/" + path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The README's Use section and both manual pages name every option, "--"
// and every exit status, and no option the program does not have.
TEST(CommandLineHelp, TheDocumentationSaysTheSame) {
    std::string readme = readSource("README.md");
    const auto use = readme.find("\n## Use\n");
    ASSERT_NE(use, std::string::npos);
    // The search starts one past the heading so as not to find it again. Subheadings do not end
    // the section, because "\n## " needs a space after the second "#". If no section follows, the
    // length is larger than what is left and substr stops at the end.
    readme = readme.substr(use, readme.find("\n## ", use + 1) - use);
    struct Document {
        const char* name;
        std::string text;
        // In the manual pages a hyphen that must print as a plain minus is written as a backslash
        // and a dash, so a search for the bare option would find nothing there.
        std::string dash;  // how the document writes "-"
    };
    const Document documents[] = {
        {"README.md", readme, "-"},
        {"app/man/farvelo.1.in", readSource("app/man/farvelo.1.in"), "\\-"},
        {"app/man/farvelo.it.1.in", readSource("app/man/farvelo.it.1.in"), "\\-"},
    };
    // This set serves the opposite check, from the documents back to the program, and so is filled
    // from the same tables that the program reads.
    std::set<std::string> known{"--"};
    for (const terminal::OptionRow& option : terminal::optionTable()) {
        known.insert("--" + std::string(option.name));
    }
    for (const terminal::ToolkitOption& option : terminal::toolkitOptionTable()) {
        known.insert("-" + std::string(option.name));
    }
    for (const Document& d : documents) {
        SCOPED_TRACE(d.name);
        ASSERT_FALSE(d.text.empty());
        // Every dash is rewritten, those inside the name too: for a manual page "--keep-partial"
        // becomes "\-\-keep\-partial".
        const auto written = [&](const std::string& option) {
            std::string text;
            for (const char c : option) {
                text += c == '-' ? d.dash : std::string(1, c);
            }
            return text;
        };
        for (const terminal::OptionRow& option : terminal::optionTable()) {
            EXPECT_NE(d.text.find(written("--" + std::string(option.name))), std::string::npos) << option.name;
            // Options without a letter hold zero here and have no short form to look for.
            if (option.letter) {
                EXPECT_NE(d.text.find(written(std::string("-") + option.letter)), std::string::npos) << option.letter;
            }
        }
        // A plain search for "--" would be met by any long option, so the character after it
        // counts: the closing backtick in the README, the end of the line in the manual pages.
        EXPECT_NE(d.text.find(written("--") + (d.dash == "-" ? "`" : "\n")), std::string::npos) << "--";
        // Every long option the document names is one of the program's.
        std::string plain = d.text;
        // Once the escapes are gone, the scan below works alike on all the documents. Resuming at
        // the same place is enough, because the dash put there cannot match again.
        for (auto at = plain.find("\\-"); at != std::string::npos; at = plain.find("\\-", at)) {
            plain.replace(at, 2, "-");
        }
        for (auto at = plain.find("--"); at != std::string::npos; at = plain.find("--", at + 2)) {
            std::size_t end = at + 2;
            // Lowercase letters and dashes make up the name, so "--directory=OUT" stops at "=" and
            // gives "--directory".
            while (end < plain.size() && ((plain[end] >= 'a' && plain[end] <= 'z') || plain[end] == '-')) {
                ++end;
            }
            // The second condition leaves out rules of three or more dashes, such as those of a
            // table, which are no option.
            if (end == at + 2 || plain[at + 2] == '-') {
                continue;  // "--" alone, or a run of dashes
            }
            const std::string option = plain.substr(at, end - at);
            // A document may show a shortened option, but only one the program would accept:
            // "--exp" starts a single name and passes, "--ve" starts two and fails.
            const auto starts = std::count_if(known.begin(), known.end(), [&](const std::string& name) {
                return name.starts_with(option);
            });
            // The exact match is asked separately because a full name might also be the start of a
            // longer one, and the count would then be two.
            EXPECT_TRUE(known.count(option) || starts == 1) << option << ": not an option, nor a start of one";
        }
    }
    for (const char* page : {"app/man/farvelo.1.in", "app/man/farvelo.it.1.in"}) {
        const std::string text = readSource(page);
        // .B prints its argument in bold, and each status must stand alone on such a line; the
        // newline after the digit keeps "1" from being found in a longer number.
        for (const char* status : {"\n.B 0\n", "\n.B 1\n", "\n.B 2\n"}) {
            EXPECT_NE(text.find(status), std::string::npos) << page << ": exit status" << status;
        }
    }
    // The README's sentences are wrapped, so a phrase may be split by a line end; with spaces in
    // place of newlines it is found wherever the break falls. The documents above hold their own
    // copy of the text and are not affected.
    std::replace(readme.begin(), readme.end(), '\n', ' ');
    for (const char* status : {"exit status 0 when", " 1 when", " 2 for"}) {
        EXPECT_NE(readme.find(status), std::string::npos) << "README: " << status;
    }
}

}  // namespace
