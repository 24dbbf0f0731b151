// The frame that a window manager will put around a top-level window, known
// before the window is mapped: on X11, an EWMH window manager that supports
// _NET_REQUEST_FRAME_EXTENTS sets _NET_FRAME_EXTENTS on a window that asks.
#pragma once

#include <QMargins>
#include <optional>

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

}  // namespace platform
