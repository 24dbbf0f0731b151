// The program's icon, at the sizes its window carries, and the toolkit's set-up
// that every start of the window shares.
#pragma once

#include <QApplication>
#include <QIcon>

// One icon holding each size the window carries (16 to 128 px, rendered at
// build time), so that the window manager and the task bar pick a picture
// at the sizes they draw, rather than scale one.
QIcon applicationIcon();

// After the application object exists (platform::prepareDisplay() comes
// before it): the toolkit's Italian texts and style, the program's name and
// its desktop entry. The icon comes with the window (takeApplicationIcon).
void setUpApplication(QApplication& app);

// Gives `window` the program's icon, and then the application, for its boxes
// and dialogs. The toolkit hands a window's icon to the window system, all
// of its pictures, once as it makes the native window (the application's
// icon, if any) and once more right after; a window whose native window was
// made before any icon existed hands it over once, as it takes it here. So
// the main window calls this once its native window may exist, and the
// application's icon comes only after.
void takeApplicationIcon(QWidget& window);
