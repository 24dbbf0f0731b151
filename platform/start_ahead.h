// The window's start-up work done on threads of its own, so that it runs
// while the window's thread does other work instead of after. Begun before
// the toolkit starts, while it loads its plugins and connects to the
// display:
//   - the system's font configuration (fontconfig), which the first text the
//     window lays out would otherwise load then;
//   - the clip beside the executable, read and decoded for the window's
//     AnimationControl::Open of that path (see AnimationControl::readAhead).
// Begun once the toolkit runs, while the window is being made: the session
// bus's connection and the match of the window's font (see below).
// Each thread runs with every signal blocked, so that signals keep going to
// the main thread, and is joined before what it made is used.
#pragma once

#include <QFont>

#include <functional>
#include <string>
#include <thread>

namespace platform {

// Starts both, the clip being the file `clipName` in the executable's folder.
// The environment must be settled by then: the font configuration reads it
// on its thread, and a variable set meanwhile can move it away under that
// thread.
void startAhead(const std::string& clipName);

// Waits for the font configuration that startAhead began, if any. The
// start-up calls it once the toolkit runs, before the window's first text,
// so that the toolkit finds the configuration made rather than making it
// alongside.
void waitForFontConfiguration();

// Once the application object exists: connects to the session bus on a
// thread. The toolkit's accessibility connects there the first time anything
// asks whether assistive technology listens (the window's first list or
// text box), and would wait for the connection then, on the window's
// thread; where there is no session bus, that wait is the bus library's
// attempt to start one. The toolkit keeps one connection per process, so
// the accessibility finds this one made, or waits only for what is left of
// it. Joined before the application object goes.
void connectSessionBusAhead();

// Once the application object exists: measures a text in `font` on a
// thread, so that the toolkit's font database is filled, and the families
// that stand in for the font's missing characters found, while the window
// is being made: the first text the window lays out in that font (a text
// box, made with the window) would otherwise do both. The toolkit keeps
// both for every thread (the font itself it loads again for the window's
// thread). Joined before the application object goes.
void matchFontAhead(const QFont& font);

// Starts `work` on a thread of its own with every signal blocked. Throws
// std::system_error when no thread can be started. The same as
// sys::startThread, which it calls: only the signals of the thread's own
// faults stay open.
std::thread startThread(std::function<void()> work);

// The folder that holds the executable, without the toolkit (as AppPath()
// names it once the toolkit runs).
std::string executableFolder();

}  // namespace platform
