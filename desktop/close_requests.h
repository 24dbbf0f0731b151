// Requests to close the window that do not come as the window's own close
// event, or that Qt would drop.
//
// A termination signal (SIGTERM, as at the end of a desktop session; SIGHUP;
// SIGINT from a terminal) closes the window as its title bar's close button
// would. So does, on X11, the window manager's close of the window while a
// modal box or dialog blocks it, which Qt itself ignores, and the end of the
// X connection seen by a loop that runs the event loop (displayLost()). The window's close
// handling decides what follows (a running job ends after its block).
#pragma once

class QWidget;

namespace platform {

// Forwards those requests to `window->close()`, from the event loop, for as
// long as the window exists. Call once, for the program's main window.
void forwardCloseRequests(QWidget* window);

// Whether the connection to the display has broken (the X server or the
// compositor has gone). The first time it is seen, the window is closed at
// once, as a close request: a running job ends after its block. Loops that
// run the event loop ask first and run it no more once this holds, since Qt
// ends the program on the next look at a broken X connection. Native Wayland
// gives no such chance: Qt ends the process there as soon as it reads the
// broken connection.
bool displayLost();

}  // namespace platform
