#include "tools/private_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <vector>

extern char** environ;

namespace xvfb {
namespace {

// The descriptor on which Xvfb writes the number of the display it took,
// then a line feed, once it is ready for clients.
constexpr int DisplayFd = 9;

}  // namespace

PrivateDisplay::PrivateDisplay(int readySeconds) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        problem_ = "cannot make a pipe";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], DisplayFd);
    // -noreset: the server stays as it is when its last client leaves, so
    // that a program started next finds it so.
    const std::string fd = std::to_string(DisplayFd);
    std::vector<std::string> args = {"Xvfb",         "-displayfd", fd,    "-screen", "0",
                                     "1280x1024x24", "-nolisten",  "tcp", "-noreset"};
    std::vector<char*> argp;
    for (std::string& arg : args) {
        argp.push_back(arg.data());
    }
    argp.push_back(nullptr);
    const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argp.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        pid_ = -1;
        ::close(pipeEnds[0]);
        problem_ = "Xvfb could not be run (tools/install-deps.sh installs it)";
        return;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(readySeconds);
    std::string number;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd ready{pipeEnds[0], POLLIN, 0};
        char c;
        if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0 || ::read(pipeEnds[0], &c, 1) != 1 ||
            c == '\n') {
            break;
        }
        number += c;
    }
    ::close(pipeEnds[0]);
    if (number.empty()) {
        problem_ = "Xvfb did not start";
        return;
    }
    name_ = ":" + number;
}

PrivateDisplay::~PrivateDisplay() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

}  // namespace xvfb
