// What the window and the jobs take from the toolkit: twips, the application,
// the screen, message boxes, the beep and the event pump.
#pragma once

#include <QRect>
#include <string>

class QWidget;

namespace platform {

// Positions and sizes are given in twips; 15 twips make one logical pixel
// (96 dpi). Qt scales logical pixels for high-density screens.
constexpr int TwipsPerPixel = 15;
int px(double twips);
QRect twipsRect(int left, int top, int width, int height);
double twips(int pixels);

// The application title, shown by message boxes that have none of their own.
inline constexpr const char* AppTitle = "Farvelo";

// The folder that holds the executable, without a trailing separator.
std::string AppPath();

// Screen size in twips.
int ScreenWidth();
int ScreenHeight();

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

// Handles all pending window events, running their handlers, then returns.
void DoEvents();

}  // namespace platform
