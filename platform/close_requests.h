// Requests to close the window that do not come as the window's own close
// event, or that Qt would drop.
//
// A termination signal (SIGTERM, as at the end of a desktop session; SIGHUP;
// SIGINT from a terminal) closes the window as its title bar's close button
// would. So does, on X11, the window manager's close of the window while a
// modal box or dialog blocks it, which Qt itself ignores. The window's close
// handling decides what follows (a running job ends after its block).
#pragma once

class QWidget;

namespace platform {

// Forwards those requests to `window->close()`, from the event loop, for as
// long as the window exists. Call once, for the program's main window.
void forwardCloseRequests(QWidget* window);

}  // namespace platform
