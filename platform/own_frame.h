// Title bars of the program's own, for a Wayland compositor that draws none
// for its clients (GNOME's). The toolkit's stand-in there cuts the title
// short, offers to maximise the fixed window and looks like no desktop's;
// ours shows the whole title, the window's icon, minimise (main windows) and
// close, never maximise, in the colours of the style in use, with a thin
// border around the window: what a window manager gives the window on X11.
#pragma once

#include <optional>

#include "desktop/compositor_offer.h"

class QApplication;
class QWidget;

namespace platform {

// From now on every window and dialog the program shows (the toolkit's own
// boxes too) is framed by us: drawn without the toolkit's title bar, with
// ours above its contents. The contents keep their size; the window grows
// by the bar and the border.
void frameWindowsOurselves(QApplication& app);

// Calls frameWindowsOurselves() when the toolkit runs on a native Wayland
// display whose compositor draws no title bars, unless the user has turned
// the toolkit's title bars off (QT_WAYLAND_DISABLE_WINDOWDECORATION). What
// the compositor offers is `known` when it has been asked already (by the
// display choice), else asked now, a round trip. Call it once the
// application exists.
void frameWindowsWhereNoneAreDrawn(QApplication& app, std::optional<CompositorOffer> known);

// Frames one window so, before it is first shown. Done once per window.
void frameOurselves(QWidget& window);

// Whether `widget` is part of such a frame: input to it is the desktop's,
// as a click on a window manager's title bar is.
bool isOwnFrame(const QWidget* widget);

}  // namespace platform
