// The application on the display: twips, the display's and the toolkit's
// set-up, the executable's folder, the screen's size and framed placement.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>
#include <QString>
#include <string>

class QApplication;
class QCoreApplication;
class QWidget;

namespace platform {

// Positions and sizes are given in twips; 15 twips make one logical pixel
// (96 dpi). Qt scales logical pixels for high-density screens.
constexpr int TwipsPerPixel = 15;
int px(double twips);
QRect twipsRect(int left, int top, int width, int height);
double twips(int pixels);

// Called before the application object exists. The window's screen updates
// are small and frequent (the bar after every block, the animation's
// frames). Through X shared memory, each update of an area that the X server
// may still be reading first waits for a reply from the server, a round trip
// per bar; sent over the connection instead, an update never waits. So
// shared memory is left unused, unless the user's environment says otherwise.
void prepareDisplay();

// The application title: its name for the toolkit, and the title of message
// boxes that have none of their own.
inline constexpr const char* AppTitle = "Farvelo";

// The folder that holds the executable, without a trailing separator.
std::string AppPath();

// Sets up the toolkit for this program, right after the QApplication is
// made: Qt's own texts (the dialogs' buttons and labels, its message boxes)
// in Italian from Qt's translations folder, whatever the user's locale, as the
// interface is Italian by design; dates and numbers in the Italian locale; and
// dialog buttons without the style's icons, as the boxes are described, and
// the window's fixed controls framed to fit their text (see useStyle); under
// native Wayland, no maximise of a fixed window. False
// when Qt's Italian translation is not installed (Qt's texts then stay
// English; the program still runs).
bool setUpToolkit(QApplication& app);

// From now on a fixed-size window (its least and greatest sizes equal) that
// the desktop maximises or makes full screen is put back at once. Under
// native Wayland the title bar Qt draws offers to maximise any window, and
// the compositor may carry it out; setUpToolkit() calls it there. X11
// desktops read the window's own hints and offer no maximise.
void keepFixedWindowsUnmaximised(QCoreApplication& app);

// Makes the style named `name` (empty: the one in use, as the user chose it)
// the application's, with the program's changes: dialog buttons without
// icons, and the fixed controls (text boxes, status line, the bar's box)
// within a frame of at most 2 px that leaves their text whole.
void useStyle(const QString& name);

// Size of the screen's available area (without panels and docks) in twips.
int ScreenWidth();
int ScreenHeight();

// Places a top-level window where `place` says for its outer size, frame and
// title bar included: `place` gives the outer frame's top-left corner from the
// top-left of the screen's available area, in pixels. Call it before the
// window is first shown. Under a window manager that frames windows, the
// frame is asked for before the window is mapped (EWMH frame extents on X11),
// so that the window appears in place; when the frame is only known once the
// window is shown, the window is placed again then, and again when the window
// manager changes the frame in the first seconds after the show (a frame
// unlike the one it announced), unless the window has been moved meanwhile.
void placeFramed(QWidget& window, std::function<QPoint(const QSize& outer)> place);

// Asks the desktop now what placeFramed(window) will need to know, so that
// the answer comes while the program goes on building the window instead of
// being waited for then: on X11 the window manager is asked for the frame
// (which creates the native window, unmapped). Call it once the window's
// flags, title and size are set, as the frame depends on them.
void askFrameAhead(QWidget& window);

}  // namespace platform
