// The program's icon, at every size it is drawn in.
#pragma once

#include <QIcon>

// One icon holding each size rendered at build time (16 to 256 px), so that
// the window manager and the task bar pick a picture instead of scaling one.
QIcon applicationIcon();
