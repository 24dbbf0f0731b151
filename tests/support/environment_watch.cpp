// Preloaded into the program by an end-to-end test: notes every change the
// program makes to its environment and how many threads the process had at
// that moment, one line each ("setenv NAME 3"), in the file that
// FARVELO_ENV_LOG names. glibc's environment is not safe to change while
// another thread reads it: a variable added moves the array the reader is
// walking.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int threadCount() {
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) {
        return -1;
    }
    int count = 0;
    while (const dirent* entry = ::readdir(tasks)) {
        count += entry->d_name[0] != '.';
    }
    ::closedir(tasks);
    return count;
}

void note(const char* call, const char* name, std::size_t length) {
    // Read before the change: the log's name is itself in the environment.
    static const char* log = std::getenv("FARVELO_ENV_LOG");
    if (!log) {
        return;
    }
    char line[512];
    const int n = std::snprintf(line, sizeof line, "%s %.*s %d\n", call, static_cast<int>(length), name, threadCount());
    const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (n > 0) {
            [[maybe_unused]] const ssize_t written = ::write(fd, line, static_cast<std::size_t>(n));
        }
        ::close(fd);
    }
}

template <typename Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

// Exported whatever the build's default visibility: these are the point.
extern "C" {
#pragma GCC visibility push(default)

int setenv(const char* name, const char* value, int overwrite) {
    note("setenv", name, std::strlen(name));
    static const auto call = real<int (*)(const char*, const char*, int)>("setenv");
    return call(name, value, overwrite);
}

int putenv(char* assignment) {
    const char* equals = std::strchr(assignment, '=');
    note("putenv", assignment, equals ? static_cast<std::size_t>(equals - assignment) : std::strlen(assignment));
    static const auto call = real<int (*)(char*)>("putenv");
    return call(assignment);
}

int unsetenv(const char* name) {
    note("unsetenv", name, std::strlen(name));
    static const auto call = real<int (*)(const char*)>("unsetenv");
    return call(name);
}

int clearenv() {
    note("clearenv", "", 0);
    static const auto call = real<int (*)()>("clearenv");
    return call();
}

#pragma GCC visibility pop
}  // extern "C"
