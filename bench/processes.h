// The processes around a benchmark: the X server that the window runs on,
// child programs with their output read line by line, and the peers.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace xvfb {
class PrivateDisplay;
}

namespace bench {

[[noreturn]] void die(const std::string& what);

// A started program whose standard output is read by lines.
class Child {
public:
    // Starts argv[0] (searched on PATH) with `environment` set on top of
    // this process's own ("NAME=value" entries).
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // The next line of its output without the line end, or nothing when the
    // output ends or `timeoutSeconds` pass first.
    std::optional<std::string> readLine(double timeoutSeconds);
    // Waits for its end; its exit status, or -1 when it did not exit normally.
    int wait();

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string pending_;
};

// Runs a program to its end, standard input and output from and to files
// when given (else /dev/null); gives its exit status.
int run(const std::vector<std::string>& argv, const std::string& in = {}, const std::string& out = {});

// The X server for the window: the one $DISPLAY names, or else a private
// Xvfb started here, with the openbox window manager when it is installed.
// Both are stopped when this ends.
class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& name() const { return name_; }
    std::string description() const;
    // The X server's process when it is ours, else 0.
    pid_t serverPid() const;

private:
    std::string name_;
    std::unique_ptr<xvfb::PrivateDisplay> server_;
    pid_t windowManager_ = -1;
};

// Processor time of a process so far (user and system), in seconds.
std::optional<double> processSeconds(pid_t pid);

// The peak of the machine's dirty and in-writeback page cache (Dirty +
// Writeback in /proc/meminfo) while this lives, sampled every few
// milliseconds on a thread of its own. The whole machine's: other work that
// writes counts too.
class DirtyWatch {
public:
    // With a path, also the peak of that file's own dirty and in-writeback
    // pages (cachestat(2), where the kernel has it), which other work does
    // not move; before it lands, the file on its way there (sys::Landing)
    // that this process or a child of it writes.
    explicit DirtyWatch(std::string file = {});
    ~DirtyWatch();
    DirtyWatch(const DirtyWatch&) = delete;
    DirtyWatch& operator=(const DirtyWatch&) = delete;

    // Stops sampling; the peak in MiB.
    double stop();
    // The file's own peak in MiB, or -1 when it could not be watched.
    double filePeak() const;

private:
    struct State;
    State* state_;
};

// Dirty + Writeback of /proc/meminfo now, in KiB.
long dirtyKiB();

}  // namespace bench
