// The main window: every control of the program and one handler per event.
// Handlers that start work are defined beside that work (pickers/, transfer/).
#pragma once

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include "platform/animation.h"
#include "platform/controls.h"
#include "platform/picturebox.h"

class Farvelo : public QWidget {
    Q_OBJECT
public:
    explicit Farvelo(QWidget* parent = nullptr);
    ~Farvelo() override;

    // The one window of the program (null when none exists).
    static Farvelo* instance();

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
    QLabel* Label3;
    QLabel* Label1;
    QLabel* Percentlabel;

    // Jobs: one at a time. A close asked for while a job runs is carried out
    // when the job has stopped, which it does after its current block.
    bool jobRunning() const { return jobRunning_; }
    bool closeRequested() const { return closeRequested_; }
    class JobScope {
    public:
        explicit JobScope(Farvelo& window);
        ~JobScope();
        JobScope(const JobScope&) = delete;
        JobScope& operator=(const JobScope&) = delete;

    private:
        Farvelo& window_;
    };

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool jobRunning_ = false;
    bool closeRequested_ = false;
};

// Busy mode: False hides the four input controls and shows the animation;
// True shows the inputs and hides the animation. Acts on the one window.
void ShowInputs(const bool& show);

// Window placement that centres a window of the given outer size on a screen,
// all in twips, with the run time's rounding and truncating halving.
struct Placement {
    int left;
    int top;
};
Placement CentredPlacement(double screenWidth, double screenHeight, double windowWidth, double windowHeight);
