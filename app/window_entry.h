// The window's entry. The window and its toolkit live in a library of their
// own, window/libfarvelo-window.so in the executable's folder, which the
// program opens
// only when it shows the window: the terminal's modes, the help, the version
// and a mistake on the command line never load the toolkit's libraries. The
// entry takes the command line as the program has read it, in plain C types.
#pragma once

extern "C" {

struct FarveloWindowStart {
    const char* program;                // the name the program was started by (argv[0])
    const char* file;                   // the file to start with, an absolute path; "" for none
    const char* const* toolkitOptions;  // the toolkit's own options with their values, in order
    int toolkitOptionCount;
};

// Runs the window to its end; the program's exit status.
int farvelo_window_main(const FarveloWindowStart* start);
}

namespace startup {

// The library's path from the executable's folder (built and installed
// alike), and the entry's name in it. The library lies in a folder of its
// own there, so that the package sees no library to register with the
// dynamic linker's cache.
inline constexpr const char* WindowLibrary = "window/libfarvelo-window.so";
inline constexpr const char* WindowEntry = "farvelo_window_main";
using WindowMain = decltype(&farvelo_window_main);

}  // namespace startup
