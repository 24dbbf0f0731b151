/*
 * Keeps one fault record and four gates for the whole process, each built on first use, with
 * threads held and counted under each gate's own lock.
 */
#include "sys/faults.h"

namespace sys {

Faults& faults() {
    static Faults injected;
    return injected;
}

void Gate::pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    // A waiter leaves once this count has moved: entering at 3, it goes at 4, even if close() has
    // already cleared open_.
    const unsigned openings = openings_;
    ++waiting_;
    // Wakes waitForArrival(), which shares this condition variable with the held threads.
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_ || openings_ != openings; });
    --waiting_;
}

void Gate::open() {
    const std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    ++openings_;
    changed_.notify_all();
}

void Gate::close() {
    const std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;
}

bool Gate::waitForArrival(std::chrono::milliseconds guard) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, guard, [this] { return waiting_ > 0; });
}

Gate& syncGate() {
    static Gate gate;
    return gate;
}

Gate& writeGate() {
    static Gate gate;
    return gate;
}

Gate& writebackGate() {
    static Gate gate;
    return gate;
}

Gate& syncEndGate() {
    static Gate gate;
    return gate;
}

void clearFaults() {
    faults() = {};
    syncGate().close();
    writeGate().close();
    writebackGate().close();
    syncEndGate().close();
}

}  // namespace sys
