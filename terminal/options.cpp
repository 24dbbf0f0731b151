/*
 * Turns the arguments into a CommandLine and builds the option list of the help, both from one
 * Table. A Reader serves one call: it first splits the toolkit's options from the program's own,
 * runs getopt_long over the latter, settles the mode, and only then checks the options and files
 * against that mode. Mistakes found on the way carry their place on the command line, so that the
 * earliest is told whichever step finds it. getopt_long keeps its state in process globals, so two
 * reads must not run at the same time.
 */
#include "terminal/options.h"

#include <getopt.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "terminal/messages.h"
#include "terminal/names.h"

namespace terminal {

namespace {

// -x also belongs to the stdout mode because chooseMode turns -x with -c into -c; without that bit
// checkTerminal would refuse the -x of "-xc".
constexpr unsigned InExpandOrStdout = InExpand | InStdout;

// Names must stay string literals, since parse hands their data() to getopt_long as C strings. A
// row's index also serves as its code there when it has no letter, and the rows that select a mode
// give modeLetters its order. Mode::Window in the sixth field means that the option selects
// nothing.
constexpr OptionRow Table[] = {
    {OptionId::Help, 'h', "help", "", Everywhere, Mode::Window, "mostra questo aiuto ed esce"},
    {OptionId::Version, 0, "version", "", Everywhere, Mode::Window, "mostra la versione ed esce"},
    {OptionId::Expand, 'x', "expand", "", InExpandOrStdout, Mode::Expand,
     "espande ogni FILE nella cartella corrente, col nome originale ripreso dall'intestazione (SETUP.EX_ "
     "diventa SETUP.EXE)"},
    {OptionId::List, 'l', "list", "", InList, Mode::List,
     "elenca formato, metodo, lunghezza, nome memorizzato, nome che avrebbe e testo aggiuntivo (KWAJ) di "
     "ogni FILE, senza espandere"},
    {OptionId::Stdout, 'c', "stdout", "", InStdout, Mode::Stdout,
     "scrive l'espansione dell'unico FILE sullo standard output; senza FILE espande lo standard input"},
    {OptionId::Test, 't', "test", "", InTest, Mode::Test,
     "verifica ogni FILE: lo espande per intero senza scrivere nulla; senza FILE verifica lo standard input"},
    {OptionId::Directory, 'd', "directory", "DIR", InExpand | InList, Mode::Window, "espande nella cartella DIR"},
    {OptionId::Recursive, 'r', "recursive", "", InExpand | InList | InTest, Mode::Window,
     "entra nelle cartelle tra i FILE, sottocartelle comprese: ogni file compresso che vi si trova va "
     "nello stesso posto sotto DIR, o accanto a sé; i collegamenti a cartelle non si seguono"},
    {OptionId::Name, 0, "name", "NOME", InExpand | InList, Mode::Window, "dà all'unico FILE espanso il nome NOME"},
    {OptionId::Force, 'f', "force", "", InExpand, Mode::Window, "sostituisce i file che esistono già"},
    {OptionId::KeepPartial, 0, "keep-partial", "", InExpand, Mode::Window,
     "di un FILE danneggiato tiene la parte espansa in NOME.partial"},
    {OptionId::Porcelain, 0, "porcelain", "", InList, Mode::Window,
     "elenca per gli script: una riga per file, campi separati da tabulazioni, senza intestazione"},
    {OptionId::Verbose, 'v', "verbose", "", InExpand | InTest, Mode::Window,
     "una riga per ogni file riuscito sullo standard output, per gli script"},
    {OptionId::Quiet, 'q', "quiet", "", InTerminal, Mode::Window, "non mostra l'avanzamento né gli avvisi"},
};

// The options Qt reads from the command line of every program: those of
// QGuiApplication and QApplication, and those of the X11 platform.
constexpr ToolkitOption ToolkitOptions[] = {
    {"-platform", true},      {"-platformpluginpath", true}, {"-platformtheme", true}, {"-plugin", true},
    {"-qwindowgeometry", true}, {"-qwindowicon", true},      {"-qwindowtitle", true},  {"-reverse", false},
    {"-session", true},       {"-testability", false},       {"-style", true},         {"-stylesheet", true},
    {"-widgetcount", false},  {"-display", true},            {"-name", true},          {"-geometry", true},
    {"-title", true},         {"-icon", true},               {"-visual", true},        {"-nograb", false},
    {"-dograb", false},
};
// Matched as prefixes, so whatever follows the "=" is accepted; the forms without "=" are matched
// whole in the table above.
constexpr std::string_view ToolkitOptionsWithEquals[] = {"-style=", "-stylesheet=", "-qmljsdebugger="};

// getopt_long's code for an option without a letter.
constexpr int LongOnlyCode = 256;

const OptionRow* byLetter(char letter) {
    for (const OptionRow& row : Table) {
        // Rows without a short option hold 0 here, so a NUL letter must match nothing rather than
        // the first of them.
        if (letter != 0 && row.letter == letter) {
            return &row;
        }
    }
    return nullptr;
}

// No row and no candidates means an unknown name; no row and several candidates, an ambiguous one.
struct LongMatch {
    const OptionRow* row = nullptr;  // set when the name names one option
    std::vector<const OptionRow*> candidates;  // all those it could be
};

// The option a long name (without dashes and value) names: the one of that
// whole name, else the only one it begins.
LongMatch byLongName(std::string_view name) {
    LongMatch match;
    for (const OptionRow& row : Table) {
        // A whole name wins over candidates gathered from earlier rows, so one option's name may
        // begin another's.
        if (row.name == name) {
            match.row = &row;
            match.candidates = {&row};
            return match;
        }
        // Every name starts with the empty string: without this test "--=x" would count as
        // ambiguous among all the options.
        if (!name.empty() && row.name.starts_with(name)) {
            match.candidates.push_back(&row);
        }
    }
    // "verb" leaves only verbose and is settled; "ver" leaves version and verbose, so row stays
    // null and the caller tells both.
    if (match.candidates.size() == 1) {
        match.row = match.candidates.front();
    }
    return match;
}

// Needs an argument that starts with "--". "--dir=OUT" gives "dir"; with no "=", find returns npos
// and substr keeps the rest whole. The view points into the argument.
std::string_view longNameOf(std::string_view argument) {
    argument.remove_prefix(2);
    return argument.substr(0, argument.find('='));
}

// The toolkit's option `argument` is, if any; `attached` tells whether its
// value is part of it ("-style=Fusion").
const ToolkitOption* toolkitOption(std::string_view argument, bool& attached) {
    // The tables hold names with one dash, so dropping one makes "--platform" compare as
    // "-platform".
    if (argument.starts_with("--")) {
        argument.remove_prefix(1);
    }
    for (const ToolkitOption& option : ToolkitOptions) {
        if (argument == option.name) {
            attached = false;
            return &option;
        }
    }
    for (std::string_view prefix : ToolkitOptionsWithEquals) {
        if (argument.starts_with(prefix)) {
            // Static, because its address is returned. It takes no value: the value is already in
            // the same word, so the caller must not swallow the next argument.
            static constexpr ToolkitOption WithValue{"", false};
            attached = true;
            return &WithValue;
        }
    }
    return nullptr;
}

// "-x", "-x o -l", "-x, -l, -c o -t": the modes of a set, by their letters,
// the last two joined by `last`.
std::string modeLetters(unsigned modes, const char* last = " o ") {
    std::vector<std::string> letters;
    for (const OptionRow& row : Table) {
        // Rows that select nothing are skipped, so a window bit in the set adds no letter. Each
        // row that does select a mode must have a letter to print here.
        if (row.selects != Mode::Window && (modes & modeBit(row.selects)) != 0) {
            letters.push_back(std::string("-") + row.letter);
        }
    }
    std::string text;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        // For three letters the separators are "", ", " and then `last`; for two, "" and `last`.
        text += (i == 0 ? "" : i + 1 == letters.size() ? last : ", ") + letters[i];
    }
    return text;
}

// Larger than any real index, so the first mistake recorded always compares as earlier.
constexpr std::size_t NoPosition = std::numeric_limits<std::size_t>::max();

// An argument left to getopt, and where it was on the command line.
struct Piece {
    // A copy of its own, because getopt_long wants writable char pointers.
    std::string text;
    // Kept apart from the index in pieces_, which falls behind once a toolkit option has been
    // taken out.
    std::size_t position;
};

// An option met, as the user spelt it.
struct Given {
    const OptionRow* row;
    std::string spelt;  // "-f" or "--force"
    std::size_t position;
};

// Good for one read() only, which moves the result out of line_.
class Reader {
public:
    Reader(const std::vector<std::string>& arguments, bool inputIsTerminal)
        : arguments_(arguments), inputIsTerminal_(inputIsTerminal) {}

