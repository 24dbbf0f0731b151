// Wall time of the expansion from the terminal (`farvelo -x`) against 7-Zip
// and msexpand, each as a whole process, in these rows:
//
//   64 MiB, 256 MiB  the sample (szdd_encoder::mixedSample) compressed by
//            mscompress: `farvelo -x`, `7zz e`, `7zz e` followed by `sync -d`
//            on its output (as durable as ours, which lands a file only once
//            its data is on the disk), and for 64 MiB `msexpand` (very slow:
//            --msexpand-rounds, 1 by default) and the test of the same file,
//            `farvelo -t` against `7zz t`, which write nothing;
//   50 files files of installer sizes, 1 KiB to 300 KiB, made by mscompress:
//            one `farvelo -x` for all of them against one `7zz e` per file
//            (and the same followed by one `sync -d` of all 50 outputs);
//   1000 files  twenty sets of such files: one `farvelo -x` against one
//            `7zz e` for all of them, and that followed by `sync -f` (one
//            pass of the file system);
//   tree     the same 1000 files in a tree, 10 folders of 100 (only the
//            compressed files there): one `farvelo -x -r -d OUT TREE`, which
//            gives OUT the tree's folders, against one `7zz e -r` (7-Zip
//            puts every file straight into OUT: an SZDD file holds no path,
//            so `e` and `x` alike lose the folders), that followed by
//            `sync -f`, and one `7zz e` per folder into the same tree as
//            ours, followed by `sync -f` (this build's program alone: an
//            earlier one may have no -r);
//   4 GiB    a KWAJ file of 4 GiB stored as it is (method 0, no stated
//            length), so that the disk sets the pace: `farvelo -x` alone, its
//            wall time and the machine's peak of Dirty + Writeback;
//   calls    one small file (1 kB to 20 kB, made by mscompress) per call, as
//            a script that runs the program once per file does: `farvelo -c`
//            against `7zz e -so`, both to /dev/null, 200 calls each
//            (--calls), alternating call by call, each file in turn, with
//            no idle time between calls (each run is a few milliseconds and
//            frees next to nothing); and the peak resident memory (VmHWM,
//            read when the process stops at its exit) of each on the largest
//            of those files and of `farvelo -c` on the 64 MiB sample.
//
// With --baseline PROGRAM, an earlier build's program runs as a kind of its
// own in every row, beside this build's, so that both meet the same noise.
// The kinds alternate within each round, the order turning every round,
// after one untimed run of each. Before every timed run the output folder is
// removed, the disk synced, and the machine left idle for the same time (its
// host takes freed memory back after about 2 s). Every output is compared
// with the original. Prints medians and spreads, the ratios, and each kind's
// peak of Dirty + Writeback (/proc/meminfo, the whole machine's).
//
// Usage: terminal_bench [--rounds N] [--msexpand-rounds N] [--idle SECONDS] [--calls N]
//                       [--rows 64,256,50,1000,tree,4096,calls] [--baseline PROGRAM] [work-folder]
//        (default: 7 rounds, 1 msexpand run, 2.5 s, 200 calls, every row, terminal-bench-data
//        beside the program)
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/processes.h"
#include "tools/kwaj_encoder.h"
#include "tools/szdd_sample.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "terminal_bench: %s\n", what.c_str());
    std::exit(1);
}

