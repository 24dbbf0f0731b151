#include "bench/processes.h"

#include "tools/private_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

// This process's environment with `overrides` ("NAME=value") put on top.
std::vector<std::string> environmentWith(const std::vector<std::string>& overrides) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& o : overrides) {
            replaced = replaced || o.substr(0, o.find('=')) == name;
        }
        if (!replaced) {
            out.push_back(entry);
        }
    }
    out.insert(out.end(), overrides.begin(), overrides.end());
    return out;
}

bool installed(const char* program) { return run({"sh", "-c", std::string("command -v ") + program}) == 0; }

void stop(pid_t& pid) {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
    }
}

}  // namespace

void die(const std::string& what) {
    std::fprintf(stderr, "bench: %s\n", what.c_str());
    std::exit(1);
}

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        die("cannot make a pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    std::vector<std::string> args = argv;
    std::vector<std::string> env = environmentWith(environment);
    std::vector<char*> argp = pointers(args);
    std::vector<char*> envp = pointers(env);
    const int spawned = posix_spawnp(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        die("cannot run " + argv[0]);
    }
    output_ = pipeEnds[0];
}

Child::~Child() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        wait();
    }
    if (output_ >= 0) {
        ::close(output_);
    }
}

std::optional<std::string> Child::readLine(double timeoutSeconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSeconds);
    for (;;) {
        const auto end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return std::nullopt;
        }
        pollfd p{output_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        char chunk[4096];
        const ssize_t n = ::read(output_, chunk, sizeof chunk);
        if (n <= 0) {
            return std::nullopt;
        }
        pending_.append(chunk, static_cast<std::size_t>(n));
    }
}

int Child::wait() {
    if (pid_ <= 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run(const std::vector<std::string>& argv, const std::string& in, const std::string& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.empty() ? "/dev/null" : in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> args = argv;
    std::vector<char*> argp = pointers(args);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        die("cannot run " + argv[0]);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

XServer::XServer() {
    if (const char* given = std::getenv("DISPLAY"); given && *given) {
        name_ = given;
        return;
    }
    if (!installed("Xvfb")) {
        die("no DISPLAY and no Xvfb to start (tools/install-deps.sh)");
    }
    server_ = std::make_unique<xvfb::PrivateDisplay>();
    if (server_->empty()) {
        die(server_->problem());
    }
    name_ = server_->name();
    ::setenv("DISPLAY", name_.c_str(), 1);

    if (!installed("openbox")) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> wm = {"openbox", "--sm-disable", "--config-file", "/dev/null"};
    std::vector<char*> wmp = pointers(wm);
    const int started = posix_spawnp(&windowManager_, "openbox", &actions, nullptr, wmp.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        windowManager_ = -1;
        return;
    }
    // The window manager has taken the screen once it has set its check
    // window on the root.
    for (int i = 0; i < 200; ++i) {
        Child probe({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
        const std::optional<std::string> line = probe.readLine(5);
        probe.wait();
        if (line && line->find("window id") != std::string::npos) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    die("openbox did not take the screen");
}

XServer::~XServer() {
    stop(windowManager_);
    server_.reset();
}

pid_t XServer::serverPid() const { return server_ ? server_->pid() : 0; }

std::string XServer::description() const {
    if (!server_) {
        return "the X server of DISPLAY=" + name_;
    }
    return std::string("a private Xvfb (") + name_ +
           (windowManager_ > 0 ? ") with openbox" : ", no window manager)");
}

std::optional<double> processSeconds(pid_t pid) {
    clockid_t clock;
    timespec t{};
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &t) != 0) {
        return std::nullopt;
    }
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace bench

namespace bench {

long dirtyKiB() {
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    long total = 0;
    while (std::getline(meminfo, line)) {
        if (line.rfind("Dirty:", 0) == 0 || line.rfind("Writeback:", 0) == 0) {
            total += std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
        }
    }
    return total;
}

namespace {

// cachestat(2), Linux 6.5 and later; the system's headers may predate it.
struct CacheStatRange {
    std::uint64_t offset;
    std::uint64_t length;
};
struct CacheStat {
    std::uint64_t cache, dirty, writeback, evicted, recentlyEvicted;
};
constexpr long CacheStatCall = 451;

// The file's dirty and in-writeback pages in KiB, or -1.
long fileDirtyKiB(int fd) {
    CacheStatRange range{0, 0};
    CacheStat stat{};
    if (::syscall(CacheStatCall, fd, &range, &stat, 0) != 0) {
        return -1;
    }
    return static_cast<long>((stat.dirty + stat.writeback) * (::sysconf(_SC_PAGESIZE) / 1024));
}

// A descriptor of the file on its way to `path`: the file itself once it
// has its name; before that, the file without a name (or with a landing's
// hidden one) in its folder that this process or one of its children holds
// open, through that process's /proc entry. -1 when there is none yet.
int openDestination(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) {
        return fd;
    }
    std::error_code error;
    const std::string folder =
        std::filesystem::weakly_canonical(std::filesystem::path(path).parent_path(), error).string() + "/";
    std::vector<std::string> pids{std::to_string(::getpid())};
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream children(task.path() / "children");
        std::string pid;
        while (children >> pid) {
            pids.push_back(pid);
        }
    }
    for (const std::string& pid : pids) {
        for (const auto& entry : std::filesystem::directory_iterator("/proc/" + pid + "/fd", error)) {
            std::error_code linkError;
            const std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
            if (linkError || target.rfind(folder, 0) != 0) {
                continue;
            }
            const std::string name = target.substr(folder.size());
            if ((name.starts_with("#") && name.ends_with(" (deleted)")) ||
                (name.starts_with(".") && name.ends_with("~"))) {
                return ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
            }
        }
    }
    return -1;
}

}  // namespace

struct DirtyWatch::State {
    std::string file;
    std::atomic<bool> stopping{false};
    std::atomic<long> peak{0};
    std::atomic<long> filePeak{-1};
    std::thread sampler;
};

DirtyWatch::DirtyWatch(std::string file) : state_(new State) {
    state_->file = std::move(file);
    state_->peak = dirtyKiB();
    state_->sampler = std::thread([state = state_] {
        int fd = -1;
        while (!state->stopping) {
            state->peak = std::max(state->peak.load(), dirtyKiB());
            if (fd < 0 && !state->file.empty()) {
                fd = openDestination(state->file);
            }
            if (fd >= 0) {
                state->filePeak = std::max(state->filePeak.load(), fileDirtyKiB(fd));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (fd >= 0) {
            ::close(fd);
        }
    });
}

double DirtyWatch::filePeak() const {
    return state_->filePeak < 0 ? -1 : static_cast<double>(state_->filePeak) / 1024;
}

double DirtyWatch::stop() {
    if (state_->sampler.joinable()) {
        state_->stopping = true;
        state_->sampler.join();
    }
    return static_cast<double>(state_->peak) / 1024;
}

DirtyWatch::~DirtyWatch() {
    stop();
    delete state_;
}

}  // namespace bench
