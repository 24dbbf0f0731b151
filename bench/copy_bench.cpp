// Benchmark of the copy through the real window against cp.
//
// Copies one source file with "&Copia File" of the real window (offscreen
// platform; a message box, which none of these copies should show, is
// answered and reported) and with cp, alternating, the destination deleted
// and the disk synced before every run, and prints the median wall times and
// their ratio. Then, in a child process per measurement, the peak resident
// memory of a copy of a 64 MiB and of a full-size source.
//
// Usage: copy_bench [--dir FOLDER] [--mib N] [--rounds N] [--verbose]
//        (--verbose prints every run's wall and CPU times)
//        copy_bench --one SOURCE DESTINATION   (one copy; prints its memory)
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/farvelo.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "copy_bench: %s\n", what.c_str());
    std::exit(1);
}

// Peak and current resident memory of this process, in KiB.
long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
        }
    }
    return -1;
}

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

// The window as start-up leaves it, with message boxes answered as the
// default button would be, and counted.
class Harness {
public:
    Harness() {
        window_.Form_Load();
        window_.show();
        QObject::connect(&answerer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown_.push_back(box->text().toStdString());
                if (QAbstractButton* b = box->defaultButton()) {
                    b->click();
                } else {
                    box->reject();
                }
            }
        });
        answerer_.start(10);
        QApplication::processEvents();
    }

    // One copy with "&Copia File"; returns its wall time in seconds.
    double copy(const std::string& source, const std::string& destination) {
        window_.Filepath->setText(source);
        window_.Destinationpath->setText(destination);
        const auto start = Clock::now();
        window_.Copy->click();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        QApplication::processEvents();
        if (!shown_.empty()) {
            die("the copy showed a message box: " + shown_.front());
        }
        if (fs::file_size(destination) != fs::file_size(source)) {
            die("the copy is incomplete: " + destination);
        }
        return seconds;
    }

private:
    Farvelo window_;
    QTimer answerer_;
    std::vector<std::string> shown_;
};

double runCp(const std::string& source, const std::string& destination) {
    const char* argv[] = {"cp", source.c_str(), destination.c_str(), nullptr};
    const auto start = Clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        die("cannot run cp");
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        die("cp failed");
    }
    return seconds;
}

// Every run starts alike: no destination, nothing dirty waiting for the disk.
void freshDestination(const std::string& destination) {
    fs::remove(destination);
    ::sync();
}

// CPU time of this process and its waited-for children, in seconds.
struct CpuTimes {
    double user;
    double system;
};

CpuTimes cpuTimes() {
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    struct rusage self {
    }, children{};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    return {seconds(self.ru_utime) + seconds(children.ru_utime),
            seconds(self.ru_stime) + seconds(children.ru_stime)};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The child of a memory measurement: one copy, then its memory.
int copyOnce(int argc, char** argv, const std::string& source, const std::string& destination) {
    QApplication app(argc, argv);
    Harness harness;
    const long before = statusKiB("VmHWM");
    harness.copy(source, destination);
    std::printf("%ld %ld\n", before, statusKiB("VmHWM"));
    return 0;
}

struct Memory {
    long beforeKiB;
    long peakKiB;
};

Memory measureMemory(const std::string& self, const std::string& source, const std::string& destination) {
    freshDestination(destination);
    const std::string command = "'" + self + "' --one '" + source + "' '" + destination + "'";
    FILE* child = ::popen(command.c_str(), "r");
    if (!child) {
        die("cannot start " + self);
    }
    Memory m{-1, -1};
    const int read = std::fscanf(child, "%ld %ld", &m.beforeKiB, &m.peakKiB);
    if (::pclose(child) != 0 || read != 2) {
        die("the memory measurement failed");
    }
    fs::remove(destination);
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string folder = fs::temp_directory_path().string();
    std::size_t mib = 1024;
    int rounds = 11;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--one" && i + 2 < argc) {
            return copyOnce(argc, argv, argv[i + 1], argv[i + 2]);
        } else if (arg == "--verbose") {
            verbose = true;
        } else if (arg == "--dir" && i + 1 < argc) {
            folder = argv[++i];
        } else if (arg == "--mib" && i + 1 < argc) {
            mib = std::stoul(argv[++i]);
        } else if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::stoi(argv[++i]);
        } else {
            die("usage: copy_bench [--dir FOLDER] [--mib N] [--rounds N] [--verbose]");
        }
    }

    const fs::path work = fs::path(folder) / ("farvelo-copy-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const std::string source = (work / "source.bin").string();
    const std::string small = (work / "small.bin").string();
    const std::string destination = (work / "copy.bin").string();
    makeSource(source, mib);
    makeSource(small, 64);
    ::sync();

    {
        QApplication app(argc, argv);
        Harness harness;
        // One untimed run of each warms the caches alike.
        freshDestination(destination);
        harness.copy(source, destination);
        freshDestination(destination);
        runCp(source, destination);

        std::vector<double> ours;
        std::vector<double> theirs;
        for (int r = 0; r < rounds; ++r) {
            // Alternate which goes first, so that neither always follows the other.
            for (int k = 0; k < 2; ++k) {
                freshDestination(destination);
                const bool farvelo = (r + k) % 2 == 0;
                const CpuTimes before = cpuTimes();
                const double seconds =
                    farvelo ? harness.copy(source, destination) : runCp(source, destination);
                (farvelo ? ours : theirs).push_back(seconds);
                if (verbose) {
                    const CpuTimes after = cpuTimes();
                    std::printf("  %-8s %.3f s (user %.3f s, system %.3f s)\n", farvelo ? "farvelo" : "cp",
                                seconds, after.user - before.user, after.system - before.system);
                }
            }
        }
        fs::remove(destination);
        const double a = median(ours);
        const double b = median(theirs);
        const double ratio = a / b;
        std::printf("copy of a %zu MiB file on %s, %d runs each, alternating\n", mib, folder.c_str(), rounds);
        std::printf("  farvelo (window, 1024-byte blocks): median %.3f s  (min %.3f, max %.3f)\n", a,
                    *std::min_element(ours.begin(), ours.end()), *std::max_element(ours.begin(), ours.end()));
        std::printf("  cp:                                 median %.3f s  (min %.3f, max %.3f)\n", b,
                    *std::min_element(theirs.begin(), theirs.end()),
                    *std::max_element(theirs.begin(), theirs.end()));
        std::printf("  ratio farvelo / cp:                 %.2f\n", ratio);
    }

    const std::string self = fs::canonical("/proc/self/exe").string();
    const Memory at64 = measureMemory(self, small, destination);
    const Memory atFull = measureMemory(self, source, destination);
    std::printf("peak resident memory of one copy (a process each; VmHWM, window loaded before the copy)\n");
    std::printf("  64 MiB source:   %.1f MiB peak (%.1f MiB before the copy)\n", at64.peakKiB / 1024.0,
                at64.beforeKiB / 1024.0);
    std::printf("  %zu MiB source: %.1f MiB peak (%.1f MiB before the copy)\n", mib, atFull.peakKiB / 1024.0,
                atFull.beforeKiB / 1024.0);
    std::printf("  growth with the file's size: %.1f MiB\n", (atFull.peakKiB - at64.peakKiB) / 1024.0);

    fs::remove_all(work);
    return 0;
}
