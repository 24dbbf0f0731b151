// The window benchmarks' figures: series of runs, their medians and spread,
// and the tables both benchmarks print.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "bench/window_run.h"

namespace bench {

double median(std::vector<double> values);

// The sizes of a --sizes option: "64,1024" in MiB.
std::vector<std::size_t> parseSizes(const std::string& text);

// Runs of the window of one kind (fresh process on the X server, or in this
// process offscreen).
struct WindowSeries {
    std::vector<WindowRun> runs;
    void add(const WindowRun& run) { runs.push_back(run); }
    void add(const JobAccount& account) { runs.push_back(WindowRun{account, 0, 0, {}}); }
    // One value of every run.
    std::vector<double> values(const std::function<double(const WindowRun&)>& of) const;
    std::vector<double> walls() const;
};

// The runs of one size.
struct SizeReport {
    std::string label;
    WindowSeries xcb;
    std::vector<double> peer;
    WindowSeries offscreen;
};

// "0.412 s (0.371-0.455)"
std::string medianAndSpread(const std::vector<double>& values);

// The wall times and the ratios against the peer, one line each.
void printRatios(const SizeReport& report, const std::string& peer);

// A column of the table of where the time goes.
struct Column {
    std::string name;
    std::function<double(const JobAccount&)> seconds;
};

// Medians of each part for every size and platform, with the thread's
// processor time, the time it spent off the processor, the X server's
// processor time, and the counts of draws, pumps and X waits.
void printWhereTimeGoes(const std::vector<SizeReport>& reports, const std::vector<Column>& columns);

// Peak resident memory of the fresh process before and after its job.
void printMemory(const std::vector<SizeReport>& reports);

}  // namespace bench
