#include "transfer/durable_end.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "rt/runtime.h"
#include "sys/faults.h"
#include "sys/path_name.h"
#include "sys/threads.h"

namespace transfer {
namespace {

// How often the window is kept alive while the sync runs.
constexpr std::chrono::milliseconds PumpInterval{5};

// Shared by the job and the thread that syncs, which may outlive the job.
struct SyncState {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    int error = 0;
};

[[noreturn]] void fail(const std::string& what, int error) {
    throw rt::Failure(rt::Failure::Kind::File, what + ": " + std::strerror(error));
}

// Runs `sync` on a thread of its own, calling `pump` meanwhile; its result,
// or nothing when a close was asked for first.
bool syncedKeepingAlive(std::unique_ptr<sys::DataSync> sync, const JobWindow& window,
                        const std::function<void()>& pump, int& error) {
    auto state = std::make_shared<SyncState>();
    sys::startThread([state, sync = std::move(sync), holdEnd = sys::faults().holdSyncEnd]() mutable {
        const int result = sync->run();
        // Its duplicate of the file's descriptor goes before the job hears
        // of the end: the job then holds the file's last descriptor, and a
        // file it gives up goes when it closes it.
        sync.reset();
        {
            const std::lock_guard<std::mutex> lock(state->mutex);
            state->error = result;
            state->done = true;
            state->ended.notify_all();
        }
        if (holdEnd) {
            sys::syncEndGate().pass();
        }
    }).detach();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(state->mutex);
            if (state->ended.wait_for(lock, PumpInterval, [&] { return state->done; })) {
                error = state->error;
                return true;
            }
        }
        pump();
        if (window.closeRequested()) {
            return false;
        }
    }
}

}  // namespace

bool landKeepingAlive(sys::Landing& landing, const std::string& path, sys::Naming how, const JobWindow& window,
                      const std::function<void()>& pump, const std::string& otherName) {
    std::string shown = path;
    if (!otherName.empty()) {
        shown = path.substr(0, path.size() - sys::nameAfterLastSeparator(path).size()) + otherName;
    }
    int error = 0;
    if (!syncedKeepingAlive(landing.dataSync(), window, pump, error)) {
        return false;
    }
    if (error != 0) {
        fail("Cannot put " + shown + " on the disk", error);
    }
    error = otherName.empty() ? landing.name(how) : landing.name(how, otherName);
    if (error == EEXIST && how == sys::Naming::New) {
        fail("Cannot name " + shown + ", which appeared meanwhile and is left as it is", error);
    }
    if (error != 0) {
        fail("Cannot name " + shown, error);
    }
    if ((error = landing.syncFolder()) != 0) {
        fail(shown + " has its name, but its folder's entry is not on the disk", error);
    }
    return true;
}

}  // namespace transfer
