#include "terminal/pending_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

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

void PendingFiles::syncWithNextBatch(int fd) {
    const sys::FileId folder = sys::whatIsOpen(fd).id;
    for (const auto& [id, kept] : alsoSynced_) {
        if (id == folder) {
            return;
        }
    }
    const int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    // Without a descriptor to spare, at once.
    if (kept < 0) {
        sys::syncFolder(fd);
        return;
    }
    alsoSynced_.emplace_back(folder, kept);
}

PendingFiles::~PendingFiles() {
    for (const auto& [id, fd] : alsoSynced_) {
        ::close(fd);
    }
}

bool PendingFiles::holds(const sys::FileId& folder, const std::string& name) const {
    for (const File& file : files_) {
        if (file.folder == folder && file.name == name) {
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
    std::vector<std::pair<sys::FileId, int>> alsoSynced = std::move(alsoSynced_);
    alsoSynced_.clear();
    if (files.empty()) {
        for (const auto& [id, fd] : alsoSynced) {
            sys::syncFolder(fd);
            ::close(fd);
        }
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
    // Each folder once: the folders that hold the ones made, then each
    // folder a file was named in, its error that of every file named there.
    std::vector<std::pair<sys::FileId, int>> synced;
    int above = 0;
    for (const auto& [id, fd] : alsoSynced) {
        if (anyNamed) {
            const int error = sys::syncFolder(fd);
            synced.emplace_back(id, error);
            above = above != 0 ? above : error;
        }
        ::close(fd);
    }
    for (File& file : files) {
        if (!file.named) {
            continue;
        }
        auto folder = std::find_if(synced.begin(), synced.end(),
                                   [&](const auto& done) { return done.first == file.folder; });
        if (folder == synced.end()) {
            folder = synced.insert(synced.end(), {file.folder, file.landing->syncFolder()});
        }
        // A folder made for the batch is on the disk only once the folder
        // that holds it is.
        file.error = folder->second != 0 ? folder->second : above;
    }
    return files;
}

}  // namespace terminal
