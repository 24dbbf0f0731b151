// The window's start-up work that needs no toolkit object, begun on threads
// of its own before the toolkit starts, so that it runs while the toolkit
// loads its plugins and connects to the display instead of after:
//   - the system's font configuration (fontconfig), which the first text the
//     window lays out would otherwise load then;
//   - the clip beside the executable, read and decoded for the window's
//     AnimationControl::Open of that path (see AnimationControl::readAhead).
// Each thread runs with every signal blocked, so that signals keep going to
// the main thread, and is joined before what it made is used.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace platform {

// Starts both, the clip being the file `clipName` in the executable's folder.
void startAhead(const std::string& clipName);

// Waits for the font configuration that startAhead began, if any. The
// start-up calls it once the toolkit runs, before the window's first text,
// so that the toolkit finds the configuration made rather than making it
// alongside.
void waitForFontConfiguration();

// Starts `work` on a thread of its own with every signal blocked. Throws
// std::system_error when no thread can be started. The same as
// sys::startThread, which it calls: only the signals of the thread's own
// faults stay open.
std::thread startThread(std::function<void()> work);

// The folder that holds the executable, without the toolkit (as AppPath()
// names it once the toolkit runs).
std::string executableFolder();

}  // namespace platform
