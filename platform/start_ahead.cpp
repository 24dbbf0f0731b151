#include "platform/start_ahead.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFont>
#include <QFontMetrics>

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

Joined& busConnector() {
    static Joined connector;
    return connector;
}

Joined& fontMatcher() {
    static Joined matcher;
    return matcher;
}

// The threads that use the toolkit, joined before the application object
// goes: it takes what they use with it.
void joinToolkitThreads() {
    busConnector().join();
    fontMatcher().join();
}

// Starts `work` on `slot`'s thread once the application object exists.
// Nothing when it has run already or no thread can start: the toolkit then
// does the work itself when it needs it.
void startWhileApplicationLives(Joined& slot, std::function<void()> work) {
    if (slot.thread.joinable() || !QCoreApplication::instance()) {
        return;
    }
    try {
        slot.thread = startThread(std::move(work));
    } catch (const std::system_error&) {
        return;
    }
    qAddPostRoutine(joinToolkitThreads);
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

void connectSessionBusAhead() {
    startWhileApplicationLives(busConnector(), [] { QDBusConnection::sessionBus(); });
}

void matchFontAhead(const QFont& font) {
    // A font of the thread's own, made from the description: a copy would
    // share its state with the window's fonts, which measuring changes.
    startWhileApplicationLives(fontMatcher(), [description = font.toString()] {
        QFont own;
        own.fromString(description);
        QFontMetrics(own).height();
    });
}

}  // namespace platform
