#include "platform/start_ahead.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/animation.h"
#include "sys/threads.h"

namespace platform {
namespace {

// The toolkit's font database reads the system's font configuration the
// first time a text is measured: some eighty configuration files and the
// font caches, a few milliseconds. fontconfig keeps one configuration per
// process, made at most once and safely from any thread, so loading it here
// leaves the toolkit only the lookup. The library is the toolkit's own,
// already loaded with it; where the toolkit uses none, there is nothing to do.
void loadFontConfiguration() {
    using Init = int (*)();
    if (const auto init = reinterpret_cast<Init>(::dlsym(RTLD_DEFAULT, "FcInit"))) {
        init();
    }
}

// Joined at the latest as the program ends.
struct Joined {
    std::thread thread;
    ~Joined() { join(); }
    void join() {
        if (thread.joinable()) {
            thread.join();
        }
    }
};

Joined& fontLoader() {
    static Joined loader;
    return loader;
}

}  // namespace

std::thread startThread(std::function<void()> work) { return sys::startThread(std::move(work)); }

std::string executableFolder() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::canonical("/proc/self/exe", error);
    return error ? std::string() : executable.parent_path().string();
}

void startAhead(const std::string& clipName) {
    waitForFontConfiguration();
    try {
        fontLoader().thread = startThread(loadFontConfiguration);
    } catch (const std::system_error&) {
        // The toolkit loads it when it needs it.
    }
    if (const std::string folder = executableFolder(); !folder.empty()) {
        AnimationControl::readAhead(folder + "/" + clipName);
    }
}

void waitForFontConfiguration() { fontLoader().join(); }

}  // namespace platform
