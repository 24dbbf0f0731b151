// The program's window doing one job for a benchmark: in this process (on
// the offscreen platform), or in a fresh process of the benchmark's own
// executable on an X server, the way a user runs it: the program starts, its
// window appears, and a real click of the mouse on the job's button (through
// the X server, with xdotool) starts the job. The time runs from that click
// reaching the button to the end of the job's command, when the destination
// is complete and closed.
#pragma once

#include <optional>
#include <string>

#include "bench/job_account.h"
#include "bench/processes.h"

namespace bench {

enum class Job { Copy, Expand };

struct WindowRun {
    JobAccount account;
    long peakBeforeKiB = 0;               // peak resident memory with the window loaded, before the job
    long peakAfterKiB = 0;                // and after it
    std::optional<double> serverSeconds;  // processor time of the X server from the click to the end
    long barPaints = -1;                  // paints of the bar's drawing area over the job
};

// The window in this process, loaded and shown as at start-up. Message boxes
// (none of the benchmarks' jobs should show one) are answered with their
// default button and end the benchmark with an error.
class WindowInProcess {
public:
    WindowInProcess();
    ~WindowInProcess();
    WindowInProcess(const WindowInProcess&) = delete;
    WindowInProcess& operator=(const WindowInProcess&) = delete;

    // One job, from the button's click to the end of its command.
    JobAccount run(Job job, const std::string& source, const std::string& destination);
    // The paints of the bar's drawing area over the last job.
    long lastBarPaints() const;

private:
    struct State;
    State* state_;
};

// One job in a fresh process of the executable `self` on `display`.
WindowRun runInFreshWindow(const std::string& self, const XServer& display, Job job,
                           const std::string& source, const std::string& destination);

// The fresh process's side: when the arguments are "--window copy|expand
// SOURCE DESTINATION [X-SERVER-PID]", runs the window for that one job and
// gives the exit status; otherwise nothing.
std::optional<int> windowChild(int argc, char** argv);

// Peak resident memory of this process (VmHWM), in KiB.
long peakResidentKiB();

}  // namespace bench
