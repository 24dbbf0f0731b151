// Expansion from the terminal: `farvelo --expand FILE...` expands compressed
// files without a window, through the same readers as the window, under the
// names their headers restore. Nothing here starts the window's toolkit, so
// it runs without a display.
#pragma once

#include <string>
#include <vector>

namespace terminal {

// Whether the arguments that follow the program's name ask for the terminal
// (--expand, --list or --stdout, also inside a group of its short options
// such as -xf), before any "--". Anything else, the toolkit's own options
// (-style, -platform) among it, is the window's.
bool wanted(const std::vector<std::string>& arguments);

// Reads the arguments and does what they ask; --help and --version print
// `help` and `version`. Failures go to standard error, one line each; the
// exit status is 0 when every file was expanded (or listed), 1 when any
// failed, 2 for a wrong command line.
int run(const std::vector<std::string>& arguments, const std::string& help, const std::string& version);

// The options of the terminal's expansion, as the help lists them (Italian).
std::string helpSection();

}  // namespace terminal
