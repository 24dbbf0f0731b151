// bench_lz: expansion speed of our SZDD and KWAJ readers against their peers
// on the same files in the same run. A 64 MiB file of mixed data (text-like,
// runs, some random) is compressed with Debian's mscompress, then expanded by
//   - our reader, through LZOpenFileA/LZRead in 8048-byte reads (the job's size),
//   - libmspack's SZDD expander (writing to /dev/null),
//   - 7-Zip (7zz e -so, to /dev/null),
//   - msexpand, on a 2 MiB sample only, as it is very slow.
// The same 64 MiB are compressed by our KWAJ encoder in methods 2 (LZSS),
// 3 (LZ + Huffman) and 4 (MS-ZIP), each file expanded by our reader and by
// libmspack's KWAJ expander; the method 4 blocks also by zlib's own inflate,
// from memory into memory, block by block with each block's history as its
// dictionary: the least any expander of those blocks has to do.
// Every expander's output is checked against the original once, outside the
// timing. Speeds are MB/s (10^6 bytes) of expanded output. With
// --benchmark_repetitions=N the summary takes each benchmark's median.
//
// The compressed files are kept in the data folder (default: bench/lz-data in
// the build folder; --lz-data=DIR) because mscompress takes about a minute for
// 64 MiB; they are made again when the sample data changes.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <zlib.h>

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
#include <set>
#include <string>
#include <vector>

#include "bench/lz_mspack_driver.h"
#include "lz/kwaj.h"
#include "lz/lz.h"
#include "tools/kwaj_encoder.h"
#include "tools/szdd_sample.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t LargeSize = 64u << 20;
constexpr std::size_t SmallSize = 2u << 20;
constexpr std::int32_t JobBuffer = 8048;
constexpr double SzddTarget = 1500;  // MB/s on the 64 MiB file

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

struct KwajSample {
    const char* method;
    kwaj_encoder::Method id;
    fs::path compressed;
};

// Compresses the sample with our KWAJ encoder, unless the folder already
// holds a file that our reader expands to exactly these bytes.
bool prepareKwaj(const Sample& sample, const KwajSample& kwaj) {
    if (fs::exists(kwaj.compressed) &&
        expandOurs(kwaj.compressed, &sample.bytes) == std::int64_t(sample.bytes.size())) {
        return true;
    }
    std::cerr << "bench_lz: compressing " << sample.original << " into KWAJ method " << kwaj.method
              << "...\n";
    kwaj_encoder::EncodeOptions options;
    options.method = kwaj.id;
    return writeFile(kwaj.compressed, kwaj_encoder::encode(sample.bytes, options));
}

