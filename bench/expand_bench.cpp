// Wall time of the window's expansion against 7-Zip and msexpand.
//
// Files of text-like sample data (szdd_encoder::mixedSample) of 1, 64 and
// 512 MiB are compressed with mscompress (kept in the work folder between
// runs, since mscompress is slow), then expanded in rounds that alternate, in
// turn:
//   xcb       - a fresh process of the program's window on an X server (the
//               one DISPLAY names, else a private Xvfb with openbox), the job
//               started by a real click on "&Decomprimi"; from the click to
//               the end of the command;
//   7zz+sync  - "7zz e" and "sync" of its output, the whole processes: the
//               peer made as durable as the window's expansion;
//   7zz       - "7zz e" alone;
//   offscreen - the window in this process on the offscreen platform;
//   lz        - the same LZ calls in the same 8048-byte blocks with no
//               window, the floor under the window's time.
// For the 1 MiB file only, also "msexpand < packed > out" (it is very slow).
// Every output is compared with the original. Prints the medians and their
// spread, the ratios against 7-Zip, where the window's time goes (see
// job_account.h) and the peak memory of the fresh process.
//
// With --baseline BENCH, an earlier build's expand_bench runs its window as
// one more kind, a fresh process on the same X server, so that both builds
// meet the same noise.
//
// Usage: expand_bench [--sizes MiB,MiB,...] [--rounds N] [--baseline BENCH] [--verbose] [work-folder]
//        (default: 1,64,512 MiB, 7 rounds, expand-bench-data beside the executable)
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/appicon.h"
#include "bench/figures.h"
#include "sys/landing.h"
#include "bench/processes.h"
#include "bench/window_run.h"
#include "lz/lz.h"
#include "tools/szdd_sample.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Whether the file holds exactly `expected`, read in pieces.
bool fileHolds(const fs::path& path, const std::uint8_t* expected, std::size_t size) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    std::size_t done = 0;
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (done + got > size || !std::equal(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got),
                                             reinterpret_cast<const char*>(expected) + done)) {
            return false;
        }
        done += got;
    }
    return done == size;
}

// Whether two files hold the same bytes, read in pieces.
bool sameFiles(const fs::path& a, const fs::path& b) {
    std::error_code error;
    if (fs::file_size(a, error) != fs::file_size(b, error) || error) {
        return false;
    }
    std::ifstream ia(a, std::ios::binary);
    std::ifstream ib(b, std::ios::binary);
    std::vector<char> ca(1 << 20);
    std::vector<char> cb(1 << 20);
    while (ia && ib) {
        ia.read(ca.data(), static_cast<std::streamsize>(ca.size()));
        ib.read(cb.data(), static_cast<std::streamsize>(cb.size()));
        if (ia.gcount() != ib.gcount() ||
            !std::equal(ca.begin(), ca.begin() + static_cast<std::ptrdiff_t>(ia.gcount()), cb.begin())) {
            return false;
        }
    }
    return true;
}

struct Sample {
    fs::path plain;
    fs::path packed;
};

