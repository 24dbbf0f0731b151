// Message boxes owned by the window, and the beep.
#pragma once

#include <string>

class QWidget;

namespace platform {

// Message box flags and results.
enum MsgBoxFlags {
    vbOKOnly = 0,
    vbYesNo = 4,
    vbQuestion = 32,
    vbExclamation = 48,
};
enum MsgBoxResult {
    vbOK = 1,
    vbYes = 6,
    vbNo = 7,
};

// The window that owns message boxes and dialogs.
void setMainWindow(QWidget* window);
QWidget* mainWindow();

// A modal message box. The first button is the default. Closing a Yes/No box
// (or Esc) answers No. An empty title shows the application title.
int MsgBox(const std::string& prompt, int flags = vbOKOnly, const std::string& title = {});

// The system's default sound, once. beepCount() tells how many so far.
void Beep();
int beepCount();

}  // namespace platform
