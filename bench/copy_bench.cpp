// Benchmark of the copy through the real window against cp.
//
// For each source size and each destination (a folder on the disk, and a
// tmpfs, /dev/shm), copies one source file with "&Copia File" of the real
// window and with cp, in rounds that alternate the runs in turn:
//   xcb       - a fresh process of the program's window on an X server (the
//               one DISPLAY names, else a private Xvfb with openbox), the
//               job started by a real click; from the click to the end of
//               the command ("Fine": the data is on the disk);
//   offscreen - the window in this process on the offscreen platform;
//   cp        - "cp SOURCE DESTINATION", the whole process;
//   cp+sync   - on the disk: "cp SOURCE DESTINATION && sync DESTINATION",
//               the peer made as durable as the window's copy.
// Before every run the destination is deleted, the disk synced and the
// source read into the page cache. Prints the medians and their spread, the
// ratios against the durable peer (cp+sync on the disk, cp on the tmpfs), the
// peak of Dirty + Writeback during each kind of run, the time from the
// copy's last byte to "Fine", where the window's time goes (see
// job_account.h) and the peak memory of the fresh process.
//
// With --baseline BENCH, an earlier build's copy_bench runs its window as one
// more kind, a fresh process on the same X server (its "xcb, baseline"), so
// that both builds meet the same noise.
//
// Usage: copy_bench [--dir FOLDER] [--sizes MiB,MiB,...] [--rounds N] [--baseline BENCH] [--verbose]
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

// Every run starts alike: no destination, nothing dirty waiting for the
// disk, the source in the page cache (the window's copy drops the pages it
// has copied).
void freshRun(const std::string& source, const std::string& destination) {
    std::error_code error;
    fs::remove(destination, error);
    ::sync();
    std::ifstream in(source, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()))) {
    }
}

void checkComplete(const std::string& source, const std::string& destination, const char* who) {
    if (fs::file_size(destination) != fs::file_size(source)) {
        die(std::string(who) + " left an incomplete copy: " + destination);
    }
}