// Starts a program in `folder`, its output to /dev/null unless `out` is
// given; `traced`, it stops at its exec for this process to trace it.
pid_t start(const std::vector<std::string>& argv, const fs::path& folder, const std::string& in,
            const std::string& out, bool traced = false) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int i = ::open(in.empty() ? "/dev/null" : in.c_str(), O_RDONLY);
        const int o = ::open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open("/dev/null", O_WRONLY);
        if (i < 0 || o < 0 || e < 0 || (!folder.empty() && ::chdir(folder.c_str()) != 0) ||
            (traced && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)) {
            ::_exit(127);
        }
        ::dup2(i, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

// Runs a program to its end in `folder`, its output to /dev/null unless
// `out` is given; its exit status.
int run(const std::vector<std::string>& argv, const fs::path& folder = {}, const std::string& in = {},
        const std::string& out = {}) {
    int status = 0;
    ::waitpid(start(argv, folder, in, out), &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const fs::path& path, const std::vector<std::uint8_t>& data) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string figure(const std::vector<double>& values) {
    char text[96];
    std::snprintf(text, sizeof text, "%.4f s (%.4f-%.4f)", median(values),
                  *std::min_element(values.begin(), values.end()),
                  *std::max_element(values.begin(), values.end()));
    return text;
}

// A plain file and its compressed form; mscompress runs only when the kept
// plain file differs from the sample.
struct Sample {
    fs::path plain;
    fs::path packed;
    std::string bytes;
};

Sample prepare(const fs::path& folder, const std::string& name, std::size_t size, std::uint32_t seed) {
    fs::create_directories(folder);
    Sample sample{folder / name, folder / (name + "_"), {}};
    const std::vector<std::uint8_t> data = szdd_encoder::mixedSample(size, seed);
    sample.bytes.assign(data.begin(), data.end());
    if (fs::exists(sample.packed) && readAll(sample.plain) == sample.bytes) {
        return sample;
    }
    if (size > (std::size_t{16} << 20)) {
        std::fprintf(stderr, "compressing %zu bytes with mscompress (kept for later runs)...\n", size);
    }
    writeAll(sample.plain, data);
    fs::remove(sample.packed);
    if (run({"mscompress", name}, folder) != 0 || !fs::exists(sample.packed)) {
        die("mscompress failed on " + sample.plain.string());
    }
    return sample;
}

class Bench {
public:
    Bench(double idle) : idle_(idle) {}

    // Empties `out`, syncs, waits the idle time, then times `job`; the
    // machine's peak of Dirty + Writeback meanwhile goes to `peak`.
    double timed(const fs::path& out, const std::function<void()>& job, std::vector<double>& peak) const {
        std::error_code error;
        fs::remove_all(out, error);
        fs::create_directories(out);
        ::sync();
        std::this_thread::sleep_for(std::chrono::duration<double>(idle_));
        bench::DirtyWatch dirty;
        const Clock::time_point start = Clock::now();
        job();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        peak.push_back(dirty.stop());
        return seconds;
    }

private:
    double idle_;
};

void expect(int status, const std::string& who) {
    if (status != 0) {
        die(who + " failed with status " + std::to_string(status));
    }
}

void check(const fs::path& output, const Sample& sample, const std::string& who) {
    if (readAll(output) != sample.bytes) {
        die(who + " gave output that differs from the original: " + output.string());
    }
}

struct Series {
    Series(std::string name, std::function<void(Series&)> run) : name(std::move(name)), run(std::move(run)) {}
    std::string name;
    std::function<void(Series&)> run;
    std::vector<double> times;
    std::vector<double> peaks;  // MiB
};

// A kind whose run times `job` into its series (after the bench's emptying
// and idle time) and then checks what the job left with `verify` (nothing
// to check: an empty one). The bench and the output folder outlive the kind.
Series timedKind(const Bench& bench, const fs::path& out, std::string name, std::function<void()> job,
                 std::function<void()> verify) {
    return Series(std::move(name), [&bench, &out, job = std::move(job), verify = std::move(verify)](Series& series) {
        series.times.push_back(bench.timed(out, job, series.peaks));
        verify();
    });
}

void alternate(std::vector<Series>& kinds, int rounds) {
    for (Series& kind : kinds) {
        kind.run(kind);  // untimed: warms the page cache and the programs
        kind.times.clear();
        kind.peaks.clear();
    }
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            Series& kind = kinds[(std::size_t(r) + k) % kinds.size()];
            kind.run(kind);
        }
    }
}

void print(const std::vector<Series>& kinds) {
    for (const Series& kind : kinds) {
        std::printf("  %-28s %s   peak Dirty+Writeback %.0f MiB (max %.0f)\n", kind.name.c_str(),
                    figure(kind.times).c_str(), median(kind.peaks),
                    *std::max_element(kind.peaks.begin(), kind.peaks.end()));
    }
}

double ratio(const std::vector<Series>& kinds, std::size_t a, std::size_t b) {
    return median(kinds[a].times) / median(kinds[b].times);
}

