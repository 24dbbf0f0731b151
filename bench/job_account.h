// Where a job's time goes, measured in the benchmarks' own build of the
// program.
//
// While an account is open, the calls that a job makes on the window's
// thread are timed: the LZ reads (decoding), the file layer's reads and
// writes, the LZ writes, the bar's drawing, the event pump, and the waits for
// a reply of the X server inside any of them. The timers sit in wrappers that
// the linker puts around those calls in the benchmark executables only
// (bench/account.cmake: --wrap, and the X connection's wait calls
// interposed); the program itself carries none. Each part's time is its own:
// an X wait inside the drawing counts as X wait, not as drawing.
#pragma once

#include <array>
#include <string>

namespace bench {

enum class Part {
    Decode,  // LZRead: decoding, with the reads of the compressed file
    Read,    // the file layer's reads on the window's thread, and its waits for the read-ahead
    Write,   // the file layer's writes and kernel copies, _lwrite, and the writeback's pacing
    Draw,    // DrawProgress, screen updates of the bar included
    Pump,    // the event pump: paints of the animation and of anything else, timers, input
    XWait,   // waiting for a reply of the X server (the toolkit's syncs, any round trip)
};
inline constexpr int PartCount = 6;

struct JobAccount {
    double wall = 0;  // seconds from the opening of the account to its closing
    std::array<double, PartCount> seconds{};
    std::array<long, PartCount> calls{};
    double cpuUser = 0;  // processor time of the window's thread, seconds
    double cpuSystem = 0;
    long voluntarySwitches = 0;  // the thread gave up the processor (waited)
    long involuntarySwitches = 0;
    // From the start of the job's last fdatasync (on any thread; its last
    // byte written) to the end of the command, when it says "Fine"; 0 when
    // the job made none.
    double finalSync = 0;
    // Of that, the sync of the destination's folder once the file has its
    // name (fsync): what the landing adds to the durable end.
    double folderSync = 0;

    double of(Part part) const { return seconds[static_cast<int>(part)]; }
    long callsOf(Part part) const { return calls[static_cast<int>(part)]; }
    // The wall time that no part accounts for: the job's own work between
    // the calls (the copy's block loop, its buffer copies and counters).
    double rest() const;
};

const char* partName(Part part);

// Opens the account on the calling thread (the window's), from zero.
void openAccount();
// Closes it and gives what it counted.
JobAccount closeAccount();

// One line of "name=value" fields, and back (for a child process's report).
std::string toLine(const JobAccount& account);
JobAccount fromLine(const std::string& line);

}  // namespace bench
