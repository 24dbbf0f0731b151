#include "terminal/pending_file.h"

#include <signal.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "sys/threads.h"

namespace terminal {
namespace {

constexpr int Interrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Runs on the main thread, the only one that takes signals. SA_RESETHAND
// has made the signal's default action current again, and the signal is
// held while the handler runs: raised here, it ends the program as the
// handler returns.
void onInterrupt(int signal) {
    const int saved = errno;
    sys::Landing::removeHiddenFiles();
    ::raise(signal);
    errno = saved;
}

}  // namespace

void endAtOnceOnInterrupt() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : Interrupts) {
        sigaddset(&action.sa_mask, signal);
    }
    for (const int signal : Interrupts) {
        struct sigaction old {};
        ::sigaction(signal, nullptr, &old);
        // An interrupt that the caller chose to ignore stays ignored.
        if (old.sa_handler != SIG_IGN) {
            ::sigaction(signal, &action, nullptr);
        }
    }
}

void PendingFiles::add(File file) {
    file.landing->startWriteback();
    bytes_ += file.bytes;
    files_.push_back(std::move(file));
}

bool PendingFiles::holds(const std::string& name) const {
    for (const File& file : files_) {
        if (file.name == name) {
            return true;
        }
    }
    return false;
}

std::vector<PendingFiles::File> PendingFiles::land() {
    std::vector<File> files = std::move(files_);
    files_.clear();
    bytes_ = 0;
    if (files.empty()) {
        return files;
    }
    // The main thread waits in join(), where an interrupt's handler runs at
    // once; the syncs themselves cannot be interrupted.
    const auto syncAll = [&files] {
        for (File& file : files) {
            file.error = file.landing->sync();
        }
    };
    try {
        sys::startThread(syncAll).join();
    } catch (const std::system_error&) {
        syncAll();  // no thread to be had: here, an interrupt then waiting for the disk
    }
    bool anyNamed = false;
    for (File& file : files) {
        if (file.error == 0) {
            file.error = file.landing->name(file.replace ? sys::Naming::Replace : sys::Naming::New, file.name);
            file.named = file.error == 0;
            anyNamed = anyNamed || file.named;
        }
        if (!file.named) {
            file.landing->abandon();
        }
    }
    if (anyNamed) {
        if (const int error = sys::syncFolder(folder_)) {
            for (File& file : files) {
                if (file.named) {
                    file.error = error;
                }
            }
        }
    }
    return files;
}

}  // namespace terminal
