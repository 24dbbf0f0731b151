// bench_lz: expansion speed of our SZDD reader against its peers on the same
// files in the same run. A 64 MiB file of mixed data (text-like, runs, some
// random) is compressed with Debian's mscompress, then expanded by
//   - our reader, through LZOpenFileA/LZRead in 8048-byte reads (the job's size),
//   - libmspack's SZDD expander (writing to /dev/null),
//   - 7-Zip (7zz e -so, to /dev/null),
//   - msexpand, on a 2 MiB sample only, as it is very slow.
// Every expander's output is checked against the original once, outside the
// timing. Speeds are MB/s (10^6 bytes) of expanded output.
//
// The compressed files are kept in the data folder (default: bench/lz-data in
// the build folder; --lz-data=DIR) because mscompress takes about a minute for
// 64 MiB; they are made again when the sample data changes.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/lz_mspack_driver.h"
#include "platform/lz/lz.h"
#include "tools/szdd_sample.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t LargeSize = 64u << 20;
constexpr std::size_t SmallSize = 2u << 20;
constexpr std::int32_t JobBuffer = 8048;

struct Sample {
    std::string label;
    fs::path original;
    fs::path compressed;
    Bytes bytes;
};

std::string quoted(const fs::path& path) {
    std::string out = "'";
    out.append(path.string()).append("'");
    return out;
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// Writes the sample and compresses it with mscompress, unless the folder
// already holds both for exactly these bytes.
bool prepare(Sample& sample, std::size_t size, std::uint32_t seed) {
    sample.bytes = szdd_encoder::mixedSample(size, seed);
    if (fs::exists(sample.compressed) && readFile(sample.original) == sample.bytes) {
        return true;
    }
    fs::remove(sample.compressed);
    if (!writeFile(sample.original, sample.bytes)) {
        return false;
    }
    std::cerr << "bench_lz: compressing " << sample.original << " with mscompress (about 1 MB/s)...\n";
    return run("mscompress " + quoted(sample.original) + " >/dev/null") && fs::exists(sample.compressed);
}

// Expands through the LZ calls; gives the byte count, or -1 on any error.
// With `check`, compares against `expected` as it goes.
std::int64_t expandOurs(const fs::path& file, const Bytes* check) {
    static std::vector<char> buffer(JobBuffer);
    const std::int32_t handle = lz::LZOpenFileA(file.c_str(), nullptr, lz::OF_READ);
    if (handle < 0) {
        return -1;
    }
    std::int64_t total = 0;
    for (;;) {
        const std::int32_t got = lz::LZRead(handle, buffer.data(), JobBuffer);
        if (got < 0) {
            total = -1;
            break;
        }
        if (got == 0) {
            break;
        }
        if (check && (std::size_t(total) + std::size_t(got) > check->size() ||
                      std::memcmp(buffer.data(), check->data() + total, std::size_t(got)) != 0)) {
            total = -1;
            break;
        }
        total += got;
    }
    lz::LZClose(handle);
    return total;
}

std::string sevenZip(const fs::path& file, const fs::path& output) {
    return "7zz e -so " + quoted(file) + " >" + quoted(output) + " 2>/dev/null";
}

std::string msexpand(const fs::path& file, const fs::path& output) {
    return "msexpand <" + quoted(file) + " >" + quoted(output) + " 2>/dev/null";
}

// Each peer's output for `sample` must be the original before it is timed.
bool verify(const Sample& sample, const fs::path& scratch, bool withMsexpand) {
    bool ok = true;
    auto report = [&](const char* who, bool good) {
        if (!good) {
            std::cerr << "bench_lz: " << who << " did not give back " << sample.original << "\n";
            ok = false;
        }
    };
    report("our reader", expandOurs(sample.compressed, &sample.bytes) == std::int64_t(sample.bytes.size()));
    report("libmspack", lz_bench::mspackExpand(sample.compressed.c_str(), scratch.c_str()) &&
                            readFile(scratch) == sample.bytes);
    report("7zz", run(sevenZip(sample.compressed, scratch)) && readFile(scratch) == sample.bytes);
    if (withMsexpand) {
        report("msexpand", run(msexpand(sample.compressed, scratch)) && readFile(scratch) == sample.bytes);
    }
    fs::remove(scratch);
    return ok;
}

void timeRuns(benchmark::State& state, const Sample& sample, const std::function<bool()>& expand) {
    for (auto _ : state) {
        if (!expand()) {
            state.SkipWithError("expansion failed");
            return;
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(sample.bytes.size()));
    state.SetLabel(sample.label);
}

// Keeps each benchmark's MB/s for the summary after the console lines.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto rate = run.counters.find("bytes_per_second");
            if (!run.error_occurred && rate != run.counters.end()) {
                megabytesPerSecond[run.run_name.function_name] = rate->second.value / 1e6;
            }
        }
    }
    std::map<std::string, double> megabytesPerSecond;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    fs::path dataDir = FARVELO_LZ_BENCH_DATA;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--lz-data=", 0) == 0) {
            dataDir = arg.substr(10);
        } else {
            std::cerr << "bench_lz: unknown argument " << arg
                      << " (besides the --benchmark_* ones: --lz-data=DIR)\n";
            return 2;
        }
    }
    for (const char* tool : {"mscompress", "msexpand", "7zz"}) {
        if (!run(std::string("command -v ") + tool + " >/dev/null")) {
            std::cerr << "bench_lz: " << tool << " not found (Debian packages mscompress, 7zip)\n";
            return 1;
        }
    }
    fs::create_directories(dataDir);
    Sample large{"64 MiB", dataDir / "mixed-64mib.bin", dataDir / "mixed-64mib.bin_", {}};
    Sample small{"2 MiB", dataDir / "mixed-2mib.bin", dataDir / "mixed-2mib.bin_", {}};
    if (!prepare(large, LargeSize, 64) || !prepare(small, SmallSize, 2)) {
        std::cerr << "bench_lz: could not make the compressed samples in " << dataDir << "\n";
        return 1;
    }
    const fs::path scratch = dataDir / "expanded.tmp";
    if (!verify(large, scratch, false) || !verify(small, scratch, true)) {
        return 1;
    }
    std::cout << "compressed: " << fs::file_size(large.compressed) << " bytes for " << large.bytes.size()
              << ", " << fs::file_size(small.compressed) << " for " << small.bytes.size() << "\n";

    const fs::path null = "/dev/null";
    auto add = [](const char* name, const Sample& sample, std::function<bool()> expand) {
        return benchmark::RegisterBenchmark(
                   name, [&sample, expand](benchmark::State& state) { timeRuns(state, sample, expand); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    };
    add("ours", large, [&] {
        return expandOurs(large.compressed, nullptr) == std::int64_t(large.bytes.size());
    })->MinTime(3.0);
    add("ours_2mib", small, [&] {
        return expandOurs(small.compressed, nullptr) == std::int64_t(small.bytes.size());
    })->MinTime(1.0);
    add("libmspack", large, [&] {
        return lz_bench::mspackExpand(large.compressed.c_str(), null.c_str());
    })->Iterations(3);
    add("7zz", large, [&] { return run(sevenZip(large.compressed, null)); })->Iterations(5);
    add("msexpand_2mib", small, [&] { return run(msexpand(small.compressed, null)); })->Iterations(2);

    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    auto& rate = collector.megabytesPerSecond;
    if (!rate.count("ours")) {
        return 1;
    }
    struct Row {
        const char* name;
        const char* against;  // our run on the same file
    };
    const Row rows[] = {{"ours", nullptr},
                        {"libmspack", "ours"},
                        {"7zz", "ours"},
                        {"ours_2mib", nullptr},
                        {"msexpand_2mib", "ours_2mib"}};
    std::printf("\nMB/s of expanded output (10^6 bytes/s)\n");
    for (const Row& row : rows) {
        if (!rate.count(row.name)) {
            continue;
        }
        std::printf("  %-14s %9.1f MB/s", row.name, rate[row.name]);
        if (row.against && rate.count(row.against)) {
            std::printf("   ours is %.1fx faster", rate[row.against] / rate[row.name]);
        }
        std::printf("\n");
    }
    double fastestPeer = 0;
    for (const char* name : {"libmspack", "7zz", "msexpand_2mib"}) {
        fastestPeer = std::max(fastestPeer, rate.count(name) ? rate[name] : 0.0);
    }
    std::printf("target: >= 300 MB/s and >= 2x the fastest peer (%.1f MB/s): %s\n", fastestPeer,
                rate["ours"] >= 300 && rate["ours"] >= 2 * fastestPeer ? "met" : "NOT met");
    return 0;
}