// The sample and its compressed form; mscompress runs only when the kept
// files do not match the sample.
Sample prepare(const fs::path& work, std::size_t bytes) {
    const fs::path plain = work / ("sample-" + std::to_string(bytes) + ".txt");
    const fs::path packed = fs::path(plain.string() + "_");
    std::error_code error;
    const std::vector<std::uint8_t> data = szdd_encoder::mixedSample(bytes);
    const bool kept = fs::exists(packed, error) && fileHolds(plain, data.data(), data.size());
    if (kept) {
        return {plain, packed};
    }
    std::ofstream(plain, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    fs::remove(packed, error);
    std::fprintf(stderr, "compressing %zu bytes with mscompress (kept for later runs)...\n", bytes);
    if (run({"mscompress", plain.string()}) != 0 || !fs::exists(packed)) {
        die("mscompress failed on " + plain.string());
    }
    return {plain, packed};
}

void check(const fs::path& output, const Sample& sample, const char* who) {
    if (!sameFiles(output, sample.plain)) {
        die(std::string(who) + " gave output that differs from the original: " + output.string());
    }
}

double lzOnly(const Sample& sample, const fs::path& output) {
    static std::array<char, 8048> block;
    const Clock::time_point start = Clock::now();
    lz::OFSTRUCT in{}, out{};
    const std::int32_t source = lz::LZOpenFileA(sample.packed.c_str(), &in, lz::OF_READ);
    const std::int32_t destination = lz::LZOpenFileA(output.c_str(), &out, lz::OF_CREATE);
    std::int32_t count = 0;
    do {
        count = lz::LZRead(source, block.data(), static_cast<std::int32_t>(block.size()));
        if (count > 0 && lz::_lwrite(destination, block.data(), static_cast<std::uint32_t>(count)) != count) {
            die("write failed");
        }
    } while (count == static_cast<std::int32_t>(block.size()));
    // Named without its sync: the floor waits for no disk.
    sys::Landing* landing = lz::LZLanding(destination);
    if (!landing || landing->name(sys::Naming::Replace) != 0) {
        die("the LZ calls' output could not be named");
    }
    lz::LZClose(destination);
    lz::LZClose(source);
    const double elapsed = seconds(start);
    if (count < 0) {
        die("read failed");
    }
    check(output, sample, "the LZ calls");
    return elapsed;
}

// 7-Zip's whole run; made durable, with "sync" of its output after it (the
// peer of the window's expansion, which ends once its output is on the disk).
double sevenZip(const Sample& sample, const fs::path& folder, bool durable) {
    std::error_code error;
    fs::remove_all(folder, error);
    fs::create_directories(folder);
    ::sync();
    const Clock::time_point start = Clock::now();
    int status = run({"7zz", "e", "-y", "-bso0", "-bsp0", "-o" + folder.string(), sample.packed.string()});
    fs::path output;
    for (const auto& entry : fs::directory_iterator(folder)) {
        output = entry.path();
    }
    if (status == 0 && durable) {
        status = run({"sync", output.string()});
    }
    const double elapsed = seconds(start);
    if (status != 0) {
        die("7zz failed with status " + std::to_string(status));
    }
    check(output, sample, "7zz");
    return elapsed;
}

double msexpand(const Sample& sample, const fs::path& output) {
    const Clock::time_point start = Clock::now();
    const int status = run({"msexpand"}, sample.packed.string(), output.string());
    const double elapsed = seconds(start);
    if (status != 0) {
        die("msexpand failed with status " + std::to_string(status));
    }
    check(output, sample, "msexpand");
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> status = windowChild(argc, argv)) {
        return *status;
    }
    std::vector<std::size_t> sizes = {1, 64, 512};
    int rounds = 7;
    bool verbose = false;
    std::string folder;
    std::string baseline;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--verbose") {
            verbose = true;
        } else if (arg == "--sizes" && i + 1 < argc) {
            sizes = parseSizes(argv[++i]);
        } else if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::stoi(argv[++i]);
        } else if (arg == "--baseline" && i + 1 < argc) {
            baseline = argv[++i];
        } else if (folder.empty() && arg.rfind("--", 0) != 0) {
            folder = arg;
        } else {
            die("usage: expand_bench [--sizes MiB,MiB,...] [--rounds N] [--baseline BENCH] [--verbose] "
                "[work-folder]");
        }
    }

    const XServer display;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    setUpApplication(app);
    const fs::path work = !folder.empty() ? fs::path(folder)
                                          : fs::path(QCoreApplication::applicationDirPath().toStdString()) /
                                                "expand-bench-data";
    fs::create_directories(work);
    const std::string self = fs::canonical("/proc/self/exe").string();
    WindowInProcess offscreen;

    // The window's outputs go to a folder of their own, which its hidden
    // file list shows empty, as when the folder was just chosen.
    const fs::path windowOut = work / "window-out";
    const fs::path windowOutput = windowOut / "out.bin";
    const fs::path output = work / "out.bin";
    const fs::path sevenZipOut = work / "7zz-out";
    std::error_code error;
    fs::remove_all(windowOut, error);
    fs::create_directories(windowOut);

    std::printf(
        "expansion through the window (8048-byte blocks) against 7-Zip's whole run (7zz e); xcb: %s\n",
        display.description().c_str());
    std::printf("%d rounds each, alternating; medians, (min-max)\n\n", rounds);
    std::vector<SizeReport> reports;
    for (const std::size_t mib : sizes) {
        const Sample sample = prepare(work, mib << 20);
        SizeReport report;
        report.label = std::to_string(mib) + " MiB";
        std::vector<double> floor;
        std::vector<double> plainSevenZip;
        std::vector<double> dirtyXcb, dirtyOffscreen, fileXcb, fileOffscreen;
        std::vector<double> barOffscreen;
        WindowSeries before;  // the baseline's window, xcb
        std::vector<std::function<void()>> kinds = {
            [&] {
                fs::remove(windowOutput, error);
                ::sync();
                DirtyWatch dirty(windowOutput.string());
                report.xcb.add(runInFreshWindow(self, display, Job::Expand, sample.packed.string(),
                                                windowOutput.string()));
                dirtyXcb.push_back(dirty.stop());
                fileXcb.push_back(dirty.filePeak());
                check(windowOutput, sample, "the window");
            },
            [&] { report.peer.push_back(sevenZip(sample, sevenZipOut, true)); },
            [&] {
                fs::remove(windowOutput, error);
                ::sync();
                DirtyWatch dirty(windowOutput.string());
                report.offscreen.add(
                    offscreen.run(Job::Expand, sample.packed.string(), windowOutput.string()));
                barOffscreen.push_back(static_cast<double>(offscreen.lastBarPaints()));
                dirtyOffscreen.push_back(dirty.stop());
                fileOffscreen.push_back(dirty.filePeak());
                check(windowOutput, sample, "the window");
            },
            [&] { plainSevenZip.push_back(sevenZip(sample, sevenZipOut, false)); },
            [&] { floor.push_back(lzOnly(sample, output)); },
        };
        if (!baseline.empty()) {
            kinds.push_back([&] {
                fs::remove(windowOutput, error);
                ::sync();
                before.add(runInFreshWindow(baseline, display, Job::Expand, sample.packed.string(),
                                            windowOutput.string()));
                check(windowOutput, sample, "the baseline's window");
            });
        }
        // A first run of each warms the page cache.
        for (const auto& kind : kinds) {
            kind();
        }
        report = SizeReport{report.label, {}, {}, {}};
        before = {};
        for (auto* v :
             {&floor, &plainSevenZip, &dirtyXcb, &dirtyOffscreen, &fileXcb, &fileOffscreen, &barOffscreen}) {
            v->clear();
        }
        for (int r = 0; r < rounds; ++r) {
            for (std::size_t k = 0; k < kinds.size(); ++k) {
                kinds[(static_cast<std::size_t>(r) + k) % kinds.size()]();
            }
            if (verbose) {
                std::printf("  %s round %d: xcb %.4f s, 7zz+sync %.4f s, offscreen %.4f s, lz %.4f s\n",
                            report.label.c_str(), r + 1, report.xcb.runs.back().account.wall,
                            report.peer.back(), report.offscreen.runs.back().account.wall, floor.back());
            }
        }
        printRatios(report, "7zz+sync");
        std::printf("  %-28s %s; window (xcb) / 7zz %.2f\n",
                    "7zz (not synced):", medianAndSpread(plainSevenZip).c_str(),
                    median(report.xcb.walls()) / median(plainSevenZip));
        std::printf("  %-28s %s\n", "lz (no window, no sync):", medianAndSpread(floor).c_str());
        if (!baseline.empty()) {
            std::printf("  %-28s %s; this build's xcb / the baseline's %.2f\n", "window, xcb, baseline:",
                        medianAndSpread(before.walls()).c_str(), median(report.xcb.walls()) / median(before.walls()));
        }
        const auto tails = [](const WindowSeries& series) {
            return median(series.values([](const WindowRun& r) { return r.account.finalSync; })) * 1e3;
        };
        std::printf(
            "  peak Dirty+Writeback: xcb %.0f MiB, offscreen %.0f MiB; the output's own: xcb %.0f MiB, "
            "offscreen %.0f MiB\n",
            median(dirtyXcb), median(dirtyOffscreen), median(fileXcb), median(fileOffscreen));
        const auto folderSyncs = [](const WindowSeries& series) {
            return median(series.values([](const WindowRun& r) { return r.account.folderSync; })) * 1e3;
        };
        std::printf("  last byte to \"Fine\" (the final sync): xcb %.1f ms, offscreen %.1f ms; of which the "
                    "folder's sync after the name: xcb %.2f ms, offscreen %.2f ms\n",
                    tails(report.xcb), tails(report.offscreen), folderSyncs(report.xcb),
                    folderSyncs(report.offscreen));
        // The bar is drawn after every block; its pictures go to the screen
        // at most once a refresh period.
        std::printf(
            "  the bar: %.0f pictures drawn, %.0f put on the screen on xcb, %.0f offscreen\n",
            median(report.xcb.values(
                [](const WindowRun& r) { return static_cast<double>(r.account.callsOf(Part::Draw)); })),
            median(report.xcb.values([](const WindowRun& r) { return static_cast<double>(r.barPaints); })),
            median(barOffscreen));
        if (mib == 1) {
            std::vector<double> slow;
            for (int i = 0; i < 3; ++i) {
                slow.push_back(msexpand(sample, output));
            }
            std::printf("  %-28s %s; window (xcb) / msexpand %.3f\n",
                        "msexpand:", medianAndSpread(slow).c_str(),
                        median(report.xcb.walls()) / median(slow));
        }
        std::fflush(stdout);
        fs::remove(output, error);
        fs::remove(windowOutput, error);
        fs::remove_all(sevenZipOut, error);
        reports.push_back(report);
    }

    std::printf("\n");
    printWhereTimeGoes(reports, {
                                    {"decoding", [](const JobAccount& a) { return a.of(Part::Decode); }},
                                    {"writes", [](const JobAccount& a) { return a.of(Part::Write); }},
                                    {"drawing", [](const JobAccount& a) { return a.of(Part::Draw); }},
                                    {"pump", [](const JobAccount& a) { return a.of(Part::Pump); }},
                                    {"X wait", [](const JobAccount& a) { return a.of(Part::XWait); }},
                                    {"rest", [](const JobAccount& a) { return a.rest(); }},
                                });
    std::printf("\n");
    printMemory(reports);
    return 0;
}
