// The window's start-up, once the command line has asked for the window:
// the display chosen and checked, the toolkit started with its own options,
// the window loaded and shown with the file to start with. Unloading the
// window ends it.
#pragma once

#include <string>
#include <vector>

#include "desktop/display_reach.h"

namespace startup {

// Runs the window to its end and gives the program's exit status. `program`
// is the name the program was started by (the toolkit's first argument);
// `file` the absolute path to put in the source box, empty for none;
// `toolkitOptions` the toolkit's own options with their values, in order.
int runWindow(const std::string& program, const std::string& file,
              const std::vector<std::string>& toolkitOptions);

// The one line (without the program's name) that says the window has no
// display to open on, naming the displays tried, and points at the
// terminal's mode.
std::string noDisplayText(const std::vector<platform::UnreachableDisplay>& tried);

}  // namespace startup
