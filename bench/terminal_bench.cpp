// Wall time of the expansion from the terminal (`farvelo -x`) against 7-Zip
// and msexpand, each as a whole process, in two rows:
//
//   64 MiB   the 64 MiB sample (szdd_encoder::mixedSample, compressed by
//            mscompress): `farvelo -x`, `7zz e`, `7zz e` followed by
//            `sync -d` on its output (as durable as ours, which waits for
//            the disk before it gives the file its name), and `msexpand`
//            (very slow: --msexpand-rounds, 1 by default); and the test
//            of the same file, `farvelo -t` against `7zz t`, which write
//            nothing;
//   50 files files of installer sizes, 1 KiB to 300 KiB, made by mscompress:
//            one `farvelo -x` for all of them against one `7zz e` per file
//            (and the same followed by one `sync -d` of all 50 outputs);
//   calls    one small file (1 kB to 20 kB, made by mscompress) per call, as
//            a script that runs the program once per file does: `farvelo -c`
//            against `7zz e -so`, both to /dev/null, 200 calls each
//            (--calls), alternating call by call, each file in turn, with
//            no idle time between calls (each run is a few milliseconds and
//            frees next to nothing); and the peak resident memory (VmHWM,
//            read when the process stops at its exit) of each on the largest
//            of those files and of `farvelo -c` on the 64 MiB sample.
//
// The kinds alternate within each round, the order turning every round,
// after one untimed run of each. Before every timed run the output folder is
// removed, the disk synced, and the machine left idle for the same time (its
// host takes freed memory back after about 2 s). Every output is compared
// with the original. Prints medians and spreads, and the ratios.
//
// Usage: terminal_bench [--rounds N] [--msexpand-rounds N] [--idle SECONDS] [--calls N]
//                       [--calls-only] [work-folder]
//        (default: 7 rounds, 1 msexpand run, 2.5 s, 200 calls, terminal-bench-data beside
//        the program; --calls-only runs the calls row alone)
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
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

    // Empties `out`, syncs, waits the idle time, then times `job`.
    double timed(const fs::path& out, const std::function<void()>& job) const {
        std::error_code error;
        fs::remove_all(out, error);
        fs::create_directories(out);
        ::sync();
        std::this_thread::sleep_for(std::chrono::duration<double>(idle_));
        const Clock::time_point start = Clock::now();
        job();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

private:
    double idle_;
};

void expect(int status, const char* who) {
    if (status != 0) {
        die(std::string(who) + " failed with status " + std::to_string(status));
    }
}

void check(const fs::path& output, const Sample& sample, const char* who) {
    if (readAll(output) != sample.bytes) {
        die(std::string(who) + " gave output that differs from the original: " + output.string());
    }
}

struct Series {
    std::string name;
    std::function<void()> run;
    std::vector<double> times;
};

