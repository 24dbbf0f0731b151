// A private X server for tests and benchmarks: Xvfb started on a display
// number of its own choosing, ready once this returns, and stopped when the
// object goes. The one place that starts an X server from C++.
#pragma once

#include <sys/types.h>

#include <string>

namespace xvfb {

class PrivateDisplay {
public:
    // Starts Xvfb with one 1280x1024 screen at 24 bits, no TCP, and waits up
    // to `readySeconds` for it to take a display. empty() tells whether that
    // failed, and problem() why.
    explicit PrivateDisplay(int readySeconds = 10);
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    bool empty() const { return name_.empty(); }
    // The display's name, as DISPLAY takes it (":5").
    const std::string& name() const { return name_; }
    // The server's process, -1 when none runs.
    pid_t pid() const { return pid_; }
    const std::string& problem() const { return problem_; }

private:
    pid_t pid_ = -1;
    std::string name_;
    std::string problem_;
};

}  // namespace xvfb
