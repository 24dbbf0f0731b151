// The command line, read before the window's toolkit is loaded: help, the
// version and a mistake are answered without a display and without the
// toolkit's libraries (nothing here uses Qt).
#pragma once

#include <string>
#include <vector>

namespace startup {

enum class Request {
    OpenWindow,   // start the window; with `file` in the source box when one is set
    ShowHelp,     // print helpText() on standard output, exit status 0
    ShowVersion,  // print versionText() on standard output, exit status 0
    UsageError,   // an unknown option or a second file; `problem` says which
    FileError,    // FILE is missing, a folder or not a regular file; `problem` says which
    Terminal,     // the terminal's mode is asked for (terminal::run takes the arguments)
};

struct CommandLine {
    Request request = Request::OpenWindow;
    std::string file;     // FILE's absolute path; empty when none was given
    std::string problem;  // for the two errors: one line in Italian, without the program's name
    // The toolkit's own options (-style Fusion, -reverse, ...) with their
    // values, in their order, for the toolkit to take when it starts.
    std::vector<std::string> toolkitOptions;
};

// Reads the arguments that follow the program's name with the program's one
// option table (terminal/options.h): -h or --help and --version are answered
// unless a mistake comes before them; "--" makes every later argument a
// FILE. The options that every Qt program takes (those of QGuiApplication,
// QApplication and the X11 platform, with one dash or two) are set aside
// for the toolkit with their values; one whose value is missing is a
// mistake, and so is an option of the terminal's modes, which says the mode
// it needs. At most one FILE is taken; a relative one is taken from the
// working folder. FILE must be a regular file (or a link to one), as the
// picker would offer it.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The exit status of a request that ends the program before the window.
int exitStatus(Request request);

std::string helpText();
std::string versionText();

// The one line (without the program's name) that says the window's library
// at `library` could not be loaded, and why (`cause`: the system's or the
// dynamic loader's words), and points at the terminal's mode.
std::string noWindowLibraryText(const std::string& library, const std::string& cause);

}  // namespace startup