    CommandLine read() {
        // The order is fixed: parse reads the pieces that setAside leaves, and chooseMode needs
        // every option that parse has recorded.
        setAside();
        parse();
        chooseMode();
        // Whether a toolkit option is misplaced is known only once the mode is. Reported by
        // position, it still comes before later mistakes: in "-style Fusion -x --bogus" it is the
        // -style that is told. modeGiven_ is set whenever the mode is not Window.
        if (line_.mode != Mode::Window) {
            for (const auto& [option, position] : toolkitGiven_) {
                mistake(position, "l'opzione '" + printable(option) + "' è della finestra: non vale con " +
                                      modeGiven_->spelt);
            }
        }
        // Strictly before: in "-hz" the help and the unknown letter share one position, and the
        // mistake is told. Returning here also skips the mode checks, so "-x -l --help" shows the
        // help.
        if (firstHelp_ && (firstProblem_ == NoPosition || firstHelp_->position < firstProblem_)) {
            (firstHelp_->row->id == OptionId::Help ? line_.help : line_.version) = true;
            return std::move(line_);
        }
        // Mistakes in the options themselves end the read here; the checks below can then rely on
        // options that were all understood.
        if (firstProblem_ != NoPosition) {
            line_.problem = problem_;
            return std::move(line_);
        }
        if (line_.mode == Mode::Window) {
            checkWindow();
        } else {
            checkTerminal();
        }
        return std::move(line_);
    }

private:
    // Calls come out of order, as setAside runs through all the arguments before parse does. On
    // equal positions the one recorded first stays.
    void mistake(std::size_t position, std::string text) {
        if (position < firstProblem_) {
            firstProblem_ = position;
            problem_ = std::move(text);
        }
    }
    // For the checks after parsing, which concern the command line as a whole and have no position
    // to compare.
    void wrong(std::string text) {
        if (line_.problem.empty()) {
            line_.problem = std::move(text);
        }
    }

