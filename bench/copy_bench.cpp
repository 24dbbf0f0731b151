// Benchmark of the copy through the real window against cp.
//
// For each source size, copies one source file with "&Copia File" of the
// real window and with cp, in rounds that alternate three runs in turn:
//   xcb       - a fresh process of the program's window on an X server (the
//               one DISPLAY names, else a private Xvfb with openbox), the
//               job started by a real click; from the click to the end of
//               the command;
//   cp        - "cp SOURCE DESTINATION", the whole process;
//   offscreen - the window in this process on the offscreen platform.
// The destination is deleted and the disk synced before every run. Prints
// the medians and their spread, the ratios against cp, where the window's
// time goes (see job_account.h) and the peak memory of the fresh process.
//
// Usage: copy_bench [--dir FOLDER] [--sizes MiB,MiB,...] [--rounds N] [--verbose]
//        (default: the system's temporary folder, 64,1024,4096 MiB, 7 rounds)
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/appicon.h"
#include "bench/figures.h"
#include "bench/processes.h"
#include "bench/window_run.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

using Clock = std::chrono::steady_clock;

void makeSource(const std::string& path, std::size_t mib) {
    std::mt19937_64 random(1);
    std::string chunk(1 << 20, '\0');
    for (std::size_t i = 0; i < chunk.size(); i += 8) {
        const std::uint64_t r = random();
        std::memcpy(chunk.data() + i, &r, 8);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::size_t i = 0; i < mib; ++i) {
        chunk[i % chunk.size()] ^= static_cast<char>(i);  // no two mebibytes alike
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    if (!out) {
        die("cannot write the source " + path);
    }
}

// Every run starts alike: no destination, nothing dirty waiting for the disk.
void freshDestination(const std::string& destination) {
    std::error_code error;
    fs::remove(destination, error);
    ::sync();
}

void checkComplete(const std::string& source, const std::string& destination, const char* who) {
    if (fs::file_size(destination) != fs::file_size(source)) {
        die(std::string(who) + " left an incomplete copy: " + destination);
    }
}

double runCp(const std::string& source, const std::string& destination) {
    const auto start = Clock::now();
    if (run({"cp", source, destination}) != 0) {
        die("cp failed");
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> status = windowChild(argc, argv)) {
        return *status;
    }
    std::string folder = fs::temp_directory_path().string();
    std::vector<std::size_t> sizes = {64, 1024, 4096};
    int rounds = 7;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--verbose") {
            verbose = true;
        } else if (arg == "--dir" && i + 1 < argc) {
            folder = argv[++i];
        } else if (arg == "--sizes" && i + 1 < argc) {
            sizes = parseSizes(argv[++i]);
        } else if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::stoi(argv[++i]);
        } else {
            die("usage: copy_bench [--dir FOLDER] [--sizes MiB,MiB,...] [--rounds N] [--verbose]");
        }
    }

    const XServer display;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    setUpApplication(app);
    WindowInProcess offscreen;
    const std::string self = fs::canonical("/proc/self/exe").string();

    const fs::path work = fs::path(folder) / ("farvelo-copy-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const std::string source = (work / "source.bin").string();
    const std::string destination = (work / "copy.bin").string();

    std::printf("copy through the window (1024-byte blocks) against cp, on %s; xcb: %s\n", folder.c_str(),
                display.description().c_str());
    std::printf("%d rounds each, alternating; medians, (min-max)\n\n", rounds);
    std::vector<SizeReport> reports;
    for (const std::size_t mib : sizes) {
        makeSource(source, mib);
        ::sync();
        SizeReport report;
        report.label = std::to_string(mib) + " MiB";
        const std::vector<std::function<void()>> kinds = {
            [&] {
                const WindowRun w = runInFreshWindow(self, display, Job::Copy, source, destination);
                checkComplete(source, destination, "the window");
                report.xcb.add(w);
            },
            [&] { report.peer.push_back(runCp(source, destination)); },
            [&] {
                report.offscreen.add(offscreen.run(Job::Copy, source, destination));
                checkComplete(source, destination, "the window");
            },
        };
        // One untimed run of each warms the caches alike.
        for (const auto& kind : kinds) {
            freshDestination(destination);
            kind();
        }
        report = SizeReport{report.label, {}, {}, {}};
        for (int r = 0; r < rounds; ++r) {
            for (std::size_t k = 0; k < kinds.size(); ++k) {
                freshDestination(destination);
                kinds[(static_cast<std::size_t>(r) + k) % kinds.size()]();
            }
            if (verbose) {
                std::printf("  %s round %d: xcb %.3f s, cp %.3f s, offscreen %.3f s\n", report.label.c_str(),
                            r + 1, report.xcb.runs.back().account.wall, report.peer.back(),
                            report.offscreen.runs.back().account.wall);
            }
        }
        fs::remove(destination);
        printRatios(report, "cp");
        std::fflush(stdout);
        reports.push_back(report);
    }
    fs::remove_all(work);

    std::printf("\n");
    printWhereTimeGoes(reports, {
                                    {"copy loop", [](const JobAccount& a) { return a.rest(); }},
                                    {"reads", [](const JobAccount& a) { return a.of(Part::Read); }},
                                    {"writes", [](const JobAccount& a) { return a.of(Part::Write); }},
                                    {"drawing", [](const JobAccount& a) { return a.of(Part::Draw); }},
                                    {"pump", [](const JobAccount& a) { return a.of(Part::Pump); }},
                                    {"X wait", [](const JobAccount& a) { return a.of(Part::XWait); }},
                                });
    std::printf("\n");
    printMemory(reports);
    return 0;
}
