#include "terminal/pending_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace terminal {

namespace {

// What the interrupt handler removes: the folder and the temporary's name,
// set and cleared with the signals held, so that the handler never sees a
// half-written name or a name whose file is not ours.
volatile sig_atomic_t pendingFolder = -1;
char pendingName[256];

constexpr int Interrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Starts the disk's writing behind every this many bytes.
constexpr std::uint64_t WritebackStep = 8u << 20;

void onInterrupt(int signal) {
    const int saved = errno;
    if (pendingFolder >= 0) {
        ::unlinkat(pendingFolder, pendingName, 0);
    }
    errno = saved;
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Holds the interrupts for the span of a scope.
class HeldInterrupts {
public:
    HeldInterrupts() {
        sigset_t set;
        sigemptyset(&set);
        for (const int signal : Interrupts) {
            sigaddset(&set, signal);
        }
        ::sigprocmask(SIG_BLOCK, &set, &previous_);
    }
    ~HeldInterrupts() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    HeldInterrupts(const HeldInterrupts&) = delete;
    HeldInterrupts& operator=(const HeldInterrupts&) = delete;

private:
    sigset_t previous_;
};

void setPending(int folder, const std::string& name) {
    std::strncpy(pendingName, name.c_str(), sizeof pendingName - 1);
    pendingName[sizeof pendingName - 1] = '\0';
    pendingFolder = folder;
}

void clearPending() { pendingFolder = -1; }

// A name in the folder, replacing nothing: renameat2's no-replace; where the
// file system refuses that, a hard link, which fails on an existing name;
// where it has no hard links either (FAT), a rename after a last look.
int renameNoReplace(int folder, const char* from, const char* to) {
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    if (::linkat(folder, from, folder, to, 0) == 0) {
        ::unlinkat(folder, from, 0);
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) {
        return errno;
    }
    struct stat existing {};
    if (::fstatat(folder, to, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        return EEXIST;
    }
    return ::renameat(folder, from, folder, to) == 0 ? 0 : errno;
}

}  // namespace

void removePendingFileOnInterrupt() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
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

int PendingFile::create(const std::string& name) {
    discard();
    std::random_device seed;
    std::mt19937_64 random(seed());
    // Short enough that the folder takes it whatever the final name's length.
    const std::string base = "." + name.substr(0, 200);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%012llx~",
                      static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
        const std::string candidate = base + suffix;
        HeldInterrupts held;
        const int fd =
            ::openat(folder_, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            fd_ = fd;
            temporary_ = candidate;
            written_ = 0;
            flushedTo_ = 0;
            named_ = false;
            setPending(folder_, temporary_);
            return 0;
        }
        if (errno != EEXIST) {
            return errno;
        }
    }
    return EEXIST;
}

int PendingFile::write(const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(fd_, data + done, size - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return put < 0 ? errno : EIO;
        }
        done += std::size_t(put);
        written_ += std::uint64_t(put);
    }
    if (written_ - flushedTo_ >= WritebackStep) {
        ::sync_file_range(fd_, off64_t(flushedTo_), off64_t(written_ - flushedTo_), SYNC_FILE_RANGE_WRITE);
        flushedTo_ = written_;
    }
    return 0;
}

int PendingFile::commit(const std::string& name, bool replace) {
    int error = 0;
    if (::fdatasync(fd_) != 0) {
        error = errno;
    }
    if (::close(fd_) != 0 && error == 0 && errno != EINTR) {
        error = errno;
    }
    fd_ = -1;
    if (error != 0) {
        discard();
        return error;
    }
    {
        HeldInterrupts held;
        if (replace) {
            error = ::renameat(folder_, temporary_.c_str(), folder_, name.c_str()) == 0 ? 0 : errno;
        } else {
            error = renameNoReplace(folder_, temporary_.c_str(), name.c_str());
        }
        if (error == 0) {
            clearPending();
            temporary_.clear();
            named_ = true;
        }
    }
    if (error != 0) {
        discard();
        return error;
    }
    // A file system that cannot sync a folder (some FUSE ones) says EINVAL:
    // there is nothing more to wait for.
    if (::fsync(folder_) != 0 && errno != EINVAL && errno != ENOTSUP) {
        return errno;
    }
    return 0;
}

void PendingFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        HeldInterrupts held;
        ::unlinkat(folder_, temporary_.c_str(), 0);
        clearPending();
        temporary_.clear();
    }
}

}  // namespace terminal
