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

// After a close stopped the job: removes the destination that the job
// created, when `path` still names that file, and says so in one line of
// `log`'s category, with `why` the job stopped; anything else at the path is
// left alone.
void removePartial(const std::string& path, const sys::FileId& created, const QLoggingCategory& log,
                   const std::string& job, const char* why = "stopped by a close");

// The partial destination of a running job, for the span of the job's
// scope: should the process end in the middle of the job without the job
// returning (the toolkit ends the process when its connection to the display
// breaks, after the job has seen no close), it is removed at exit as a close
// removes it. When the scope ends, whether the job finished, failed (what was
// written stays) or was stopped, nothing more happens. One job at a time.
class PartialDestination {
public:
    PartialDestination(std::string path, sys::FileId created, const QLoggingCategory& log, std::string job);
    ~PartialDestination();
    PartialDestination(const PartialDestination&) = delete;
    PartialDestination& operator=(const PartialDestination&) = delete;

private:
    static void removeAtExit();

    std::string path_;
    sys::FileId created_;
    const QLoggingCategory& log_;
    std::string job_;
};

}  // namespace transfer
