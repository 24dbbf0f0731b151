#include "terminal/pending_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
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

// Descriptors kept for everything but the files waiting: the standard
// ones, the folders of a walk, a file being read and one being written.
constexpr std::size_t KeptDescriptors = 128;

PendingFiles::PendingFiles(std::size_t descriptors)
    : maxFiles_(std::clamp<std::size_t>(
          descriptors > KeptDescriptors ? (descriptors - KeptDescriptors) / 2 : 0, 16, MaxFiles)) {}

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

// A batch of at least this many files on one file system syncs it whole.
constexpr std::size_t WholeFileSystemFrom = 16;

// Whether a sync of the whole file system (syncfs) puts its data and its
// metadata on the device, the device's cache flushed: the journalling file
// systems whose sync_fs commits with a flush. Elsewhere (vfat, network and
// FUSE file systems, ...) each file is synced by itself.
bool syncsWhole(int fd) {
    constexpr long Ext = 0xEF53;  // ext2, ext3, ext4
    constexpr long Xfs = 0x58465342;
    constexpr long Btrfs = 0x9123683E;
    struct statfs facts {};
    if (::fstatfs(fd, &facts) != 0) {
        return false;
    }
    const long type = long(facts.f_type);
    return type == Ext || type == Xfs || type == Btrfs;
}

// How each file of a batch is synced: alone (fdatasync), or its data
// waited for (sync_file_range, which also tells the file's own write
// errors) and then its whole file system synced once with the others there
// (syncfs, through the descriptor of the group's first file).
struct SyncPlan {
    std::vector<int> leader;  // for each file: -1 alone, else the index of its group's first file
    std::vector<int> errors;  // filled by the sync, one per file
};

SyncPlan planSyncs(const std::vector<PendingFiles::File>& files) {
    SyncPlan plan;
    plan.leader.assign(files.size(), -1);
    plan.errors.assign(files.size(), 0);
    std::vector<std::pair<dev_t, std::vector<std::size_t>>> groups;
    for (std::size_t i = 0; i < files.size(); ++i) {
        struct stat status {};
        if (::fstat(files[i].landing->fd(), &status) != 0) {
            continue;
        }
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& g) { return g.first == status.st_dev; });
        if (group == groups.end()) {
            group = groups.insert(groups.end(), {status.st_dev, {}});
        }
        group->second.push_back(i);
    }
    for (const auto& [device, members] : groups) {
        if (members.size() >= WholeFileSystemFrom && syncsWhole(files[members.front()].landing->fd())) {
            for (const std::size_t i : members) {
                plan.leader[i] = int(members.front());
            }
        }
    }
    return plan;
}

// Runs the plan: only calls that are safe in the child of a program with
// threads, and no allocation.
void runPlan(const std::vector<PendingFiles::File>& files, SyncPlan& plan, int injected) {
    const auto retried = [](auto call) {
        while (call() != 0) {
            if (errno != EINTR) {
                return errno;
            }
        }
        return 0;
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        const int fd = files[i].landing->fd();
        constexpr unsigned WaitForAll =
            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
        plan.errors[i] = plan.leader[i] < 0 ? retried([fd] { return ::fdatasync(fd); })
                                            : retried([fd] { return ::sync_file_range(fd, 0, 0, WaitForAll); });
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (plan.leader[i] != int(i)) {
            continue;
        }
        const int fd = files[i].landing->fd();
        const int error = retried([fd] { return ::syncfs(fd); });
        for (std::size_t k = i; k < files.size(); ++k) {
            if (plan.leader[k] == int(i) && plan.errors[k] == 0) {
                plan.errors[k] = error;
            }
        }
    }
    for (int& error : plan.errors) {
        error = error != 0 ? error : injected;
    }
}

// Syncs the data of every file, setting each one's error. The syncs run in
// a child process of their own: a sync in progress cannot be interrupted
// (nor can a process end before its threads have left such a call), so an
// interrupt ends this program at once, while the child finishes the sync of
// files that then never get their names. Where no child can be made, here.
//
// Many files on one file system cost one sync of it (syncfs), not one
// commit of its journal each: about what `sync -f` costs after them. That
// sync also waits for what other programs have written there meanwhile.
void syncAll(std::vector<PendingFiles::File>& files) {
    for (PendingFiles::File& file : files) {
        file.landing->prepare();
    }
    const int injected = sys::faults().syncError;
    SyncPlan plan = planSyncs(files);
    int results[2] = {-1, -1};
    const pid_t child = ::pipe2(results, O_CLOEXEC) == 0 ? ::fork() : -1;
    if (child == 0) {
        ::close(results[0]);
        runPlan(files, plan, injected);
        for (const int error : plan.errors) {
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
        runPlan(files, plan, injected);
        for (std::size_t i = 0; i < files.size(); ++i) {
            files[i].error = plan.errors[i];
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
