// The end that the window's jobs share: the destination's landing
// (sys::Landing) made durable while the window stays alive, then named.
#pragma once

#include <functional>
#include <string>

#include "sys/landing.h"
#include "transfer/job.h"

namespace transfer {

// Lands `landing`, whose file is to be `path`, under `path`'s own name or,
// when `otherName` is given, under that name in the same folder: its data's
// sync runs on a thread of its own while `pump` is called every few
// milliseconds (the animation keeps moving); then the file is named, as
// `how` says (a new name that something holds meanwhile is a failure, and
// that file stays as it is), and the folder is synced. True once landed. A
// failure is an rt::Failure naming the file and the system's cause. False
// when the window was asked to close during the sync: the job then ends
// without waiting, and the file never lands (the sync goes on by itself; the
// kernel completes the writes of a file that goes).
bool landKeepingAlive(sys::Landing& landing, const std::string& path, sys::Naming how, const JobWindow& window,
                      const std::function<void()>& pump, const std::string& otherName = {});

}  // namespace transfer
