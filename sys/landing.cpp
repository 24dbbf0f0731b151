#include "sys/landing.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "sys/path_query.h"
#include "sys/threads.h"
#include "sys/write_all.h"

namespace sys {
namespace {

// The permission bits a landed file may have: read, write and execute of
// each class, never set-ID or sticky.
constexpr mode_t PermissionBits = 0777;

// A hidden name keeps this much of the final name, so that the folder takes
// it whatever the final name's length.
constexpr std::size_t HiddenNameKeeps = 200;

// The hidden names that exit() and a signal handler remove: a fixed table,
// so that a handler reads it without taking a lock or following a pointer.
// A slot is filled (name and identity first, the folder last) and emptied
// (the folder first) with the signals blocked, on the thread that makes the
// landings, so a handler on that thread sees whole slots only; the program's
// other threads take no signals (sys/threads.h).
struct HiddenSlot {
    std::atomic<int> folder{-1};
    char name[256];
    dev_t device;
    ino_t inode;
};
constexpr int SlotCount = 256;
HiddenSlot hiddenSlots[SlotCount];

void removeAtExit() { Landing::removeHiddenFiles(); }

// A slot for `name`, the hidden name of the file open at `fd` in `folder`;
// -1 when the table is full.
int remember(int folder, const std::string& name, int fd) {
    static const bool registered = std::atexit(removeAtExit) == 0;
    (void)registered;
    const PathFacts file = whatIsOpen(fd);
    if (name.size() >= sizeof hiddenSlots[0].name) {
        return -1;
    }
    const SignalsBlocked blocked;
    for (int i = 0; i < SlotCount; ++i) {
        HiddenSlot& slot = hiddenSlots[i];
        if (slot.folder.load(std::memory_order_relaxed) >= 0) {
            continue;
        }
        std::memcpy(slot.name, name.c_str(), name.size() + 1);
        slot.device = file.id.device;
        slot.inode = file.id.inode;
        slot.folder.store(folder, std::memory_order_release);
        return i;
    }
    return -1;
}

void forget(int& slot) {
    if (slot >= 0) {
        const SignalsBlocked blocked;
        hiddenSlots[slot].folder.store(-1, std::memory_order_release);
    }
    slot = -1;
}

// Removes `name` in `folder` if it is still the file of that identity.
void removeIfStill(int folder, const char* name, dev_t device, ino_t inode) {
    struct stat status {};
    if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && status.st_dev == device &&
        status.st_ino == inode) {
        ::unlinkat(folder, name, 0);
    }
}

void ignoreFileSizeSignal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

// The process's file mode creation mask, from /proc (which reads it without
// changing it); where that cannot be read, set and set back.
mode_t currentUmask() {
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[128];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status)) {
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        }
        std::fclose(status);
        if (found) {
            return static_cast<mode_t>(mask);
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// ".NAME.xxxxxxxxxxxx~": hidden, after the final name, with a random part.
std::string hiddenNameFor(const std::string& name) {
    static std::mt19937_64 random(std::random_device{}());
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%012llx~",
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
    return "." + name.substr(0, HiddenNameKeeps) + suffix;
}

// Whether an error of open(O_TMPFILE) means that the file system has no
// unnamed files: EOPNOTSUPP from the file system; EISDIR from a kernel that
// does not know the flag and takes it for O_DIRECTORY.
bool noUnnamedFiles(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

// Links the unnamed file open at `fd` as `name` in `folder`; fails on an
// existing name. Through the descriptor itself where the system allows it,
// else through its /proc entry (AT_EMPTY_PATH may need a privilege).
int linkUnnamed(int fd, int folder, const std::string& name) {
    if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) {
        return 0;
    }
    if (errno != ENOENT && errno != EPERM && errno != EINVAL) {
        return errno;
    }
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, self, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Renames `from` to `to` in `folder`, replacing nothing: renameat2's
// no-replace; where the file system refuses that, a hard link, which fails
// on an existing name; where it has no hard links either (FAT), a rename
// after a last look.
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
    if (whatIsAt(folder, to, Links::DoNotFollow).found()) {
        return EEXIST;
    }
    return ::renameat(folder, from, folder, to) == 0 ? 0 : errno;
}

}  // namespace

int syncFolder(int folder) {
    if (::fsync(folder) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EOPNOTSUPP) {
        return errno;
    }
    return 0;
}

Landing::~Landing() { abandon(); }

int Landing::open(const std::string& path, mode_t mode) {
    abandon();
    const std::size_t slash = path.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        return EISDIR;
    }
    folder_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) {
        return errno;
    }
    return openIn(name, mode);
}

int Landing::open(int folder, const std::string& name, mode_t mode) {
    abandon();
    folder_ = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (folder_ < 0) {
        return errno;
    }
    return openIn(name, mode);
}

