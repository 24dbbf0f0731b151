// Input held back while a loop runs that lets no window events through.
//
// The copy's block loop pumps no events: keys and clicks that arrive while it
// runs are handled only once the copy has ended. Yet the animation must keep
// moving, and a close of the window must end the copy at once. So while a
// HeldInput lives, keepAlive() runs the event loop now and then, and the
// user's input that arrives there is kept instead of delivered; it is handed
// on, in its order, from the event loop once the HeldInput has gone. A close
// gets through: the window manager's (the title bar's button, Alt+F4, the
// desktop's close request), any click on the title bar we draw ourselves
// where the compositor draws none (its close, minimise and move), and the
// close control's click, access key, or Space and Enter while it has the
// focus (see setCloseControl). What is handed on later meets the window as it
// is then: input for a window that a modal box now blocks is dropped, as Qt
// drops it.
#pragma once

#include <memory>

class QWidget;

namespace platform {

// The control whose click, access key or Space and Enter close the window
// ("&Annulla"); that input gets through while input is held, and nothing
// else of what it receives.
void setCloseControl(QWidget* control);

class HeldInput {
public:
    HeldInput();
    // Hands what was held on from the event loop, unless discarded.
    ~HeldInput();
    HeldInput(const HeldInput&) = delete;
    HeldInput& operator=(const HeldInput&) = delete;

    // At most every few tens of milliseconds: runs the pending events, the
    // user's input excepted, so that timers, repaints and a close get
    // through. Cheap to call once per block.
    void keepAlive();

    // Forgets what was held: the window is about to close.
    void discard();

private:
    class Keeper;
    std::unique_ptr<Keeper> keeper_;
};

}  // namespace platform
