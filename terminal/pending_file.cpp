#include "terminal/pending_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "sys/faults.h"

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

namespace {

// Syncs the data of every file, setting each one's error. The syncs run in
// a child process of their own: a sync in progress cannot be interrupted
// (nor can a process end before its threads have left such a call), so an
// interrupt ends this program at once, while the child finishes the sync of
// files that then never get their names. Where no child can be made, here.
void syncAll(std::vector<PendingFiles::File>& files) {
    for (PendingFiles::File& file : files) {
        file.landing->prepare();
    }
    const int injected = sys::faults().syncError;
    int results[2];
    const pid_t child = ::pipe2(results, O_CLOEXEC) == 0 ? ::fork() : -1;
    if (child == 0) {
        // Only what is safe after a fork of a program with threads.
        ::close(results[0]);
        for (const PendingFiles::File& file : files) {
            int error = 0;
            while (::fdatasync(file.landing->fd()) != 0) {
                if (errno != EINTR) {
                    error = errno;
                    break;
                }
            }
            error = error != 0 ? error : injected;
            if (::write(results[1], &error, sizeof error) != sizeof error) {
                ::_exit(1);
            }
        }
        ::_exit(0);
    }
    if (child < 0) {
        if (results[0] >= 0) {
            ::close(results[0]);
            ::close(results[1]);
        }
        for (PendingFiles::File& file : files) {
            file.error = file.landing->sync();
        }
        return;
    }
    ::close(results[1]);
    for (PendingFiles::File& file : files) {
        int error = 0;
        std::size_t got = 0;
        while (got < sizeof error) {
            const ssize_t n = ::read(results[0], reinterpret_cast<char*>(&error) + got, sizeof error - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            got += std::size_t(n);
        }
        // A child that ended without telling has synced nothing for sure.
        file.error = got == sizeof error ? error : EIO;
    }
    ::close(results[0]);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

std::vector<PendingFiles::File> PendingFiles::land() {
    std::vector<File> files = std::move(files_);
    files_.clear();
    bytes_ = 0;
    if (files.empty()) {
        return files;
    }
    syncAll(files);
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