int Landing::openIn(const std::string& name, mode_t mode) {
    ignoreFileSizeSignal();
    if (whatIsAt(folder_, name, Links::DoNotFollow).kind == Kind::Folder) {
        abandon();
        return EISDIR;
    }
    name_ = name;
    const mode_t bits = mode & PermissionBits;
    int error = EOPNOTSUPP;
    if (!faults().refuseUnnamedFiles) {
        fd_ = ::openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, bits);
        error = fd_ < 0 ? errno : 0;
    }
    if (fd_ < 0 && noUnnamedFiles(error)) {
        // A hidden name of the file's own.
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            const std::string candidate = hiddenNameFor(name);
            fd_ = ::openat(folder_, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits);
            error = fd_ < 0 ? errno : 0;
            if (fd_ >= 0) {
                hiddenName_ = candidate;
                slot_ = remember(folder_, hiddenName_, fd_);
                if (slot_ < 0) {
                    abandon();
                    return EMFILE;
                }
            } else if (error != EEXIST) {
                break;
            }
        }
    }
    if (fd_ < 0) {
        abandon();
        return error;
    }
    writeback_ = std::make_unique<Writeback>(fd_);
    return 0;
}

std::size_t Landing::write(const void* data, std::size_t size) {
    const std::size_t put = fullWrite(fd_, data, size);
    const int error = errno;
    length_ += static_cast<std::int64_t>(put);
    written(length_);
    errno = error;
    return put;
}

void Landing::written(std::int64_t end) {
    length_ = std::max(length_, end);
    const std::int64_t holdAt = faults().holdWritesAt;
    if (holdAt >= 0 && end >= holdAt && !held_) {
        held_ = true;
        writeGate().pass();
    }
    writeback_->written(end);
}

void Landing::startWriteback() {
    if (writeback_) {
        writeback_->startRest(length_);
    }
}

void Landing::setMode(mode_t mode) { mode_ = mode & PermissionBits; }

void Landing::keepTime(const timespec& modified) { modified_ = modified; }

void Landing::prepare() {
    if (fd_ < 0) {
        return;
    }
    startWriteback();
    // Failing to set them leaves the file as narrow as it was made and with
    // the time of its writing: nothing is lost, so it is no failure.
    if (mode_) {
        ::fchmod(fd_, *mode_ & ~currentUmask());
    }
    if (modified_) {
        const timespec times[2] = {{0, UTIME_OMIT}, *modified_};
        ::futimens(fd_, times);
    }
}

int Landing::sync() {
    if (fd_ < 0) {
        return EBADF;
    }
    prepare();
    return syncData(fd_, faults());
}

std::unique_ptr<DataSync> Landing::dataSync() {
    prepare();
    return std::make_unique<DataSync>(fd_);
}

int Landing::name(Naming how) { return name(how, name_); }

int Landing::name(Naming how, const std::string& target) {
    if (fd_ < 0 || named_) {
        return EBADF;
    }
    int error = 0;
    if (!hidden()) {
        if (how == Naming::New) {
            error = linkUnnamed(fd_, folder_, target);
        } else {
            // A hidden name for the moment between the link and the rename.
            std::string temporary;
            int slot = -1;
            do {
                temporary = hiddenNameFor(target);
                error = linkUnnamed(fd_, folder_, temporary);
            } while (error == EEXIST);
            if (error == 0) {
                slot = remember(folder_, temporary, fd_);
                error = ::renameat(folder_, temporary.c_str(), folder_, target.c_str()) == 0 ? 0 : errno;
                if (error != 0) {
                    ::unlinkat(folder_, temporary.c_str(), 0);
                }
                forget(slot);
            }
        }
    } else {
        error = how == Naming::New
                    ? renameNoReplace(folder_, hiddenName_.c_str(), target.c_str())
                    : (::renameat(folder_, hiddenName_.c_str(), folder_, target.c_str()) == 0 ? 0 : errno);
        if (error == 0) {
            forget(slot_);
            hiddenName_.clear();
        }
    }
    if (error == 0) {
        named_ = true;
    }
    return error;
}

int Landing::syncFolder() { return folder_ < 0 ? EBADF : sys::syncFolder(folder_); }

int Landing::land(Naming how) {
    if (const int error = sync()) {
        return error;
    }
    if (const int error = name(how)) {
        return error;
    }
    return syncFolder();
}

void Landing::abandon() {
    if (hidden()) {
        const PathFacts file = whatIsOpen(fd_);
        forget(slot_);
        removeIfStill(folder_, hiddenName_.c_str(), file.id.device, file.id.inode);
        hiddenName_.clear();
    }
    writeback_.reset();
    for (int* fd : {&fd_, &folder_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    named_ = false;
    length_ = 0;
    held_ = false;
    mode_.reset();
    modified_.reset();
}

void Landing::removeHiddenFiles() {
    for (HiddenSlot& slot : hiddenSlots) {
        const int folder = slot.folder.load(std::memory_order_acquire);
        if (folder >= 0) {
            removeIfStill(folder, slot.name, slot.device, slot.inode);
        }
    }
}

}  // namespace sys