    // Sets the toolkit's options aside and leaves the rest to getopt, each
    // option with its value: a word of one dash whose first letter is none
    // of ours is no group of our options (a toolkit option misspelt, say)
    // and is told whole.
    void setAside() {
        bool ended = false;
        const std::size_t count = arguments_.size();
        for (std::size_t i = 0; i < count; ++i) {
            const std::string& argument = arguments_[i];
            // The empty argument and "-" go through as files; after "--" so does everything else.
            if (ended || argument.size() < 2 || argument[0] != '-') {
                pieces_.push_back({argument, i});
                continue;
            }
            // Passed on as well, since getopt_long must also see where the options end.
            if (argument == "--") {
                pieces_.push_back({argument, i});
                ended = true;
                continue;
            }
            bool takesNext = false;
            if (argument.starts_with("--")) {
                // With two dashes our own names, shortened ones included, come before the
                // toolkit's: "--name" is ours, while "-name" is the toolkit's.
                const LongMatch match = byLongName(longNameOf(argument));
                if (match.candidates.empty() && setAsideForToolkit(i)) {
                    continue;
                }
                // An ambiguous or unknown name has no row and so claims no value; parse will
                // report it.
                takesNext = match.row && !match.row->value.empty() && argument.find('=') == std::string::npos;
            } else {
                // Whole toolkit names come before groups of letters: otherwise "-display" would be
                // read as -d with the value "isplay".
                if (setAsideForToolkit(i)) {
                    continue;
                }
                if (!byLetter(argument[1])) {
                    // The word is not added to the pieces, so getopt_long does not report it a
                    // second time, letter by letter.
                    mistake(i, "opzione non riconosciuta: '" + printable(argument) + "'");
                    continue;
                }
                // The first letter that takes a value ends the group. In "-xd OUT" the d is the
                // last letter, so the next argument is its value; in "-dOUT" the rest of the word
                // is.
                for (std::size_t at = 1; at < argument.size(); ++at) {
                    const OptionRow* row = byLetter(argument[at]);
                    if (row && !row->value.empty()) {
                        takesNext = at + 1 == argument.size();
                        break;
                    }
                }
            }
            pieces_.push_back({argument, i});
            // The value is passed on unexamined, as getopt_long will take it whatever it looks
            // like: in "-d -style" or "-d --" the second word is the folder, neither a toolkit
            // option nor the end of the options.
            if (takesNext && i + 1 < count) {
                ++i;
                pieces_.push_back({arguments_[i], i});
            }
        }
    }

