#include "transfer/durable_end.h"

#include <QLoggingCategory>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "rt/runtime.h"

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

}  // namespace

bool syncKeepingAlive(std::unique_ptr<sys::DataSync> sync, const std::string& path, const JobWindow& window,
                      const std::function<void()>& pump) {
    auto state = std::make_shared<SyncState>();
    std::thread([state, sync = std::shared_ptr<sys::DataSync>(std::move(sync))] {
        const int error = sync->run();
        const std::lock_guard<std::mutex> lock(state->mutex);
        state->error = error;
        state->done = true;
        state->ended.notify_all();
    }).detach();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(state->mutex);
            if (state->ended.wait_for(lock, PumpInterval, [&] { return state->done; })) {
                if (state->error != 0) {
                    throw rt::Failure(rt::Failure::Kind::File,
                                      "Cannot put " + path + " on the disk: " + std::strerror(state->error));
                }
                return true;
            }
        }
        pump();
        if (window.closeRequested()) {
            return false;
        }
    }
}

void checkStillThere(const std::string& path, const sys::FileId& written) {
    if (!written.linked) {
        throw rt::Failure(rt::Failure::Kind::File,
                          "The destination " + path + " was deleted while it was written");
    }
    if (!sys::stillNamedBy(path, written)) {
        throw rt::Failure(rt::Failure::Kind::File,
                          "The destination " + path + " no longer names the file written");
    }
}

void removePartial(const std::string& path, const sys::FileId& created, const QLoggingCategory& log,
                   const std::string& job) {
    const QString name = QString::fromStdString(path);
    if (sys::removeIfSame(path, created)) {
        qCWarning(log).noquote() << QString::fromStdString(job) << "stopped by a close: removed the partial"
                                 << name;
    } else {
        qCWarning(log).noquote() << QString::fromStdString(job) << "stopped by a close:" << name
                                 << "no longer names the file written: left alone";
    }
}

}  // namespace transfer
