// Expansion from the terminal: `farvelo --expand FILE...` expands compressed
// files without a window, through the same readers as the window, under the
// names their headers restore; --list lists them, --stdout writes one to
// standard output, --test reads them through and writes nothing; with
// --recursive, the compressed files in the folders among them are taken
// too, each expanded into the same place under the output folder. Nothing
// here starts the window's toolkit, so it runs without a display.
#pragma once

#include <string>
#include <vector>

#include "terminal/options.h"

namespace terminal {

// Does what a command line of the terminal asks; --help and --version print
// `help` and `version`. Failures go to standard error, one line each; the
// exit status is 0 when every file was expanded (listed, tested), 1 when any
// failed, 2 for a wrong command line.
int run(const CommandLine& line, const std::string& help, const std::string& version);

// The same, reading the arguments that follow the program's name.
int run(const std::vector<std::string>& arguments, const std::string& help, const std::string& version);

}  // namespace terminal
