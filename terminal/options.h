// The program's command line: one table of its options, read by the parser,
// by the decision whether the terminal or the window is asked for, by the
// help and by the generator of the bash completion. No Qt: the command line
// is read before any toolkit starts.
//
// Short options group ("-xf"), a value follows its letter or comes as the
// next argument ("-dOUT", "-d OUT"), long ones take theirs after "=" or as
// the next argument, and may be shortened to any unique start ("--dir=OUT",
// "--exp"); options and files mix in any order, "--" makes every later
// argument a file. The options every Qt program takes (-platform xcb,
// -style Fusion, ...) are recognised by their whole names first, so that
// they are never read as groups of letters.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace terminal {

// What the command line asks for: the window, or one of the terminal's
// four modes.
enum class Mode { Window, Expand, List, Stdout, Test };

// Where an option belongs, as a set of modes.
enum ModeSet : unsigned {
    InWindow = 1u << 0,
    InExpand = 1u << 1,
    InList = 1u << 2,
    InStdout = 1u << 3,
    InTest = 1u << 4,
    InTerminal = InExpand | InList | InStdout | InTest,
    Everywhere = InWindow | InTerminal,
};

enum class OptionId {
    Help,
    Version,
    Expand,
    List,
    Stdout,
    Test,
    Directory,
    Recursive,
    Name,
    Force,
    KeepPartial,
    Porcelain,
    Verbose,
    Quiet,
};

struct OptionRow {
    OptionId id;
    char letter;            // the short option, 0 when there is none
    std::string_view name;  // the long option, without its dashes
    std::string_view value; // the value's name in the help ("DIR"), empty when none follows
    unsigned modes;         // a ModeSet: where the option may be given
    Mode selects;           // the mode it chooses (Window: it chooses none)
    std::string_view help;  // what it does, in Italian, for --help
};

// Every option, in the order the help lists them.
std::span<const OptionRow> optionTable();

// The mode bit of a mode, for OptionRow::modes.
unsigned modeBit(Mode mode);

// The options of the toolkit (Qt's and its X11 platform's), which are the
// window's: with one dash or two, the whole name only; those marked so take
// the next argument as their value.
struct ToolkitOption {
    std::string_view name;  // with one dash
    bool takesValue;
};
std::span<const ToolkitOption> toolkitOptionTable();
// Those Qt also takes with their value after "=" ("-style=Fusion").
std::span<const std::string_view> toolkitOptionsWithEquals();

// What a command line asks for.
struct CommandLine {
    Mode mode = Mode::Window;
    bool help = false;
    bool version = false;
    bool force = false;
    bool keepPartial = false;
    bool porcelain = false;
    bool recursive = false;
    bool verbose = false;
    bool quiet = false;
    std::optional<std::string> directory;
    std::optional<std::string> name;
    std::vector<std::string> files;  // in their order; "-" is standard input
    // The window's: the toolkit's options with their values, in their order.
    std::vector<std::string> toolkit;
    // Empty when the command line is right; otherwise one line in Italian,
    // without the program's name.
    std::string problem;
};

// Reads the arguments that follow the program's name. --help and --version
// win over any mistake after them; the first mistake met is the one told.
// `inputIsTerminal` tells whether standard input is a terminal: -c and -t
// with no FILE read standard input when it is not.
CommandLine readCommandLine(const std::vector<std::string>& arguments, bool inputIsTerminal);

// Whether the arguments ask for the terminal (-x, -l, -c or -t, also
// inside a group of short options) rather than the window.
bool wanted(const std::vector<std::string>& arguments);

// The help's list of options, in Italian: the ones that need no mode, then
// the terminal's.
std::string optionsHelp();

}  // namespace terminal