double runCp(const std::string& source, const std::string& destination, bool durable) {
    const auto start = Clock::now();
    if (run({"cp", source, destination}) != 0 || (durable && run({"sync", destination}) != 0)) {
        die("cp failed");
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string peakText(const std::vector<double>& mib) {
    if (mib.empty()) {
        return "-";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.0f MiB (max %.0f)", median(mib),
                  *std::max_element(mib.begin(), mib.end()));
    return text;
}

std::string millisecondsText(const std::vector<double>& seconds) {
    if (seconds.empty()) {
        return "-";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.1f ms (%.1f-%.1f)", median(seconds) * 1e3,
                  *std::min_element(seconds.begin(), seconds.end()) * 1e3,
                  *std::max_element(seconds.begin(), seconds.end()) * 1e3);
    return text;
}

struct Destination {
    std::string name;
    fs::path folder;
    bool onDisk;
};

}  // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> status = windowChild(argc, argv)) {
        return *status;
    }
    std::string folder = fs::temp_directory_path().string();
    std::vector<std::size_t> sizes = {64, 1024, 4096};
    int rounds = 7;
    bool verbose = false;
    std::string baseline;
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
        } else if (arg == "--baseline" && i + 1 < argc) {
            baseline = argv[++i];
        } else {
            die("usage: copy_bench [--dir FOLDER] [--sizes MiB,MiB,...] [--rounds N] [--baseline BENCH] "
                "[--verbose]");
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

    const fs::path shm = fs::path("/dev/shm") / ("farvelo-copy-bench-" + std::to_string(::getpid()));
    fs::create_directories(shm);
    const std::vector<Destination> destinations = {{"disk", work, true}, {"tmpfs", shm, false}};

    std::printf("copy through the window (1024-byte blocks) against cp, from %s; xcb: %s\n", folder.c_str(),
                display.description().c_str());
    std::printf("%d rounds each, alternating; medians, (min-max)\n\n", rounds);
    std::vector<SizeReport> reports;
    for (const std::size_t mib : sizes) {
        makeSource(source, mib);
        ::sync();
        for (const Destination& to : destinations) {
            const std::string destination = (to.folder / "copy.bin").string();
            SizeReport report;
            report.label = std::to_string(mib) + " MiB " + to.name;
            std::vector<double> plainCp;
            std::vector<double> durableCp;
            std::vector<double> dirtyXcb, dirtyOffscreen, dirtyCp, dirtyDurableCp;
            std::vector<double> fileXcb, fileOffscreen, fileCp, fileDurableCp;
            std::vector<double> tailXcb, tailOffscreen, folderXcb, folderOffscreen;
            WindowSeries before;  // the baseline's window, xcb
            std::vector<std::function<void()>> kinds = {
                [&] {
                    DirtyWatch dirty(destination);
                    const WindowRun w = runInFreshWindow(self, display, Job::Copy, source, destination);
                    dirtyXcb.push_back(dirty.stop());
                    fileXcb.push_back(dirty.filePeak());
                    checkComplete(source, destination, "the window");
                    report.xcb.add(w);
                    tailXcb.push_back(w.account.finalSync);
                    folderXcb.push_back(w.account.folderSync);
                },
                [&] {
                    DirtyWatch dirty(destination);
                    const double t = runCp(source, destination, false);
                    dirtyCp.push_back(dirty.stop());
                    fileCp.push_back(dirty.filePeak());
                    plainCp.push_back(t);
                },
                [&] {
                    DirtyWatch dirty(destination);
                    const JobAccount a = offscreen.run(Job::Copy, source, destination);
                    dirtyOffscreen.push_back(dirty.stop());
                    fileOffscreen.push_back(dirty.filePeak());
                    checkComplete(source, destination, "the window");
                    report.offscreen.add(a);
                    tailOffscreen.push_back(a.finalSync);
                    folderOffscreen.push_back(a.folderSync);
                },
            };
            if (!baseline.empty()) {
                kinds.push_back([&] {
                    before.add(runInFreshWindow(baseline, display, Job::Copy, source, destination));
                    checkComplete(source, destination, "the baseline's window");
                });
            }
            if (to.onDisk) {
                kinds.push_back([&] {
                    DirtyWatch dirty(destination);
                    const double t = runCp(source, destination, true);
                    dirtyDurableCp.push_back(dirty.stop());
                    fileDurableCp.push_back(dirty.filePeak());
                    durableCp.push_back(t);
                });
            }
            // One untimed run of each warms the caches alike.
            for (const auto& kind : kinds) {
                freshRun(source, destination);
                kind();
            }
            report = SizeReport{report.label, {}, {}, {}};
            before = {};
            for (auto* v : {&plainCp, &durableCp, &dirtyXcb, &dirtyOffscreen, &dirtyCp, &dirtyDurableCp,
                            &tailXcb, &tailOffscreen, &folderXcb, &folderOffscreen, &fileXcb, &fileOffscreen,
                            &fileCp, &fileDurableCp}) {
                v->clear();
            }
            for (int r = 0; r < rounds; ++r) {
                for (std::size_t k = 0; k < kinds.size(); ++k) {
                    freshRun(source, destination);
                    kinds[(static_cast<std::size_t>(r) + k) % kinds.size()]();
                }
                if (verbose) {
                    std::printf(
                        "  %s round %d: xcb %.3f s, offscreen %.3f s, cp %.3f s%s\n", report.label.c_str(),
                        r + 1, report.xcb.runs.back().account.wall, report.offscreen.runs.back().account.wall,
                        plainCp.back(),
                        to.onDisk ? (", cp+sync " + std::to_string(durableCp.back()) + " s").c_str() : "");
                }
            }
            fs::remove(destination);
            report.peer = to.onDisk ? durableCp : plainCp;
            printRatios(report, to.onDisk ? "cp+sync" : "cp");
            if (to.onDisk) {
                std::printf("  %-28s %s; window (xcb) / cp %.2f\n",
                            "cp (not synced):", medianAndSpread(plainCp).c_str(),
                            median(report.xcb.walls()) / median(plainCp));
            }
            if (!baseline.empty()) {
                std::printf("  %-28s %s; this build's xcb / the baseline's %.2f\n", "window, xcb, baseline:",
                            medianAndSpread(before.walls()).c_str(), median(report.xcb.walls()) / median(before.walls()));
            }
            std::printf("  peak Dirty+Writeback: xcb %s, offscreen %s, cp %s%s\n", peakText(dirtyXcb).c_str(),
                        peakText(dirtyOffscreen).c_str(), peakText(dirtyCp).c_str(),
                        to.onDisk ? (", cp+sync " + peakText(dirtyDurableCp)).c_str() : "");
            std::printf("  the destination's own dirty+writeback peak: xcb %s, offscreen %s, cp %s%s\n",
                        peakText(fileXcb).c_str(), peakText(fileOffscreen).c_str(), peakText(fileCp).c_str(),
                        to.onDisk ? (", cp+sync " + peakText(fileDurableCp)).c_str() : "");
            std::printf("  last byte to \"Fine\" (the final sync): xcb %s, offscreen %s\n",
                        millisecondsText(tailXcb).c_str(), millisecondsText(tailOffscreen).c_str());
            std::printf("  of which the folder's sync after the name: xcb %s, offscreen %s\n",
                        millisecondsText(folderXcb).c_str(), millisecondsText(folderOffscreen).c_str());
            std::fflush(stdout);
            reports.push_back(report);
        }
    }
    fs::remove_all(work);
    fs::remove_all(shm);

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
