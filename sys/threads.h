// Threads of the program's own, which take no signals.
//
// A signal sent to a process is handled by any one of its threads that does
// not block it. The program's handlers (the terminal's interrupts, the
// window's close requests) are written for the main thread, between two of
// its steps; one run on a helper thread, in the middle of that thread's
// bookkeeping, could act on a half-made state. So every thread the program
// starts is started with startThread: it blocks, from its first instruction,
// every signal but those its own faults raise (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGTRAP, SIGSYS), so that a handler always runs on the main thread.
#pragma once

#include <signal.h>

#include <thread>
#include <utility>

namespace sys {

// Every signal sent to a process blocked in the calling thread for the span
// of a scope (a new thread inherits its starter's mask).
class SignalsBlocked {
public:
    SignalsBlocked();
    ~SignalsBlocked();
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

// std::thread(work), started with the signals blocked.
template <typename Work>
std::thread startThread(Work&& work) {
    const SignalsBlocked blocked;
    return std::thread(std::forward<Work>(work));
}

}  // namespace sys
