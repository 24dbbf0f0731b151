// Wall time of the window's expansion against 7-Zip and msexpand.
//
// Files of about 1 MiB and 64 MiB of text-like sample data are compressed
// with mscompress (kept in the work folder between runs, since mscompress is
// slow), then expanded:
//   window   - through the real window on the offscreen platform, from the
//              click on "&Decomprimi" to "Fine Decompressione del file";
//   lz       - the same LZ calls and 8048-byte blocks with no window, the
//              floor for the window's time;
//   7zz      - "7zz e", the whole process;
//   msexpand - "msexpand < packed > out", the whole process (1 MiB only: it
//              is very slow).
// Each is run several times and the best time is kept. Every output is
// compared with the original.
//
// Usage: expand_bench [work-folder]   (default: expand-bench-data beside the
// executable)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/farvelo.h"
#include "platform/lz/lz.h"
#include "tools/szdd_sample.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

struct Size {
    const char* label;
    std::size_t bytes;
    int runs;
    bool msexpand;
};

constexpr std::array<Size, 2> Sizes{{
    {"1 MiB", 1u << 20, 7, true},
    {"64 MiB", 64u << 20, 5, false},
}};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "expand_bench: %s\n", what.c_str());
    std::exit(1);
}

// Runs a program to its end, with stdin and stdout from and to files when
// given; gives its exit status.
int run(const std::vector<std::string>& argv, const std::string& in = {}, const std::string& out = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.empty() ? "/dev/null" : in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        die("cannot run " + argv[0]);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The sample and its compressed form; mscompress runs only when the kept
// files do not match the sample.
fs::path prepare(const fs::path& work, const Size& size, std::string& original) {
    const std::vector<std::uint8_t> data = szdd_encoder::mixedSample(size.bytes);
    original.assign(data.begin(), data.end());
    const fs::path plain = work / ("sample-" + std::to_string(size.bytes) + ".txt");
    const fs::path packed = fs::path(plain.string() + "_");
    std::error_code error;
    if (fs::exists(packed, error) && readFile(plain) == original) {
        return packed;
    }
    std::ofstream(plain, std::ios::binary | std::ios::trunc)
        .write(original.data(), static_cast<std::streamsize>(original.size()));
    fs::remove(packed, error);
    std::fprintf(stderr, "compressing %s with mscompress (kept for later runs)...\n", size.label);
    if (run({"mscompress", plain.string()}) != 0 || !fs::exists(packed)) {
        die("mscompress failed on " + plain.string());
    }
    return packed;
}

// Best wall time of `runs` runs, in seconds; `once` gives one run's time and
// checks its output.
double best(int runs, const std::function<double()>& once) {
    double fastest = 1e300;
    for (int i = 0; i < runs; ++i) {
        fastest = std::min(fastest, once());
    }
    return fastest;
}

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

void check(const fs::path& output, const std::string& original, const char* who) {
    if (readFile(output) != original) {
        die(std::string(who) + " gave output that differs from the original: " + output.string());
    }
}

double throughWindow(Farvelo& window, const fs::path& packed, const fs::path& output,
                     const std::string& original) {
    std::error_code error;
    fs::remove(output, error);
    window.Filepath->setText(packed.string());
    window.Destinationpath->setText(output.string());
    QApplication::processEvents();
    const Clock::time_point start = Clock::now();
    window.Command3->click();
    const double elapsed = seconds(start);
    if (window.Label3->text() != QStringLiteral("Fine Decompressione del file")) {
        die("the window did not end with the end message: " + window.Label3->text().toStdString());
    }
    check(output, original, "the window");
    return elapsed;
}

double lzOnly(const fs::path& packed, const fs::path& output, const std::string& original) {
    static std::array<char, 8048> block;
    const Clock::time_point start = Clock::now();
    lz::OFSTRUCT in{}, out{};
    const std::int32_t source = lz::LZOpenFileA(packed.c_str(), &in, lz::OF_READ);
    const std::int32_t destination = lz::LZOpenFileA(output.c_str(), &out, lz::OF_CREATE);
    std::int32_t count = 0;
    do {
        count = lz::LZRead(source, block.data(), static_cast<std::int32_t>(block.size()));
        if (count > 0 && lz::_lwrite(destination, block.data(), static_cast<std::uint32_t>(count)) != count) {
            die("write failed");
        }
    } while (count == static_cast<std::int32_t>(block.size()));
    lz::LZClose(destination);
    lz::LZClose(source);
    const double elapsed = seconds(start);
    if (count < 0) {
        die("read failed");
    }
    check(output, original, "the LZ calls");
    return elapsed;
}

double sevenZip(const fs::path& packed, const fs::path& folder, const std::string& original) {
    std::error_code error;
    fs::remove_all(folder, error);
    fs::create_directories(folder);
    const Clock::time_point start = Clock::now();
    const int status = run({"7zz", "e", "-y", "-bso0", "-bsp0", "-o" + folder.string(), packed.string()});
    const double elapsed = seconds(start);
    if (status != 0) {
        die("7zz failed with status " + std::to_string(status));
    }
    fs::path output;
    for (const auto& entry : fs::directory_iterator(folder)) {
        output = entry.path();
    }
    check(output, original, "7zz");
    return elapsed;
}

double msexpand(const fs::path& packed, const fs::path& output, const std::string& original) {
    const Clock::time_point start = Clock::now();
    const int status = run({"msexpand"}, packed.string(), output.string());
    const double elapsed = seconds(start);
    if (status != 0) {
        die("msexpand failed with status " + std::to_string(status));
    }
    check(output, original, "msexpand");
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const fs::path work =
        argc > 1 ? fs::path(argv[1])
                 : fs::path(QCoreApplication::applicationDirPath().toStdString()) / "expand-bench-data";
    fs::create_directories(work);

    Farvelo window;
    window.Form_Load();
    window.show();
    // The window's outputs go to a folder of their own, which its hidden
    // file list shows empty, as when the folder was just chosen.
    const fs::path windowOut = work / "window-out";
    std::error_code error;
    fs::remove_all(windowOut, error);
    fs::create_directories(windowOut);
    window.File1->setPath(windowOut.string());
    QApplication::processEvents();

    std::printf("%-7s %9s %9s %9s %9s %12s %14s\n", "size", "window", "lz", "7zz", "msexpand", "window/7zz",
                "window/msexp");
    for (const Size& size : Sizes) {
        std::string original;
        const fs::path packed = prepare(work, size, original);
        const fs::path output = work / "out.bin";
        // A first run of each warms the page cache.
        const double w = best(size.runs + 1,
                              [&] { return throughWindow(window, packed, windowOut / "out.bin", original); });
        const double l = best(size.runs + 1, [&] { return lzOnly(packed, output, original); });
        const double z = best(size.runs + 1, [&] { return sevenZip(packed, work / "7zz-out", original); });
        std::optional<double> m;
        if (size.msexpand) {
            m = best(3, [&] { return msexpand(packed, output, original); });
        }
        fs::remove(output, error);
        fs::remove(windowOut / "out.bin", error);
        fs::remove_all(work / "7zz-out", error);

        char msText[16] = "-";
        char msRatio[16] = "-";
        if (m) {
            std::snprintf(msText, sizeof msText, "%.3f s", *m);
            std::snprintf(msRatio, sizeof msRatio, "%.3f", w / *m);
        }
        std::printf("%-7s %7.3f s %7.3f s %7.3f s %9s %12.2f %14s\n", size.label, w, l, z, msText, w / z,
                    msRatio);
        std::printf("        window per block: %.1f us (lz alone %.1f us), blocks: %zu\n",
                    w / static_cast<double>((size.bytes + 8047) / 8048) * 1e6,
                    l / static_cast<double>((size.bytes + 8047) / 8048) * 1e6, (size.bytes + 8047) / 8048);
        std::fflush(stdout);
    }
    window.close();
    return 0;
}
