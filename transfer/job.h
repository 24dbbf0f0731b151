// What the jobs need of the window beyond the controls they are handed, and
// the busy mode that they enter for the span of their block loops.
#pragma once

#include <string>

#include "platform/animation.h"

namespace transfer {

// The window as a job sees it. The window implements it; a test can hand in
// its own.
class JobWindow {
public:
    // Busy mode: false hides the four input controls and shows the
    // animation's area, true shows the inputs and hides the animation.
    virtual void ShowInputs(const bool& show) = 0;
    // Whether a close of the window has been asked for since the job began.
    // A job that sees it stops after its current block, with its files
    // closed and nothing shown, and the window then closes.
    virtual bool closeRequested() const = 0;
    // The status line.
    virtual void setStatus(const std::string& text) = 0;

protected:
    ~JobWindow() = default;
};

// Busy mode with the animation playing, from enter() until leave() or the end
// of the guard's scope, whichever comes first. Leaving when it was never
// entered changes nothing.
class BusyMode {
public:
    BusyMode(JobWindow& window, platform::AnimationControl& animation)
        : window_(window), animation_(animation) {}
    ~BusyMode() { leave(); }
    BusyMode(const BusyMode&) = delete;
    BusyMode& operator=(const BusyMode&) = delete;

    // The inputs hidden, the animation shown and started. A clip that cannot
    // play is an rt::Failure, with busy mode left again.
    void enter() {
        window_.ShowInputs(false);
        entered_ = true;
        animation_.Play();
    }

    // The animation stopped, the inputs shown.
    void leave() {
        if (!entered_) {
            return;
        }
        entered_ = false;
        animation_.Stop();
        window_.ShowInputs(true);
    }

private:
    JobWindow& window_;
    platform::AnimationControl& animation_;
    bool entered_ = false;
};

}  // namespace transfer
