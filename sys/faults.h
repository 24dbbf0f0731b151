// The seam through which tests inject faults into the layers that write
// files. Nothing is injected by default; every writer reads it at the step
// the fault belongs to:
//
//   refuseKernelCopy, failCopyAt   CopyEngine::copy (copy_engine.h)
//   syncError, holdSyncs           DataSync::run and Landing::sync (durable.h, landing.h)
//   refuseUnnamedFiles             Landing::open: the hidden-name fallback
//   holdWritesAt                   Landing::written: a writer held in the middle
//   holdWriteback                  Writeback's thread: the writer then waits at its bound
//   holdSyncEnd                    a window job's sync thread, after it has said it is done
//                                  (transfer/durable_end.cpp)
//
// A held step waits at a Gate until the test opens it, so a test decides
// when the step ends and never waits for a time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace sys {

struct Faults {
    bool refuseKernelCopy = false;  // copy_file_range refused (EXDEV), as across some file systems
    std::int64_t failCopyAt = -1;   // a copy fails once its destination would pass this offset ...
    int copyError = 0;              // ... with this errno
    int syncError = 0;              // every sync of a file's data fails with this errno
    bool holdSyncs = false;         // every sync of a file's data, once done, waits at syncGate()
    bool refuseUnnamedFiles = false;   // O_TMPFILE refused (EOPNOTSUPP), as on vfat
    std::int64_t holdWritesAt = -1;    // a landing's writer waits at writeGate() once its file is this long
    bool holdWriteback = false;        // the writeback's thread waits at writebackGate() before each step
    bool holdSyncEnd = false;          // a job's sync thread, its end told, waits at syncEndGate() before it ends
};
Faults& faults();

// Where a held step waits: closed, a thread that passes waits until the gate
// is opened.
class Gate {
public:
    // Returns at once while the gate is open; otherwise waits until it is
    // opened (even if it is closed again at once).
    void pass();
    void open();
    void close();
    // Waits until a thread is held at the gate, at most `guard`; whether one is.
    bool waitForArrival(std::chrono::milliseconds guard);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    unsigned openings_ = 0;
    int waiting_ = 0;
};
Gate& syncGate();
Gate& writeGate();
Gate& writebackGate();
Gate& syncEndGate();

// No fault injected, and the gates closed again (after the test opened
// them for what they held).
void clearFaults();

}  // namespace sys