// The programs under test: this build's, and the baseline's when given.
struct Program {
    std::string name;
    std::string path;
};

// Each program's time against 7-Zip's (the kind at `sevenZip`) and against
// 7-Zip's followed by a sync (the kind after it), named `peer` and
// `synced`; then this build's against the baseline's, when one runs.
void printRatios(const std::vector<Series>& kinds, const std::vector<Program>& programs, std::size_t sevenZip,
                 const char* peer, const char* synced) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
        std::printf("  %s / %s: %.2f   / (%s): %.2f\n", programs[p].name.c_str(), peer, ratio(kinds, p, sevenZip),
                    synced, ratio(kinds, p, sevenZip + 1));
    }
    if (programs.size() > 1) {
        std::printf("  farvelo -x / baseline -x: %.2f\n", ratio(kinds, 0, 1));
    }
}

// The bytes of the 4 GiB row's data: a MiB of random bytes, each copy marked
// with its number.
class HugeData {
public:
    static constexpr std::uint64_t Size = std::uint64_t{4} << 30;
    HugeData() : chunk_(std::size_t{1} << 20, '\0') {
        std::uint64_t state = 88172645463325252ull;
        for (char& c : chunk_) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            c = char(state);
        }
    }
    // The MiB at `index`.
    const std::string& mebibyte(std::uint64_t index) {
        std::memcpy(chunk_.data(), &index, sizeof index);
        return chunk_;
    }

private:
    std::string chunk_;
};

// The 4 GiB KWAJ file, stored, with no stated length; made once.
fs::path prepareHuge(const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path packed = folder / "huge.bi_";
    kwaj_encoder::HeaderOptions options;
    options.includeLength = false;
    const kwaj_encoder::Bytes header = kwaj_encoder::header(kwaj_encoder::Method::Stored, 0, options);
    if (fs::exists(packed) && fs::file_size(packed) == header.size() + HugeData::Size) {
        return packed;
    }
    std::fprintf(stderr, "writing the 4 GiB stored file (kept for later runs)...\n");
    std::ofstream out(packed, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    HugeData data;
    for (std::uint64_t i = 0; i < HugeData::Size >> 20; ++i) {
        const std::string& bytes = data.mebibyte(i);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    if (!out) {
        die("cannot write " + packed.string());
    }
    return packed;
}

void checkHuge(const fs::path& output, const std::string& who) {
    if (!fs::exists(output) || fs::file_size(output) != HugeData::Size) {
        die(who + " gave no whole 4 GiB output at " + output.string());
    }
    std::ifstream in(output, std::ios::binary);
    HugeData data;
    std::string got(1 << 20, '\0');
    for (std::uint64_t i = 0; i < HugeData::Size >> 20; ++i) {
        in.read(got.data(), std::streamsize(got.size()));
        if (!in || got != data.mebibyte(i)) {
            die(who + " gave output that differs from the original at MiB " + std::to_string(i));
        }
    }
}

// The peak resident memory (VmHWM, in KiB) of a program run to its end with
// standard input from /dev/null and its output to /dev/null: the process is
// traced and stops at its exit, before its memory is released, where its
// status is read. Counts only the program's own memory after its exec (a
// forked child's usage would carry the benchmark's pages).
long peakResidentKiB(const std::vector<std::string>& argv) {
    const pid_t pid = start(argv, {}, {}, {}, true);
    int status = 0;
    // Stopped at its exec.
    if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
        die("could not trace " + argv[0]);
    }
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
             reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
    ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    long peak = -1;
    while (::waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
        int deliver = 0;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            std::ifstream facts("/proc/" + std::to_string(pid) + "/status");
            for (std::string line; std::getline(facts, line);) {
                if (line.rfind("VmHWM:", 0) == 0) {
                    peak = std::stol(line.substr(6));
                }
            }
        } else if (WSTOPSIG(status) != SIGTRAP) {
            deliver = WSTOPSIG(status);
        }
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(long(deliver)));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || peak < 0) {
        die(argv[0] + " failed while its memory was measured");
    }
    return peak;
}

