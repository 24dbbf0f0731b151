// The main window: every control of the program and one handler per event.
// A handler reads the window, calls the picker or the job, and writes the
// window; the jobs see the window through transfer::JobWindow.
#pragma once

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include "platform/animation.h"
#include "platform/controls.h"
#include "platform/picturebox.h"
#include "transfer/job.h"

class Farvelo : public QWidget, public transfer::JobWindow {
    Q_OBJECT
public:
    explicit Farvelo(QWidget* parent = nullptr);

    // Event handlers.
    void Form_Load();
    void Browsefile_Click();
    void Browsedestination_Click();
    void Copy_Click();
    void Command3_Click();
    void Cancel_Click();
    void filepath_Change();

    // Controls, named as in the layout. Frame holds all the others.
    QGroupBox* Frame;
    platform::FileListBox* File1;
    QToolButton* Command3;
    platform::PictureBox* Picture1;
    QPushButton* Browsedestination;
    platform::TextBox* Destinationpath;
    QPushButton* Browsefile;
    platform::TextBox* Filepath;
    QToolButton* Cancel;
    QToolButton* Copy;
    platform::AnimationControl* Animation1;
    QLabel* Label2;
    platform::StatusLine* Label3;
    QLabel* Label1;
    QLabel* Percentlabel;

    // Jobs: one at a time. A close asked for while a job runs is carried out
    // when the job has stopped, which it does after its current block.
    bool jobRunning() const { return jobRunning_; }

    // The window as the jobs see it.
    void ShowInputs(const bool& show) override;
    bool closeRequested() const override { return closeRequested_; }
    void setStatus(const std::string& text) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class JobRun;
    friend void ShowInputs(Farvelo& window, const bool& show);

    bool jobRunning_ = false;
    bool closeRequested_ = false;
    // Busy mode's focus: the control that had it when the job began, and the
    // button that started the job (none when busy mode came otherwise).
    QPointer<QWidget> focusBeforeBusy_;
    QPointer<QAbstractButton> jobButton_;
};

// Busy mode: False hides the four input controls and shows the animation;
// True shows the inputs and hides the animation. Besides visibility only the
// focus changes: leaving busy mode gives it back to the text box that had it
// when the job began, or else to the button that started the job (or, with
// no such button, to the control that had it), so that it never lands on
// another command: Enter after a job starts nothing new.
void ShowInputs(Farvelo& window, const bool& show);

// Window placement that centres a window of the given outer size on a screen,
// all in twips, with the run time's rounding and truncating halving.
struct Placement {
    int left;
    int top;
};
Placement CentredPlacement(double screenWidth, double screenHeight, double windowWidth, double windowHeight);