    // Returns false and changes nothing when the argument is not the toolkit's. Otherwise it moves
    // the caller's `i` onto the value it consumes, so that the loop goes on after it.
    bool setAsideForToolkit(std::size_t& i) {
        bool attached = false;
        const ToolkitOption* option = toolkitOption(arguments_[i], attached);
        if (!option) {
            return false;
        }
        toolkitGiven_.emplace_back(arguments_[i], i);
        line_.toolkit.push_back(arguments_[i]);
        if (option->takesValue) {
            if (i + 1 == arguments_.size()) {
                mistake(i, "l'opzione '" + printable(arguments_[i]) + "' vuole un valore");
            } else {
                line_.toolkit.push_back(arguments_[++i]);
            }
        }
        return true;
    }

    // Reads our options with getopt_long: the pieces in their order ("-" at
    // the start of the option string), no messages of its own (":" and
    // opterr 0), from the start (optind 0 resets its state).
    void parse() {
        // With the present table the string becomes "-:hxlctd:rfvq".
        std::string shortOptions = "-:";
        std::vector<option> longOptions;
        for (const OptionRow& row : Table) {
            // Options without a letter get 256 plus their row: --version, row 1, is 257. No
            // letter's code reaches that far, and the row is found again by subtraction.
            const int code = row.letter != 0 ? row.letter : LongOnlyCode + int(&row - Table);
            if (row.letter != 0) {
                shortOptions += row.letter;
                if (!row.value.empty()) {
                    shortOptions += ':';
                }
            }
            longOptions.push_back({row.name.data(), row.value.empty() ? no_argument : required_argument,
                                   nullptr, code});
        }
        // getopt_long finds the end of the array by this row of zeros.
        longOptions.push_back({nullptr, 0, nullptr, 0});
        // The names are views of string literals, each ended by its NUL.
        std::vector<char*> argv{const_cast<char*>("farvelo")};
        // argv points into the pieces' own buffers, so pieces_ must not change until the loop is
        // over.
        for (Piece& piece : pieces_) {
            argv.push_back(piece.text.data());
        }
        argv.push_back(nullptr);
        const int argc = int(argv.size()) - 1;

        optind = 0;
        opterr = 0;
        for (;;) {
            // Read before the call, optind is the word about to be examined, and it stays on a
            // group such as "-xf" until its last letter is done. The first call starts from 0,
            // which stands for 1.
            const int before = optind == 0 ? 1 : optind;
            const int code = ::getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
            if (code == -1) {
                break;
            }
            // argv[0] is the program's name, so argv[1] is pieces_[0]. This holds because the
            // leading "-" in the option string keeps getopt_long from reordering the words.
            const Piece& piece = pieces_[std::size_t(before - 1)];
            // A word that is no option, returned in its place among the options.
            if (code == 1) {
                line_.files.push_back(optarg);
                continue;
            }
            const bool isLong = piece.text.starts_with("--");
            if (code == '?') {
                mistake(piece.position, unknown(piece.text, isLong));
                continue;
            }
            const OptionRow* row = nullptr;
            if (code == ':') {
                // For a long option the row is looked up again by name, as it may have no letter;
                // for a short one optopt holds the letter that lacks its value.
                row = isLong ? byLongName(longNameOf(piece.text)).row : byLetter(char(optopt));
            } else {
                row = code >= LongOnlyCode ? &Table[code - LongOnlyCode] : byLetter(char(code));
            }
            // Messages use the full long name, so "--dir=OUT" is told as "--directory"; each
            // letter of a group gets a dash of its own.
            const std::string spelt = isLong ? "--" + std::string(row->name) : std::string("-") + row->letter;
            if (code == ':') {
                mistake(piece.position, "l'opzione '" + spelt + "' vuole un valore");
                continue;
            }
            take(*row, spelt, piece.position, optarg ? std::optional<std::string>(optarg) : std::nullopt);
        }
        // What follows "--" is never returned by getopt_long; it is collected here.
        for (int i = optind; i < argc; ++i) {
            line_.files.push_back(argv[std::size_t(i)]);
        }
    }

