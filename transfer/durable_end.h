// The end that both jobs share: the destination's data made durable while
// the window stays alive, the destination checked to be the file that was
// written, and the partial destination of a job stopped by a close removed.
#pragma once

#include <QLoggingCategory>
#include <functional>
#include <memory>
#include <string>

#include "sys/durable.h"
#include "transfer/job.h"

namespace transfer {

// Runs `sync` on a thread of its own and, until it has ended, calls `pump`
// every few milliseconds, so that the animation keeps moving. True once the
// data is on the disk; a failed sync is an rt::Failure naming `path` and the
// system's cause. False when the window was asked to close meanwhile: the
// job then ends without waiting (the sync goes on by itself, and the kernel
// completes the writes).
bool syncKeepingAlive(std::unique_ptr<sys::DataSync> sync, const std::string& path, const JobWindow& window,
                      const std::function<void()>& pump);

// The destination `path`, written through the open file `written` (its
// identity now, fstat), must still be there under its name; otherwise an
// rt::Failure (unlinked, or the path now names another file).
void checkStillThere(const std::string& path, const sys::FileId& written);

// The partial destination of a running job, for the span of the job's
// scope. A close that stops the job has it removed (remove()); should the
// process end in the middle of the job without the job returning (the
// toolkit ends the process when its connection to the display breaks, after
// the job has seen no close), it is removed at exit the same way. Removed
// means: when the path still names the file the job created, it goes, and
// one line in `log`'s category says so; anything else at the path is left
// alone. When the scope ends, whether the job finished, failed (what was
// written stays) or was stopped, nothing more happens. One job at a time.
class PartialDestination {
public:
    PartialDestination(std::string path, sys::FileId created, const QLoggingCategory& log, std::string job);
    ~PartialDestination();
    PartialDestination(const PartialDestination&) = delete;
    PartialDestination& operator=(const PartialDestination&) = delete;

    // A close stopped the job, its files closed: the destination goes.
    void remove() const;

private:
    static void removeAtExit();
    void remove(const char* why) const;

    std::string path_;
    sys::FileId created_;
    const QLoggingCategory& log_;
    std::string job_;
};

}  // namespace transfer
