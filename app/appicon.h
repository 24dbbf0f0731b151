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
// before it): the toolkit's Italian texts and style, the program's name, its
// desktop entry and its icon.
void setUpApplication(QApplication& app);