    // Must be called right after getopt_long returns '?', while optopt still holds the letter it
    // refused.
    std::string unknown(const std::string& argument, bool isLong) const {
        if (!isLong) {
            const std::string letter = std::string("-") + char(optopt);
            // The whole word is added only when it says more than the letter: "-xz" gives "'-z'
            // (in '-xz')".
            return "opzione non riconosciuta: '" + printable(letter) + "'" +
                   (argument.size() > 2 ? " (in '" + printable(argument) + "')" : "");
        }
        const LongMatch match = byLongName(longNameOf(argument));
        // The name was recognised, so what getopt_long refused can only be its value, as in
        // "--force=1".
        if (match.row) {
            return "l'opzione '--" + std::string(match.row->name) + "' non vuole un valore ('" +
                   printable(argument) + "')";
        }
        if (match.candidates.size() > 1) {
            std::string names;
            for (const OptionRow* candidate : match.candidates) {
                names += (names.empty() ? "--" : ", --") + std::string(candidate->name);
            }
            return "l'opzione '" + printable(std::string(argument.substr(0, argument.find('=')))) +
                   "' è ambigua: può essere " + names;
        }
        return "opzione non riconosciuta: '" + printable(argument) + "'";
    }

    // Records each option in given_ for the later checks and sets its field in line_. A repeated
    // option is accepted, and the last value stays: "-d A -d B" expands into B.
    void take(const OptionRow& row, const std::string& spelt, std::size_t position,
              const std::optional<std::string>& value) {
        given_.push_back({&row, spelt, position});
        // "--directory=" comes as an empty string, not as a missing value, so getopt_long lets it
        // through.
        if (value && value->empty()) {
            mistake(position, "il valore di '" + spelt + "' è vuoto");
        }
        switch (row.id) {
        case OptionId::Help:
        case OptionId::Version:
            // The first of the two decides both what is shown and the position compared with the
            // first mistake.
            if (!firstHelp_) {
                firstHelp_ = given_.back();
            }
            break;
        // Nothing to set yet: chooseMode reads these from given_ once all the options are known.
        case OptionId::Expand:
        case OptionId::List:
        case OptionId::Stdout:
        case OptionId::Test:
            break;
        case OptionId::Directory:
            line_.directory = value;
            break;
        case OptionId::Name:
            line_.name = value;
            break;
        case OptionId::Force:
            line_.force = true;
            break;
        case OptionId::KeepPartial:
            line_.keepPartial = true;
            break;
        case OptionId::Porcelain:
            line_.porcelain = true;
            break;
        case OptionId::Recursive:
            line_.recursive = true;
            break;
        case OptionId::Verbose:
            line_.verbose = true;
            break;
        case OptionId::Quiet:
            line_.quiet = true;
            break;
        }
    }

    // The mode the selecting options choose; -x with -c is -c, as gzip's -dc.
    void chooseMode() {
        for (const Given& given : given_) {
            const Mode mode = given.row->selects;
            if (mode == Mode::Window) {
                continue;
            }
            // "-x -c" moves from Expand to Stdout and "-c -x" stays there, so the order of the two
            // does not matter. Other pairs keep the mode already chosen and are marked as a
            // conflict, which checkTerminal reports.
            if (line_.mode == Mode::Window || (line_.mode == Mode::Expand && mode == Mode::Stdout)) {
                line_.mode = mode;
                modeGiven_ = &given;
            } else if (line_.mode != mode && !(line_.mode == Mode::Stdout && mode == Mode::Expand)) {
                conflict_ = &given;
            }
        }
    }

