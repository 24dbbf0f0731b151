// The program's icon, at every size it is drawn in, and the toolkit's set-up
// that every start of the window shares.
#pragma once

#include <QApplication>
#include <QIcon>

// One icon holding each size rendered at build time (16 to 256 px), so that
// the window manager and the task bar pick a picture instead of scaling one.
QIcon applicationIcon();

// After the application object exists (platform::prepareDisplay() comes
// before it): the toolkit's Italian texts and style, the program's name, its
// desktop entry and its icon.
void setUpApplication(QApplication& app);