// One small file per call, `farvelo -c` against `7zz e -so`, alternating call
// by call; then the peak memory of each.
void smallFilesPerCall(const fs::path& work, const std::string& farvelo, int calls) {
    const fs::path folder = work / "calls";
    std::vector<Sample> files;
    for (int i = 0; i < 20; ++i) {
        const double size = 1000.0 * std::pow(20.0, double(i) / 19.0);
        files.push_back(prepare(folder, "CALL" + std::to_string(i) + ".TXT", std::size_t(size), 300 + i));
    }
    const fs::path shown = work / "call.out";
    for (const Sample& s : files) {
        expect(run({farvelo, "-c", s.packed.string()}, {}, {}, shown.string()), "farvelo -c");
        check(shown, s, "farvelo -c");
        expect(run({"7zz", "e", "-so", s.packed.string()}, {}, {}, shown.string()), "7zz e -so");
        check(shown, s, "7zz e -so");
    }
    fs::remove(shown);
    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<double> ratios;
    const auto timedCall = [](const std::vector<std::string>& argv, const char* who) {
        const Clock::time_point start = Clock::now();
        expect(run(argv), who);
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    for (int i = 0; i < calls; ++i) {
        const std::string file = files[std::size_t(i) % files.size()].packed.string();
        double a = 0;
        double b = 0;
        if (i % 2 == 0) {
            a = timedCall({farvelo, "-c", file}, "farvelo -c");
            b = timedCall({"7zz", "e", "-so", file}, "7zz e -so");
        } else {
            b = timedCall({"7zz", "e", "-so", file}, "7zz e -so");
            a = timedCall({farvelo, "-c", file}, "farvelo -c");
        }
        ours.push_back(a);
        theirs.push_back(b);
        ratios.push_back(a / b);
    }
    const auto ms = [](const std::vector<double>& values) {
        char text[96];
        std::snprintf(text, sizeof text, "%.2f ms (%.2f-%.2f)", median(values) * 1e3,
                      *std::min_element(values.begin(), values.end()) * 1e3,
                      *std::max_element(values.begin(), values.end()) * 1e3);
        return std::string(text);
    };
    std::printf("one small file per call, 1 kB to 20 kB (%zu files in turn), %d calls each, alternating\n",
                files.size(), calls);
    std::printf("  %-26s %s\n", "farvelo -c > /dev/null", ms(ours).c_str());
    std::printf("  %-26s %s\n", "7zz e -so > /dev/null", ms(theirs).c_str());
    std::printf("  farvelo / 7zz e -so: %.2f (medians)   median of the call-by-call ratios: %.2f\n",
                median(ours) / median(theirs), median(ratios));
    const std::string largest = files.back().packed.string();
    std::printf("peak resident memory (VmHWM at the exit)\n");
    std::printf("  %-26s %.1f MiB\n", "farvelo -c, 20 kB",
                double(peakResidentKiB({farvelo, "-c", largest})) / 1024);
    std::printf("  %-26s %.1f MiB\n", "7zz e -so, 20 kB",
                double(peakResidentKiB({"7zz", "e", "-so", largest})) / 1024);
    const fs::path big = work / "big64" / "sample.txt_";
    if (fs::exists(big)) {
        std::printf("  %-26s %.1f MiB\n", "farvelo -c, 64 MiB",
                    double(peakResidentKiB({farvelo, "-c", big.string()})) / 1024);
        std::printf("  %-26s %.1f MiB\n", "7zz e -so, 64 MiB",
                    double(peakResidentKiB({"7zz", "e", "-so", big.string()})) / 1024);
    }
    std::printf("\n");
    std::fflush(stdout);
}

// The 1000 files of installer sizes in a tree of 10 folders of 100, each
// file's name its own in the whole tree: `farvelo -x -r` into OUT against
// 7-Zip, which has no way to keep the folders of many SZDD files in one
// call.
void tree(const fs::path& work, const Bench& bench, const std::vector<Program>& programs, int rounds) {
    constexpr std::size_t Folders = 10;
    constexpr std::size_t PerFolder = 100;
    // Each file made beside its original in `made`, and linked into the
    // tree alone, so that the tree holds nothing but compressed files.
    const fs::path made = work / "tree-made";
    const fs::path root = work / "tree";
    const fs::path out = work / "out";
    std::vector<Sample> files;
    std::vector<fs::path> relative;  // each file's place under OUT, as ours gives it
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < Folders * PerFolder; ++i) {
        const std::string folder = "D" + std::to_string(i / PerFolder);
        const double size = 1024.0 * std::pow(300.0, double(i % 50) / 49.0);
        const std::string name = "FILE" + std::to_string(i) + ".DLL";
        files.push_back(prepare(made / folder, name, std::size_t(size), std::uint32_t(100 + i)));
        total += files.back().bytes.size();
        const fs::path linked = root / folder / (name + "_");
        fs::create_directories(linked.parent_path());
        std::error_code error;
        if (!fs::equivalent(linked, files.back().packed, error)) {
            fs::remove(linked);
            fs::create_hard_link(files.back().packed, linked, error);
            if (error) {
                fs::copy_file(files.back().packed, linked);
            }
        }
        relative.push_back(fs::path(folder) / name);
    }
    const auto checkAll = [&](const std::string& who, bool flat) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            check(out / (flat ? relative[i].filename() : relative[i]), files[i], who);
        }
    };
    std::vector<Series> kinds;
    const Program& ours = programs.front();
    kinds.push_back(timedKind(
        bench, out, ours.name + " -r",
        [&] { expect(run({ours.path, "-x", "-r", "-q", "-d", out.string(), root.string()}), ours.name + " -r"); },
        [&] { checkAll(ours.name, false); }));
    for (const bool sync : {false, true}) {
        kinds.push_back(timedKind(
            bench, out, sync ? "7zz e -r + sync -f" : "7zz e -r",
            [&, sync] {
                expect(run({"7zz", "e", "-y", "-bso0", "-bsp0", "-o" + out.string(), "-an",
                            "-air!" + (root / "*_").string()}),
                       "7zz");
                if (sync) {
                    expect(run({"sync", "-f", out.string()}), "sync");
                }
            },
            [&] { checkAll("7zz e -r", true); }));
    }
    kinds.push_back(timedKind(
        bench, out, "7zz e per folder + sync -f",
        [&] {
            for (std::size_t k = 0; k < Folders; ++k) {
                const std::string folder = "D" + std::to_string(k);
                expect(run({"7zz", "e", "-y", "-bso0", "-bsp0", "-o" + (out / folder).string(), "-an",
                            "-ai!" + (root / folder / "*_").string()}),
                       "7zz");
            }
            expect(run({"sync", "-f", out.string()}), "sync");
        },
        [&] { checkAll("7zz e per folder", false); }));
    alternate(kinds, rounds);
    std::printf("1000 files in %zu folders of %zu, 1 KiB to 300 KiB (%.1f MB in all)\n", Folders, PerFolder,
                double(total) / 1e6);
    print(kinds);
    std::printf(
        "  %s -r / 7zz e -r: %.2f   / (7zz e -r + sync -f): %.2f   / (7zz e per folder + sync -f): %.2f\n",
        ours.name.c_str(), ratio(kinds, 0, 1), ratio(kinds, 0, 2), ratio(kinds, 0, 3));
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    int msexpandRounds = 1;
    double idle = 2.5;
    int calls = 200;
    std::string folder;
    std::string baseline;
    std::set<std::string> wanted{"64", "256", "50", "1000", "tree", "4096", "calls"};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::stoi(argv[++i]);
        } else if (arg == "--msexpand-rounds" && i + 1 < argc) {
            msexpandRounds = std::stoi(argv[++i]);
        } else if (arg == "--idle" && i + 1 < argc) {
            idle = std::stod(argv[++i]);
        } else if (arg == "--calls" && i + 1 < argc) {
            calls = std::stoi(argv[++i]);
        } else if (arg == "--baseline" && i + 1 < argc) {
            baseline = argv[++i];
        } else if (arg == "--rows" && i + 1 < argc) {
            wanted.clear();
            std::stringstream rows(argv[++i]);
            for (std::string row; std::getline(rows, row, ',');) {
                wanted.insert(row);
            }
        } else if (folder.empty() && arg.rfind("--", 0) != 0) {
            folder = arg;
        } else {
            die("usage: terminal_bench [--rounds N] [--msexpand-rounds N] [--idle SECONDS] [--calls N] "
                "[--rows 64,256,50,1000,tree,4096,calls] [--baseline PROGRAM] [work-folder]");
        }
    }
    const fs::path self = fs::canonical("/proc/self/exe").parent_path();
    const fs::path work = folder.empty() ? self / "terminal-bench-data" : fs::path(folder);
    const std::string farvelo = (self / ".." / "farvelo").lexically_normal().string();
    if (!fs::exists(farvelo)) {
        die("no program at " + farvelo);
    }
    std::vector<Program> programs{{"farvelo -x", farvelo}};
    if (!baseline.empty()) {
        if (!fs::exists(baseline)) {
            die("no baseline program at " + baseline);
        }
        programs.push_back({"baseline -x", baseline});
    }
    const Bench bench(idle);
    const fs::path out = work / "out";

    std::printf(
        "the expansion from the terminal against 7-Zip and msexpand, whole processes;\n"
        "%d rounds, alternating, %.1f s idle before each run; medians (min-max)%s\n\n",
        rounds, idle, baseline.empty() ? "" : ("; baseline " + baseline).c_str());

    // 64 and 256 MiB.
    for (const std::size_t mib : {std::size_t{64}, std::size_t{256}}) {
        if (!wanted.count(std::to_string(mib))) {
            continue;
        }
        const Sample big =
            prepare(work / ("big" + std::to_string(mib)), "sample.txt", mib << 20, mib == 64 ? 1 : 2);
        std::vector<Series> kinds;
        for (const Program& program : programs) {
            kinds.push_back(timedKind(
                bench, out, program.name,
                [&, program] {
                    expect(run({program.path, "-x", "-q", "-d", out.string(), big.packed.string()}), program.name);
                },
                [&, program] { check(out / "sample.txt", big, program.name); }));
        }
        const std::size_t sevenZip = kinds.size();
        for (const bool sync : {false, true}) {
            kinds.push_back(timedKind(
                bench, out, sync ? "7zz e + sync -d" : "7zz e",
                [&, sync] {
                    expect(run({"7zz", "e", "-y", "-bso0", "-bsp0", "-o" + out.string(), big.packed.string()}),
                           "7zz");
                    if (sync) {
                        expect(run({"sync", "-d", (out / "sample.txt").string()}), "sync");
                    }
                },
                [&] { check(out / "sample.txt", big, "7zz"); }));
        }
        alternate(kinds, rounds);
        std::printf("%zu MiB (%.1f MB compressed by mscompress)\n", mib, double(fs::file_size(big.packed)) / 1e6);
        print(kinds);
        if (mib == 64 && msexpandRounds > 0) {
            std::vector<double> slow;
            std::vector<double> peaks;
            for (int i = 0; i < msexpandRounds; ++i) {
                slow.push_back(bench.timed(
                    out,
                    [&] {
                        expect(run({"msexpand"}, {}, big.packed.string(), (out / "sample.txt").string()),
                               "msexpand");
                    },
                    peaks));
                check(out / "sample.txt", big, "msexpand");
            }
            std::printf("  %-28s %s\n", "msexpand < in > out", figure(slow).c_str());
        }
        printRatios(kinds, programs, sevenZip, "7zz e", "7zz e + sync -d");
        std::printf("\n");
        std::fflush(stdout);
        if (mib != 64) {
            continue;
        }
        // The same file tested: expanded to its end, nothing written.
        std::vector<Series> tests;
        tests.push_back(timedKind(
            bench, out, "farvelo -t", [&] { expect(run({farvelo, "-t", "-q", big.packed.string()}), "farvelo -t"); },
            [] {}));
        tests.push_back(timedKind(
            bench, out, "7zz t", [&] { expect(run({"7zz", "t", "-bso0", "-bsp0", big.packed.string()}), "7zz t"); },
            [] {}));
        alternate(tests, rounds);
        std::printf("64 MiB tested\n");
        print(tests);
        std::printf("  farvelo -t / 7zz t: %.2f\n\n", ratio(tests, 0, 1));
        std::fflush(stdout);
    }

    // Many files of installer sizes, 1 KiB to 300 KiB on a geometric scale:
    // 50, or twenty sets of them (different bytes in each).
    for (const std::size_t count : {std::size_t{50}, std::size_t{1000}}) {
        if (!wanted.count(std::to_string(count))) {
            continue;
        }
        const fs::path smallFolder = work / ("small" + std::to_string(count));
        std::vector<Sample> files;
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const double size = 1024.0 * std::pow(300.0, double(i % 50) / 49.0);
            files.push_back(prepare(smallFolder, "FILE" + std::to_string(i) + ".DLL", std::size_t(size),
                                    std::uint32_t(100 + i)));
            total += files.back().bytes.size();
        }
        std::vector<std::string> packed;
        for (const Sample& s : files) {
            packed.push_back(s.packed.string());
        }
        const auto checkAll = [&](const std::string& who) {
            for (const Sample& s : files) {
                check(out / s.plain.filename(), s, who);
            }
        };
        std::vector<Series> kinds;
        for (const Program& program : programs) {
            kinds.push_back(timedKind(
                bench, out, program.name + ", one call",
                [&, program] {
                    std::vector<std::string> argv{program.path, "-x", "-q", "-d", out.string()};
                    argv.insert(argv.end(), packed.begin(), packed.end());
                    expect(run(argv), program.name);
                },
                [&, program] { checkAll(program.name); }));
        }
        const std::size_t sevenZip = kinds.size();
        // 50 files: one 7zz per file, then sync -d of the outputs; 1000
        // files: one 7zz for all of them, then one pass of the file system.
        const bool each = count == 50;
        for (const bool sync : {false, true}) {
            const std::string name = std::string(each ? "7zz e, one per file" : "7zz e, one call") +
                                     (sync ? (each ? " + sync -d" : " + sync -f") : "");
            kinds.push_back(timedKind(
                bench, out, name,
                [&, sync] {
                    if (each) {
                        for (const std::string& file : packed) {
                            expect(run({"7zz", "e", "-y", "-bso0", "-bsp0", "-o" + out.string(), file}), "7zz");
                        }
                    } else {
                        expect(run({"7zz", "e", "-y", "-bso0", "-bsp0", "-o" + out.string(), "-an",
                                    "-ai!" + (smallFolder / "*_").string()}),
                               "7zz");
                    }
                    if (sync && each) {
                        std::vector<std::string> argv{"sync", "-d"};
                        for (const Sample& s : files) {
                            argv.push_back((out / s.plain.filename()).string());
                        }
                        expect(run(argv), "sync");
                    } else if (sync) {
                        expect(run({"sync", "-f", out.string()}), "sync");
                    }
                },
                [&] { checkAll("7zz"); }));
        }
        alternate(kinds, rounds);
        std::printf("%zu files, 1 KiB to 300 KiB (%.1f MB in all)\n", count, double(total) / 1e6);
        print(kinds);
        printRatios(kinds, programs, sevenZip, "7zz", "7zz + sync");
        std::printf("\n");
        std::fflush(stdout);
    }

    if (wanted.count("tree")) {
        tree(work, bench, programs, rounds);
    }

    // 4 GiB, at the disk's pace: the dirty data the expansion leaves.
    if (wanted.count("4096")) {
        const fs::path huge = prepareHuge(work / "huge");
        std::vector<Series> kinds;
        for (const Program& program : programs) {
            kinds.push_back(timedKind(
                bench, out, program.name,
                [&, program] {
                    expect(run({program.path, "-x", "-q", "-d", out.string(), "--name", "huge.bin", huge.string()}),
                           program.name);
                },
                [&, program] { checkHuge(out / "huge.bin", program.name); }));
        }
        alternate(kinds, std::max(1, rounds / 3));
        std::printf("4 GiB stored (KWAJ method 0, no stated length), %d rounds\n", std::max(1, rounds / 3));
        print(kinds);
        if (programs.size() > 1) {
            std::printf("  farvelo -x / baseline -x: %.2f\n", ratio(kinds, 0, 1));
        }
        std::printf("\n");
    }
    if (wanted.count("calls")) {
        smallFilesPerCall(work, farvelo, calls);
    }
    std::error_code error;
    fs::remove_all(out, error);
    return 0;
}