    void checkWindow() {
        for (const Given& given : given_) {
            // Tells which modes would accept the option: "-f" alone is answered with "-x", "-q"
            // with "-x, -l, -c o -t".
            if ((given.row->modes & InWindow) == 0) {
                return wrong("l'opzione '" + given.spelt + "' vale solo con " + modeLetters(given.row->modes));
            }
        }
        if (line_.files.size() > 1) {
            return wrong("si apre un file solo: '" + printable(line_.files[1]) + "' è di troppo");
        }
        if (!line_.files.empty() && line_.files.front().empty()) {
            return wrong("il nome del file è vuoto");
        }
    }

    void checkTerminal() {
        const std::string& mode = modeGiven_->spelt;
        // First, because options judged against one of two contradictory modes would give a
        // misleading message.
        if (conflict_) {
            return wrong("'" + mode + "' e '" + conflict_->spelt + "' non vanno insieme: si sceglie uno tra " +
                         modeLetters(InTerminal, " e "));
        }
        const Given* quiet = nullptr;
        const Given* verbose = nullptr;
        const Given* recursive = nullptr;
        const Given* name = nullptr;
        for (const Given& given : given_) {
            // Every option given must hold the bit of the final mode, the selecting ones included:
            // with "-c -f", -f is refused as valid only with -x.
            if ((given.row->modes & modeBit(line_.mode)) == 0) {
                return wrong("l'opzione '" + given.spelt + "' non vale con " + mode + ": vale solo con " +
                             modeLetters(given.row->modes));
            }
            if (given.row->id == OptionId::Quiet) {
                quiet = &given;
            } else if (given.row->id == OptionId::Verbose) {
                verbose = &given;
            } else if (given.row->id == OptionId::Recursive) {
                recursive = &given;
            } else if (given.row->id == OptionId::Name) {
                name = &given;
            }
        }
        // Pairs that a single mode accepts one by one but not together; their mode bits cannot
        // express this.
        for (const auto& [one, other] : {std::pair{quiet, verbose}, std::pair{name, recursive}}) {
            if (one && other) {
                return wrong("'" + one->spelt + "' e '" + other->spelt + "' non vanno insieme");
            }
        }
        std::vector<std::string>& files = line_.files;
        const bool readsInput = line_.mode == Mode::Stdout || line_.mode == Mode::Test;
        // Standard input becomes an explicit "-", so the checks below and the users of `files`
        // treat it as any other entry. At a terminal nothing is added, and the missing FILE is
        // reported instead of waiting for typed input.
        if (files.empty() && readsInput && !inputIsTerminal_) {
            files.push_back("-");
        }
        if (files.empty()) {
            const char* what = line_.mode == Mode::List   ? "nessun file da elencare"
                               : line_.mode == Mode::Test ? "nessun file da verificare"
                                                          : "nessun file da espandere";
            return wrong(std::string(what) +
                         (readsInput ? ": dare un FILE, o i dati compressi da una pipe" : ""));
        }
        if (std::count(files.begin(), files.end(), std::string()) > 0) {
            return wrong("il nome del file è vuoto");
        }
        if (std::count(files.begin(), files.end(), std::string("-")) > 1) {
            return wrong("lo standard input si legge una volta sola: '-' è dato più volte");
        }
        if (line_.mode == Mode::Stdout && files.size() > 1) {
            return wrong("'" + mode + "' scrive l'espansione di un file solo");
        }
        if (line_.name && files.size() > 1) {
            return wrong("'--name' dà il nome a un file solo");
        }
        if (line_.name && !isPlainName(*line_.name)) {
            return wrong("'--name' vuole un nome di file senza cartella ('" + printable(*line_.name) +
                         "'); la cartella si sceglie con --directory");
        }
    }