void alternate(std::vector<Series>& kinds, int rounds) {
    for (Series& kind : kinds) {
        kind.run();  // untimed: warms the page cache and the programs
        kind.times.clear();
    }
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            kinds[(std::size_t(r) + k) % kinds.size()].run();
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
    const fs::path big = work / "big" / "sample.txt_";
    if (fs::exists(big)) {
        std::printf("  %-26s %.1f MiB\n", "farvelo -c, 64 MiB",
                    double(peakResidentKiB({farvelo, "-c", big.string()})) / 1024);
        std::printf("  %-26s %.1f MiB\n", "7zz e -so, 64 MiB",
                    double(peakResidentKiB({"7zz", "e", "-so", big.string()})) / 1024);
    }
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    int msexpandRounds = 1;
    double idle = 2.5;
    int calls = 200;
    bool callsOnly = false;
    std::string folder;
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
        } else if (arg == "--calls-only") {
            callsOnly = true;
        } else if (folder.empty() && arg.rfind("--", 0) != 0) {
            folder = arg;
        } else {
            die("usage: terminal_bench [--rounds N] [--msexpand-rounds N] [--idle SECONDS] [--calls N] "
                "[--calls-only] [work-folder]");
        }
    }
    const fs::path self = fs::canonical("/proc/self/exe").parent_path();
    const fs::path work = folder.empty() ? self / "terminal-bench-data" : fs::path(folder);
    const std::string farvelo = (self / ".." / "farvelo").lexically_normal().string();
    if (!fs::exists(farvelo)) {
        die("no program at " + farvelo);
    }
    const Bench bench(idle);
    const fs::path out = work / "out";
    if (callsOnly) {
        smallFilesPerCall(work, farvelo, calls);
        return 0;
    }

    std::printf(
        "the expansion from the terminal against 7-Zip and msexpand, whole processes;\n"
        "%d rounds, alternating, %.1f s idle before each run; medians (min-max)\n\n",
        rounds, idle);

    // 64 MiB.
    const Sample big = prepare(work / "big", "sample.txt", std::size_t(64) << 20, 1);
    std::vector<Series> kinds = {
        {"farvelo -x", {}, {}},
        {"7zz e", {}, {}},
        {"7zz e + sync -d", {}, {}},
    };
    kinds[0].run = [&] {
        kinds[0].times.push_back(bench.timed(out, [&] {
            expect(run({farvelo, "-x", "-q", "-d", out.string(), big.packed.string()}), "farvelo");
        }));
        check(out / "sample.txt", big, "farvelo");
    };
    const auto sevenZip = [&](Series& series, bool sync) {
        series.times.push_back(bench.timed(out, [&] {
            expect(run({"7zz", "e", "-y", "-bso0", "-bsp0", "-o" + out.string(), big.packed.string()}),
                   "7zz");
            if (sync) {
                expect(run({"sync", "-d", (out / "sample.txt").string()}), "sync");
            }
        }));
        check(out / "sample.txt", big, "7zz");
    };
    kinds[1].run = [&] { sevenZip(kinds[1], false); };
    kinds[2].run = [&] { sevenZip(kinds[2], true); };
    alternate(kinds, rounds);
    std::vector<double> slow;
    for (int i = 0; i < msexpandRounds; ++i) {
        slow.push_back(bench.timed(out, [&] {
            expect(run({"msexpand"}, {}, big.packed.string(), (out / "sample.txt").string()), "msexpand");
        }));
        check(out / "sample.txt", big, "msexpand");
    }
    std::printf("64 MiB (%.1f MB compressed by mscompress)\n", double(fs::file_size(big.packed)) / 1e6);
    for (const Series& kind : kinds) {
        std::printf("  %-26s %s\n", kind.name.c_str(), figure(kind.times).c_str());
    }
    std::printf("  %-26s %s\n", "msexpand < in > out", figure(slow).c_str());
    const double ours = median(kinds[0].times);
    std::printf("  farvelo / 7zz e: %.2f   farvelo / (7zz e + sync -d): %.2f   farvelo / msexpand: %.4f\n\n",
                ours / median(kinds[1].times), ours / median(kinds[2].times), ours / median(slow));
    std::fflush(stdout);

    // The same file tested: expanded to its end, nothing written.
    std::vector<Series> tests = {
        {"farvelo -t", {}, {}},
        {"7zz t", {}, {}},
    };
    tests[0].run = [&] {
        tests[0].times.push_back(
            bench.timed(out, [&] { expect(run({farvelo, "-t", "-q", big.packed.string()}), "farvelo -t"); }));
    };
    tests[1].run = [&] {
        tests[1].times.push_back(bench.timed(out, [&] {
            expect(run({"7zz", "t", "-bso0", "-bsp0", big.packed.string()}), "7zz t");
        }));
    };
    alternate(tests, rounds);
    std::printf("64 MiB tested\n");
    for (const Series& kind : tests) {
        std::printf("  %-26s %s\n", kind.name.c_str(), figure(kind.times).c_str());
    }
    std::printf("  farvelo -t / 7zz t: %.2f\n\n", median(tests[0].times) / median(tests[1].times));
    std::fflush(stdout);

    // 50 files of installer sizes, 1 KiB to 300 KiB on a geometric scale.
    const fs::path smallFolder = work / "small";
    std::vector<Sample> files;
    std::uint64_t total = 0;
    for (int i = 0; i < 50; ++i) {
        const double size = 1024.0 * std::pow(300.0, double(i) / 49.0);
        files.push_back(
            prepare(smallFolder, "FILE" + std::to_string(i) + ".DLL", std::size_t(size), 100 + i));
        total += files.back().bytes.size();
    }
    std::vector<std::string> packed;
    for (const Sample& s : files) {
        packed.push_back(s.packed.string());
    }
    std::vector<Series> many = {
        {"farvelo -x, one call", {}, {}},
        {"7zz e, one per file", {}, {}},
        {"7zz e per file + sync -d", {}, {}},
    };
    const auto checkAll = [&](const char* who) {
        for (const Sample& s : files) {
            check(out / s.plain.filename(), s, who);
        }
    };
    many[0].run = [&] {
        many[0].times.push_back(bench.timed(out, [&] {
            std::vector<std::string> argv{farvelo, "-x", "-q", "-d", out.string()};
            argv.insert(argv.end(), packed.begin(), packed.end());
            expect(run(argv), "farvelo");
        }));
        checkAll("farvelo");
    };
    const auto sevenZipEach = [&](Series& series, bool sync) {
        series.times.push_back(bench.timed(out, [&] {
            for (const std::string& file : packed) {
                expect(run({"7zz", "e", "-y", "-bso0", "-bsp0", "-o" + out.string(), file}), "7zz");
            }
            if (sync) {
                std::vector<std::string> argv{"sync", "-d"};
                for (const Sample& s : files) {
                    argv.push_back((out / s.plain.filename()).string());
                }
                expect(run(argv), "sync");
            }
        }));
        checkAll("7zz");
    };
    many[1].run = [&] { sevenZipEach(many[1], false); };
    many[2].run = [&] { sevenZipEach(many[2], true); };
    alternate(many, rounds);
    std::printf("50 files, 1 KiB to 300 KiB (%.1f MB in all)\n", double(total) / 1e6);
    for (const Series& kind : many) {
        std::printf("  %-26s %s\n", kind.name.c_str(), figure(kind.times).c_str());
    }
    const double oursMany = median(many[0].times);
    std::printf("  farvelo / 7zz e: %.2f   farvelo / (7zz e + sync -d): %.2f\n",
                oursMany / median(many[1].times), oursMany / median(many[2].times));
    std::printf("\n");
    std::fflush(stdout);

    smallFilesPerCall(work, farvelo, calls);
    std::error_code error;
    fs::remove_all(out, error);
    return 0;
}