// zlib's raw inflate over the MS-ZIP blocks of `file`, held in memory: each
// block copied into a small buffer first (as a reader of the file holds its
// input; inflating straight out of the large buffer is slower on this
// machine), then through a reset stream that is given the 32 KiB before it as
// its dictionary, into a buffer of a few blocks that slides as it fills, so
// that the output stays in the cache as our reader's does. With `check`,
// compares the output against it as it goes. Gives the byte count, or -1 on
// any error.
std::int64_t zlibInflate(const Bytes& file, z_stream& zlib, const Bytes* check) {
    using lz::kwaj::DeflateWindow;
    using lz::kwaj::MaxBlockOutput;
    static Bytes stage(DeflateWindow + 8 * MaxBlockOutput);
    static Bytes input(0x10000);
    lz::kwaj::Header header;
    if (lz::kwaj::parseHeader(file.data(), file.size(), header) != lz::Cause::None) {
        return -1;
    }
    std::size_t at = header.dataOffset;
    std::size_t op = DeflateWindow;
    std::int64_t total = 0;
    // The blocks end at a size of 0 or at the end of the file.
    while (at < file.size()) {
        if (file.size() - at < 2) {
            return -1;
        }
        const std::size_t size = file[at] | std::size_t(file[at + 1]) << 8;
        if (size == 0) {
            return total;
        }
        if (size < 2 || at + 2 + size > file.size()) {
            return -1;
        }
        if (stage.size() - op < MaxBlockOutput) {
            std::memmove(stage.data(), stage.data() + op - DeflateWindow, DeflateWindow);
            op = DeflateWindow;
        }
        inflateReset(&zlib);
        const std::size_t history = std::size_t(std::min<std::int64_t>(total, DeflateWindow));
        if (history > 0) {
            inflateSetDictionary(&zlib, stage.data() + op - history, uInt(history));
        }
        const std::size_t deflateSize = size - lz::kwaj::BlockSignature.size();
        std::memcpy(input.data(), file.data() + at + lz::kwaj::BlockHeaderSize, deflateSize);
        zlib.next_in = input.data();
        zlib.avail_in = uInt(deflateSize);
        zlib.next_out = stage.data() + op;
        zlib.avail_out = uInt(MaxBlockOutput);
        if (inflate(&zlib, Z_FINISH) != Z_STREAM_END) {
            return -1;
        }
        const std::size_t made = std::size_t(zlib.next_out - (stage.data() + op));
        if (check && (std::size_t(total) + made > check->size() ||
                      std::memcmp(stage.data() + op, check->data() + total, made) != 0)) {
            return -1;
        }
        op += made;
        total += std::int64_t(made);
        at += 2 + size;
    }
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

// Keeps each benchmark's MB/s for the summary after the console lines: the
// median of its repetitions where there are several, else its one run.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto rate = run.counters.find("bytes_per_second");
            if (run.error_occurred || rate == run.counters.end()) {
                continue;
            }
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") {
                    megabytesPerSecond[name] = rate->second.value / 1e6;
                    medians.insert(name);
                }
            } else if (!medians.count(name)) {
                megabytesPerSecond[name] = rate->second.value / 1e6;
            }
        }
    }
    std::map<std::string, double> megabytesPerSecond;
    std::set<std::string> medians;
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
    const KwajSample kwajSamples[] = {
        {"2", kwaj_encoder::Method::Lzss, dataDir / "mixed-64mib.kwaj2"},
        {"3", kwaj_encoder::Method::LzHuffman, dataDir / "mixed-64mib.kwaj3"},
        {"4", kwaj_encoder::Method::MsZip, dataDir / "mixed-64mib.kwaj4"},
    };
    for (const KwajSample& kwaj : kwajSamples) {
        if (!prepareKwaj(large, kwaj)) {
            std::cerr << "bench_lz: could not make " << kwaj.compressed << "\n";
            return 1;
        }
        const bool ours = expandOurs(kwaj.compressed, &large.bytes) == std::int64_t(large.bytes.size());
        const bool peer = lz_bench::mspackExpandKwaj(kwaj.compressed.c_str(), scratch.c_str()) &&
                          readFile(scratch) == large.bytes;
        fs::remove(scratch);
        if (!ours || !peer) {
            std::cerr << "bench_lz: " << (ours ? "libmspack" : "our reader") << " did not give back "
                      << kwaj.compressed << "\n";
            return 1;
        }
    }
    const Bytes msZipFile = readFile(kwajSamples[2].compressed);
    z_stream zlib{};
    inflateInit2(&zlib, -15);
    if (zlibInflate(msZipFile, zlib, &large.bytes) != std::int64_t(large.bytes.size())) {
        std::cerr << "bench_lz: zlib did not give back " << kwajSamples[2].compressed << "\n";
        return 1;
    }
    std::cout << "compressed: " << fs::file_size(large.compressed) << " bytes for " << large.bytes.size()
              << ", " << fs::file_size(small.compressed) << " for " << small.bytes.size() << "; KWAJ";
    for (const KwajSample& kwaj : kwajSamples) {
        std::cout << " method " << kwaj.method << " " << fs::file_size(kwaj.compressed);
    }
    std::cout << "\n";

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
    for (const KwajSample& kwaj : kwajSamples) {
        const std::string name = std::string("kwaj") + kwaj.method;
        add((name + "_ours").c_str(), large, [&] {
            return expandOurs(kwaj.compressed, nullptr) == std::int64_t(large.bytes.size());
        })->MinTime(3.0);
        add((name + "_libmspack").c_str(), large, [&] {
            return lz_bench::mspackExpandKwaj(kwaj.compressed.c_str(), null.c_str());
        })->Iterations(3);
    }
    add("kwaj4_zlib", large, [&] {
        return zlibInflate(msZipFile, zlib, nullptr) == std::int64_t(large.bytes.size());
    })->MinTime(3.0);

    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    auto& rate = collector.megabytesPerSecond;
    if (rate.empty()) {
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
                        {"msexpand_2mib", "ours_2mib"},
                        {"kwaj2_ours", nullptr},
                        {"kwaj2_libmspack", "kwaj2_ours"},
                        {"kwaj3_ours", nullptr},
                        {"kwaj3_libmspack", "kwaj3_ours"},
                        {"kwaj4_ours", nullptr},
                        {"kwaj4_libmspack", "kwaj4_ours"},
                        {"kwaj4_zlib", "kwaj4_ours"}};
    std::printf("\nMB/s of expanded output (10^6 bytes/s)\n");
    for (const Row& row : rows) {
        if (!rate.count(row.name)) {
            continue;
        }
        std::printf("  %-16s %9.1f MB/s", row.name, rate[row.name]);
        if (row.against && rate.count(row.against)) {
            std::printf("   ours is %.1fx faster", rate[row.against] / rate[row.name]);
        }
        std::printf("\n");
    }
    if (rate.count("ours")) {
        double fastestPeer = 0;
        for (const char* name : {"libmspack", "7zz", "msexpand_2mib"}) {
            fastestPeer = std::max(fastestPeer, rate.count(name) ? rate[name] : 0.0);
        }
        std::printf("target: >= %.0f MB/s and >= 2x the fastest peer (%.1f MB/s): %s\n", SzddTarget,
                    fastestPeer,
                    rate["ours"] >= SzddTarget && rate["ours"] >= 2 * fastestPeer ? "met" : "NOT met");
    }
    auto ratio = [&](const char* ours, const char* peer) {
        return rate.count(ours) && rate.count(peer) && rate[peer] > 0 ? rate[ours] / rate[peer] : 0.0;
    };
    for (const auto& [method, times] : {std::pair{"2", 2.0}, std::pair{"3", 10.0}}) {
        const std::string name = std::string("kwaj") + method;
        const double x = ratio((name + "_ours").c_str(), (name + "_libmspack").c_str());
        if (x > 0) {
            std::printf("target: KWAJ method %s >= %.0fx libmspack (%.2fx): %s\n", method, times, x,
                        x >= times ? "met" : "NOT met");
        }
    }
    if (const double zlibOverOurs = ratio("kwaj4_zlib", "kwaj4_ours"); zlibOverOurs > 0) {
        std::printf("target: KWAJ method 4 within 1.2x of zlib's inflate (zlib is %.2fx ours): %s\n",
                    zlibOverOurs, zlibOverOurs <= 1.2 ? "met" : "NOT met");
    }
    inflateEnd(&zlib);
    return 0;
}