    // A reference: the caller's vector must outlive the Reader.
    const std::vector<std::string>& arguments_;
    bool inputIsTerminal_;
    CommandLine line_;
    std::vector<Piece> pieces_;
    // The options' own words only; their values go to line_.toolkit alone.
    std::vector<std::pair<std::string, std::size_t>> toolkitGiven_;
    std::vector<Given> given_;
    std::optional<Given> firstHelp_;
    // This and conflict_ point into given_, which must not grow once chooseMode has run.
    const Given* modeGiven_ = nullptr;
    const Given* conflict_ = nullptr;
    std::size_t firstProblem_ = NoPosition;
    std::string problem_;
};

// `text` broken into lines of at most `width` columns, at spaces.
std::vector<std::string> wrapped(std::string_view text, std::size_t width) {
    // Starting with one empty line keeps lines.back() valid, and an empty text still gives one
    // line to print.
    std::vector<std::string> lines{""};
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t to = text.find(' ', from);
        if (to == std::string_view::npos) {
            to = text.size();
        }
        const std::string word(text.substr(from, to - from));
        std::string& line = lines.back();
        // Measured in columns, not bytes, because the Italian texts hold accented letters; the 1
        // is the joining space. A word wider than `width` is not split but stands on a line of its
        // own.
        if (!line.empty() && displayWidth(line) + 1 + displayWidth(word) > width) {
            lines.push_back(word);
        } else {
            line += (line.empty() ? "" : " ") + word;
        }
        from = to + 1;
    }
    return lines;
}

// The column where the descriptions start; up to HelpWidth that leaves them 79 - 24 = 55 columns.
constexpr std::size_t HelpIndent = 24;
constexpr std::size_t HelpWidth = 79;

// One option in the help: its names at the left, its text beside them.
std::string helpEntry(const std::string& names, std::string_view text) {
    std::string entry = "  " + names;
    const std::vector<std::string> lines = wrapped(text, HelpWidth - HelpIndent);
    // At least two spaces must part the names from the text: an entry of 22 characters still fits,
    // while one of 23 sends the text to the next line. The length is in bytes, so names must be
    // plain ASCII to line up.
    if (entry.size() + 2 > HelpIndent) {
        entry += "\n" + std::string(HelpIndent, ' ');
    } else {
        entry += std::string(HelpIndent - entry.size(), ' ');
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The first line follows the padding already added; the others need the whole indent.
        entry += (i == 0 ? "" : std::string(HelpIndent, ' ')) + lines[i] + "\n";
    }
    return entry;
}

}  // namespace

std::span<const OptionRow> optionTable() { return Table; }

unsigned modeBit(Mode mode) {
    switch (mode) {
    case Mode::Window:
        return InWindow;
    case Mode::Expand:
        return InExpand;
    case Mode::List:
        return InList;
    case Mode::Stdout:
        return InStdout;
    case Mode::Test:
        return InTest;
    }
    // Reached only by a value outside the enum; an empty set matches no option.
    return 0;
}

std::span<const ToolkitOption> toolkitOptionTable() { return ToolkitOptions; }

std::span<const std::string_view> toolkitOptionsWithEquals() { return ToolkitOptionsWithEquals; }

CommandLine readCommandLine(const std::vector<std::string>& arguments, bool inputIsTerminal) {
    return Reader(arguments, inputIsTerminal).read();
}

// The terminal flag can be either value, as it only affects checks made after the mode is settled.
// The mode is kept even when the read ends in a problem, so "-x --bogus" still asks for the
// terminal; "--help" alone does not.
bool wanted(const std::vector<std::string>& arguments) {
    return readCommandLine(arguments, true).mode != Mode::Window;
}

std::string optionsHelp() {
    std::string general;
    std::string terminal;
    for (const OptionRow& row : Table) {
        // Four spaces stand in for "-h, ", so that the long names line up.
        std::string names = row.letter != 0 ? std::string("-") + row.letter + ", " : std::string("    ");
        names += "--" + std::string(row.name);
        if (!row.value.empty()) {
            names += "=" + std::string(row.value);
        }
        std::string text(row.help);
        const bool needsAMode = (row.modes & InWindow) == 0;
        // The modes are named only where they tell something: "--force" gets "(con -x)", while -x
        // itself and --quiet, valid in all four, get nothing.
        if (needsAMode && row.selects == Mode::Window && row.modes != InTerminal) {
            text += " (con " + modeLetters(row.modes) + ")";
        }
        (needsAMode ? terminal : general) += helpEntry(names, text);
    }
    // "--" ends the options without being one, so it has no row in the table.
    general += helpEntry("    --", "da qui in poi ogni argomento è un FILE");
    return general + "\nDal terminale, senza finestra e senza schermo (FILE '-' è lo standard input):\n" + terminal;
}

}  // namespace terminal
