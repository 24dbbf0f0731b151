// Answers modal boxes and dialogs in tests the way a person would: from a
// zero-delay timer once the box is up, with a guard that closes a forgotten
// box so that a test fails instead of hanging.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

namespace testsupport {

// What a message box showed when it was answered.
struct ShownBox {
    QString title;
    QString text;
    int icon = 0;           // QMessageBox::Icon
    QStringList buttons;    // button texts, in order
    QString defaultButton;  // text of the default button
};

// What `box` shows now.
ShownBox shownBox(const QMessageBox& box);

// Presses the button of `box` whose role is `button` (a
// QMessageBox::StandardButton value); ends the box with it when it has none.
void press(QMessageBox& box, int button);

// Queues an answer for the next modal widget that opens. The callback runs
// with the modal widget (for example to click a button) from the event loop.
void answerNextModal(std::function<void(QWidget*)> answer);

// Queues a click on the message box button whose role is `button`
// (a QMessageBox::StandardButton value) and records what the box showed.
void answerNextMessageBox(int button, std::vector<ShownBox>* shown = nullptr);

// Number of queued answers not yet used.
int pendingAnswers();

// Drops queued answers and closes any modal widget still open (used at the
// end of a test so that nothing blocks).
void resetModalAnswers();

}  // namespace testsupport
