#include "transfer/durable_end.h"

#include <QLoggingCategory>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "rt/runtime.h"

namespace transfer {
namespace {

// How often the window is kept alive while the sync runs.
constexpr std::chrono::milliseconds PumpInterval{5};

// The job whose partial destination goes should the process end meanwhile.
const PartialDestination* running = nullptr;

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

PartialDestination::PartialDestination(std::string path, sys::FileId created, const QLoggingCategory& log,
                                       std::string job)
    : path_(std::move(path)), created_(created), log_(log), job_(std::move(job)) {
    static const bool registered = std::atexit(removeAtExit) == 0;
    if (registered) {
        running = this;
    }
}

PartialDestination::~PartialDestination() {
    if (running == this) {
        running = nullptr;
    }
}

void PartialDestination::remove() const { remove("stopped by a close"); }

void PartialDestination::remove(const char* why) const {
    const QString name = QString::fromStdString(path_);
    if (sys::removeIfSame(path_, created_)) {
        qCWarning(log_).noquote() << QString::fromStdString(job_)
                                  << QString::fromLatin1(why) + QStringLiteral(": removed the partial")
                                  << name;
    } else {
        qCWarning(log_).noquote() << QString::fromStdString(job_)
                                  << QString::fromLatin1(why) + QLatin1Char(':') << name
                                  << "no longer names the file written: left alone";
    }
}

void PartialDestination::removeAtExit() {
    const PartialDestination* job = running;
    running = nullptr;
    if (job) {
        job->remove("ended with the program");
    }
}

}  // namespace transfer
