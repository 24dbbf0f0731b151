// The frame that a window manager will put around a top-level window, known
// before the window is mapped: on X11, an EWMH window manager that supports
// _NET_REQUEST_FRAME_EXTENTS sets _NET_FRAME_EXTENTS on a window that asks.
// And the frame it draws once the window is shown, which can differ from the
// one it announced (GNOME's mutter at a scale of 2 announces a taller title
// bar than it draws).
#pragma once

#include <QMargins>
#include <functional>
#include <memory>
#include <optional>

class QObject;

class QWidget;

namespace platform {

// Asks the window manager now for the frame of `window`, and leaves the
// answer to come while the program goes on (the window manager is another
// process): askFrameExtents(window) reads it later. Creates the native
// window when it asks (it stays unmapped). Ask once the window's flags, title
// and size are set: the frame depends on them. Does nothing where
// askFrameExtents would find nothing to ask.
void askFrameExtentsAhead(QWidget& window);

// The frame's widths (left, top, right, bottom) around `window`, in the
// window's logical pixels: the answer to the question asked ahead, or else
// to one asked now. None when not on X11, when no window manager runs or it
// does not answer such requests, or when no answer comes within a short
// wait. Creates the native window when it asks (it stays unmapped).
std::optional<QMargins> askFrameExtents(QWidget& window);

// Calls `changed` with the frame's widths around `window`, in its logical
// pixels, each time the window manager sets them (_NET_FRAME_EXTENTS on
// X11), from the event loop once the toolkit has seen the change itself. A
// frame taken away calls nothing. The watch lasts as long as the object
// returned; none when not on X11. The toolkit sends no event of its own for
// such a change, and its frame geometry keeps the earlier widths until the
// window next moves or is resized.
std::unique_ptr<QObject> watchFrameExtents(QWidget& window, std::function<void(const QMargins&)> changed);

}  // namespace platform
