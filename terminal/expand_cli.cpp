#include "terminal/expand_cli.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lz/lz.h"
#include "sys/landing.h"
#include "sys/path_name.h"
#include "sys/path_query.h"
#include "sys/regular_file.h"
#include "sys/write_all.h"
#include "terminal/messages.h"
#include "terminal/names.h"
#include "terminal/pending_file.h"

namespace terminal {

namespace {

constexpr int ExitDone = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

constexpr const char* StandardInput = "-";
constexpr const char* PartialSuffix = ".partial";
// Expanded bytes moved per read and write.
constexpr std::size_t ChunkSize = 256 * 1024;

// What the run is asked for: the command line, its mode as the run asks it.
struct Options : CommandLine {
    explicit Options(const CommandLine& line)
        : CommandLine(line),
          list(line.mode == Mode::List),
          toStdout(line.mode == Mode::Stdout),
          test(line.mode == Mode::Test) {}
    bool list;
    bool toStdout;
    bool test;
};

// Text and newline go out in a single write, which keeps the line from being split over two calls.
// A failed write is ignored, as there is no other place to tell it.
void say(const std::string& line) {
    const std::string whole = line + "\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, whole.data(), whole.size());
}

// What a run tells as it goes. On a terminal (standard error), a line for
// each file, redrawn in place while it goes and cut to the terminal's width,
// kept when it has ended, and one for the whole at the end. With --verbose,
// one line on standard output for each file that went well, for scripts:
// the file, "espanso" or "integro", the expanded bytes and, for -x, the
// expanded file, separated by tabs.
class Progress {
public:
    // `files`: how many files the run has, 0 when it is not known ahead.
    Progress(const Options& o, std::size_t files)
        : shown_(!o.quiet && !o.toStdout && ::isatty(STDERR_FILENO) == 1),
          verbose_(o.verbose),
          test_(o.test),
          files_(files) {}

    void start(std::size_t index, const std::string& from, const std::string& to, std::int64_t length) {
        index_ = index;
        from_ = from;
        to_ = to;
        length_ = length;
        last_ = {};
        update(0, true);
    }
    void update(std::uint64_t done, bool force = false) {
        if (!shown_) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - last_ < std::chrono::milliseconds(100)) {
            return;
        }
        last_ = now;
        const std::string amount =
            length_ > 0 ? std::to_string(std::min<std::uint64_t>(100, done * 100 / std::uint64_t(length_))) + "%"
                        : readableSize(done);
        write("\r\033[K" + line(amount));
    }
    void finish(std::uint64_t bytes) {
        if (verbose_) {
            clear();
            std::string fields = scriptField(from_) + (test_ ? "\tintegro\t" : "\tespanso\t") + std::to_string(bytes);
            if (!test_) {
                fields += "\t" + scriptField(to_);
            }
            fields += "\n";
            if (sys::fullWrite(STDOUT_FILENO, fields.data(), fields.size()) != fields.size()) {
                outputError_ = outputError_ != 0 ? outputError_ : errno;
            }
        } else if (shown_) {
            write("\r\033[K" + line(readableSize(bytes)) + "\n");
        }
        bytes_ += bytes;
        ++done_;
    }
    // Clears the file's line before a failure is told.
    void clear() {
        if (shown_) {
            write("\r\033[K");
        }
    }
    void whole(std::size_t failed, std::chrono::steady_clock::time_point began) {
        if (!shown_) {
            return;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        char time[32];
        std::snprintf(time, sizeof time, "%.2f s", seconds);
        const char* what = test_ ? (done_ == 1 ? " file integro" : " file integri")
                                 : (done_ == 1 ? " file espanso" : " file espansi");
        std::string text = std::to_string(done_) + what + " (" + readableSize(bytes_) + ") in " + time;
        for (char& c : text) {
            if (c == '.') {
                c = ',';
            }
        }
        if (failed > 0) {
            text += "; " + std::to_string(failed) + (failed == 1 ? " non riuscito" : " non riusciti");
        }
        write(text + "\n");
    }

    // The first failure to write a verbose line, 0 when none failed.
    int outputError() const { return outputError_; }

private:
    // "[1/2] FROM -> TO  AMOUNT" in one row of the terminal ("[1]" when the
    // count is not known): the names shortened in their middles as far as
    // needed, the rest kept whole.
    std::string line(const std::string& amount) const {
        const std::size_t room = columns() - 1;  // the last column would wrap on some terminals
        const std::string counter =
            files_ == 0  ? "[" + std::to_string(index_ + 1) + "] "
            : files_ > 1 ? "[" + std::to_string(index_ + 1) + "/" + std::to_string(files_) + "] "
                         : "";
        const std::string arrow = to_.empty() ? "" : " -> ";
        const std::string tail = "  " + amount;
        const std::size_t fixed = displayWidth(counter) + arrow.size() + displayWidth(tail);
        const std::size_t names = room > fixed ? room - fixed : 0;
        std::string from = printable(from_);
        std::string to = printable(to_);
        const std::size_t fromWidth = displayWidth(from);
        const std::size_t toWidth = displayWidth(to);
        if (fromWidth + toWidth > names) {
            // Each name its half, the room one of them leaves to the other.
            const std::size_t half = to.empty() ? names : names / 2;
            const std::size_t fromRoom = toWidth < names - half ? names - toWidth
                                         : fromWidth < half      ? fromWidth
                                                                 : half;
            from = shortenMiddle(from, fromRoom);
            to = shortenMiddle(to, names - displayWidth(from));
        }
        return shortenMiddle(counter + from + arrow + to + tail, room);
    }
    static std::size_t columns() {
        winsize size{};
        if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) {
            return size.ws_col;
        }
        return DefaultColumns;
    }
    static void write(const std::string& text) {
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    }

    static constexpr std::size_t DefaultColumns = 80;

    bool shown_;
    bool verbose_;
    bool test_;
    std::size_t files_;
    std::size_t index_ = 0;
    std::string from_;
    std::string to_;
    std::int64_t length_ = -1;
    std::chrono::steady_clock::time_point last_{};
    std::uint64_t bytes_ = 0;
    std::size_t done_ = 0;
    int outputError_ = 0;
};

// A descriptor held for a scope.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.fd_, -1));
        }
        return *this;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

// One compressed file, open through the LZ calls.
struct Opened {
    lz::ScopedHandle handle;
    lz::HeaderFacts facts;
    // Identity of the compressed file, which expand compares with the target so as not to write
    // over its own source.
    struct stat source {};
    std::string name;  // the source's name without folders; empty for standard input
};

// Reads the header of the file open at `fd`, which the handle takes over.
// On failure gives the reason; `plain`, when given, tells that the file is
// no compressed file at all (it has neither signature).
std::optional<std::string> readHeader(int fd, Opened& opened, bool* plain = nullptr) {
    if (::fstat(fd, &opened.source) != 0) {
        const int error = errno;
        ::close(fd);
        return systemReason(error);
    }
    const std::int32_t handle = lz::LZOpenDescriptor(fd);
    opened.handle.reset(handle);
    if (handle < 0) {
        return readerReason();
    }
    if (lz::LZInit(handle) != lz::ErrorBadHandle || !lz::LZHeaderFacts(handle, opened.facts)) {
        if (plain) {
            *plain = true;
        }
        return std::string(causeText(lz::Cause::BadSignature));
    }
    return std::nullopt;
}

// Opens `file` as a compressed file; on failure gives the reason. Never
// blocks: a named pipe, a device or a folder is refused before it is read.
std::optional<std::string> open(const std::string& file, Opened& opened) {
    int fd = -1;
    if (file == StandardInput) {
        // Nobody types compressed data: a terminal would only wait.
        if (::isatty(STDIN_FILENO) == 1) {
            return std::string(
                "lo standard input è un terminale: dare i dati compressi da un file o da una pipe");
        }
        fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            return systemReason(errno);
        }
    } else {
        const sys::OpenResult result = sys::openRegularFile(file.c_str(), O_RDONLY);
        if (!result.ok()) {
            return result.error != 0 ? systemReason(result.error)
                                     : notAFile(sys::whatIsAt(file, sys::Links::Follow).kind);
        }
        fd = result.fd;
        opened.name = std::string(sys::nameAfterLastSeparator(file));
    }
    return readHeader(fd, opened);
}

// A folder that expanded files go into: its descriptor (not owned; -1 until
// something goes there), which folder it is, and how it is shown before a
// name ("" for the working folder, "../out/", "disco/sub/").
struct Destination {
    int fd = -1;
    sys::FileId id;
    std::string shown;
};

// A folder of a walk (-r): the folder read, and where its files' expansions
// go: under --directory a folder of the same name in the one above's, made
// when a file first needs it; without it, the folder itself.
struct Level {
    Level* above = nullptr;
    std::string name;  // its name in the folder above
    Descriptor source;
    std::string shown;  // the folder read, as shown before a name: "disco/sub/"
    Descriptor made;    // the destination folder, when it is not `source`
    Destination destination;
    int error = 0;         // why the destination folder could not be made, once met
    std::string failedAt;  // ... and which folder it was, as shown
};

// An entry of a folder that may be a compressed file: a regular file, or a
// link to one.
struct Candidate {
    std::string name;
    bool link;
};

// The identity of a file, as a key.
using FileKey = std::pair<dev_t, ino_t>;
FileKey keyOf(const sys::FileId& id) { return {id.device, id.inode}; }
FileKey keyOf(const struct stat& status) { return {status.st_dev, status.st_ino}; }

std::string withoutSlash(const std::string& shown) {
    return shown.size() > 1 && shown.back() == '/' ? shown.substr(0, shown.size() - 1) : shown;
}

// Whether the file `name` in the folder open at `folder` may be a
// compressed file: it has a signature, or it cannot be read to tell.
bool mayBeCompressed(int folder, const std::string& name) {
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return true;
    }
    Opened opened;
    bool plain = false;
    return !readHeader(fd, opened, &plain) || !plain;
}

// Makes the folder `name` in the folder open at `above`, as mkdir -p makes
// the folders on a path (the umask's bits, and always the owner's write and
// search), unless it is there; then opens it, never through a link. 0 or
// the errno value (ELOOP: a link is there; ENOTDIR: something else than a
// folder). `made` is set once a call has made it.
int makeFolder(int above, const std::string& name, Descriptor& folder, bool& made) {
    if (::mkdirat(above, name.c_str(), 0777) == 0) {
        made = true;
    } else if (errno != EEXIST) {
        return errno;
    }
    const int fd = ::openat(above, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error != ELOOP && error != ENOTDIR) {
            return error;
        }
        return sys::whatIsAt(above, name, sys::Links::DoNotFollow).kind == sys::Kind::Link ? ELOOP : ENOTDIR;
    }
    folder.reset(fd);
    struct stat status {};
    constexpr mode_t OwnerWriteAndSearch = S_IWUSR | S_IXUSR;
    if (made && ::fstat(fd, &status) == 0 && (status.st_mode & OwnerWriteAndSearch) != OwnerWriteAndSearch) {
        ::fchmod(fd, (status.st_mode & 07777) | OwnerWriteAndSearch);
    }
    return 0;
}

// Each file waiting to land holds two descriptors (its own and its
// folder's): the soft limit is raised as far as the hard one allows, so that
// a batch is bounded by its bytes rather than by the descriptors. Nothing
// here waits with select(), which a descriptor above 1023 would break. Gives
// how many descriptors the process may then hold.
std::size_t allowManyDescriptors() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 1024;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        const rlim_t before = limit.rlim_cur;
        limit.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            limit.rlim_cur = before;
        }
    }
    return limit.rlim_cur == RLIM_INFINITY ? std::size_t(-1) : std::size_t(limit.rlim_cur);
}

// What the run shares between its files.
class Run {
public:
    explicit Run(const Options& options) : o_(options), progress_(options, knownCount(options)) {}

    int all() {
        const auto began = std::chrono::steady_clock::now();
        const bool writes = !o_.list && !o_.test && !o_.toStdout;
        if (!o_.toStdout) {
            top_.shown = o_.directory ? *o_.directory + "/" : "";
        }
        if (writes || o_.toStdout) {
            // A file-size limit makes a write fail with EFBIG, told like any
            // failed write, rather than end the program unannounced.
            ::signal(SIGXFSZ, SIG_IGN);
        }
        if (writes) {
            const std::string folder = o_.directory.value_or(".");
            topFolder_.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (topFolder_.get() < 0) {
                say("farvelo: cartella '" + printable(folder) + "': " + systemReason(errno));
                return ExitFailed;
            }
            top_.fd = topFolder_.get();
            top_.id = sys::whatIsOpen(top_.fd).id;
            pending_.emplace(allowManyDescriptors());
            endAtOnceOnInterrupt();
        } else if (o_.directory && o_.recursive) {
            // Only to pass the output folder over in a walk.
            top_.id = sys::whatIsAt(*o_.directory, sys::Links::Follow).id;
        }
        // No FILE given is replaced, not even with --force, when it is a
        // compressed file another one's expansion would take the name of.
        for (const std::string& file : o_.files) {
            const sys::PathFacts facts =
                file == StandardInput ? sys::PathFacts{} : sys::whatIsAt(file, sys::Links::Follow);
            if (facts.kind == sys::Kind::File) {
                inputs_.insert(keyOf(facts.id));
            }
        }
        for (const std::string& file : o_.files) {
            if (o_.recursive && file != StandardInput &&
                sys::whatIsAt(file, sys::Links::Follow).kind == sys::Kind::Folder) {
                walkFrom(file);
                continue;
            }
            Opened opened;
            if (const auto reason = open(file, opened)) {
                failure(file, *reason);
                ++failed_;
                continue;
            }
            take(file, opened, nullptr);
        }
        landPending();
        if (o_.list) {
            printList();
        } else {
            progress_.whole(failed_, began);
        }
        return failed_ == 0 ? ExitDone : ExitFailed;
    }

    // The first failure to write a verbose line or the list on standard
    // output, 0 when none failed.
    int outputError() const { return outputError_ != 0 ? outputError_ : progress_.outputError(); }

private:
    // How many files the run has, when no folder is walked: -r with a
    // folder finds its count only as it goes.
    static std::size_t knownCount(const Options& o) {
        if (o.recursive) {
            for (const std::string& file : o.files) {
                if (file != StandardInput &&
                    sys::whatIsAt(file, sys::Links::Follow).kind == sys::Kind::Folder) {
                    return 0;
                }
            }
        }
        return o.files.size();
    }

    void failure(const std::string& file, const std::string& reason) {
        progress_.clear();
        say("farvelo: " + printable(file) + ": " + reason);
    }
    void warning(const std::string& file, const std::string& text) {
        if (!o_.quiet) {
            progress_.clear();
            say("farvelo: " + printable(file) + ": attenzione: " + text);
        }
    }
    // Data complete, followed by padding only: the file is whole, and told.
    void warnOfPadding(const std::string& file, const Opened& opened) {
        const std::int64_t padding = lz::LZPaddingAfterEnd(opened.handle.get());
        if (padding > 0) {
            warning(file, "dopo la fine dei dati compressi seguono " + std::to_string(padding) +
                              " byte di riempimento (0x00 o 0x1A), tralasciati");
        }
    }

    // Does what the mode asks with one compressed file, open; `level` is
    // the folder of a walk it was found in, null for a FILE.
    void take(const std::string& file, Opened& opened, Level* level) {
        const std::size_t index = count_++;
        bool done = false;
        if (o_.list) {
            done = listRow(file, opened, level ? level->destination.shown : top_.shown);
        } else if (o_.test) {
            done = test(index, file, opened);
        } else if (o_.toStdout) {
            done = toStdout(file, opened);
        } else {
            done = expand(index, file, opened, level);
        }
        if (!done) {
            ++failed_;
        }
    }

    // --- The walk of a folder (-r) ---------------------------------------

    // A descriptor from `open`; when there is none to spare, the files
    // waiting to land, which hold many, land first and it is tried again.
    template <class Open>
    int opening(Open open) {
        int fd = open();
        if (fd < 0 && errno == EMFILE && pending_ && !pending_->empty()) {
            landPending();
            fd = open();
        }
        return fd;
    }

    // Walks the folder `folder`, given as a FILE (a link to a folder is
    // followed here, as the user named it).
    void walkFrom(const std::string& folder) {
        Level root;
        root.source.reset(
            opening([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC); }));
        if (root.source.get() < 0) {
            failure(folder, systemReason(errno));
            ++failed_;
            return;
        }
        const sys::FileId id = sys::whatIsOpen(root.source.get()).id;
        // A folder is walked once in a run, also when it is given twice or
        // within another one given.
        if (!walked_.insert(keyOf(id)).second) {
            return;
        }
        root.shown = folder.ends_with('/') ? folder : folder + "/";
        if (o_.directory) {
            root.destination = top_;
        } else {
            root.destination = {root.source.get(), id, root.shown};
        }
        walk(root);
    }

    // The files of a folder first, each name in its turn, then its folders.
    void walk(Level& level) {
        std::vector<Candidate> files;
        std::vector<std::string> folders;
        if (!read(level, files, folders)) {
            return;
        }
        for (const Candidate& candidate : files) {
            takeFromWalk(level, candidate);
        }
        for (const std::string& name : folders) {
            Level below;
            below.above = &level;
            below.name = name;
            below.shown = level.shown + name + "/";
            below.source.reset(opening([&] {
                return ::openat(level.source.get(), name.c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            }));
            if (below.source.get() < 0) {
                // Gone, or no longer a folder (a link now): nothing to walk.
                if (errno != ENOENT && errno != ELOOP && errno != ENOTDIR) {
                    failure(withoutSlash(below.shown), systemReason(errno));
                    ++failed_;
                }
                continue;
            }
            const sys::FileId id = sys::whatIsOpen(below.source.get()).id;
            // The output folder inside the tree is not walked, nor a folder
            // met before (a loop of mounts).
            if ((o_.directory && id == top_.id) || !walked_.insert(keyOf(id)).second) {
                continue;
            }
            if (o_.directory) {
                below.destination.shown = level.destination.shown + name + "/";
            } else {
                below.destination = {below.source.get(), id, below.shown};
            }
            walk(below);
        }
    }

    // The names of a folder, in order: the files that may be compressed
    // (regular files and links to them) and the folders (not links to
    // them); anything else is passed over. False once a failure to read it
    // has been told.
    bool read(Level& level, std::vector<Candidate>& files, std::vector<std::string>& folders) {
        const auto unreadable = [&](int error) {
            failure(withoutSlash(level.shown), systemReason(error));
            ++failed_;
            return false;
        };
        const int fd = opening([&] { return ::fcntl(level.source.get(), F_DUPFD_CLOEXEC, 0); });
        DIR* folder = fd < 0 ? nullptr : ::fdopendir(fd);
        if (!folder) {
            const int error = errno;
            if (fd >= 0) {
                ::close(fd);
            }
            return unreadable(error);
        }
        std::vector<std::string> names;
        errno = 0;
        while (const dirent* entry = ::readdir(folder)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") {
                names.emplace_back(name);
            }
            errno = 0;
        }
        const int error = errno;
        ::closedir(folder);
        if (error != 0) {
            return unreadable(error);
        }
        std::sort(names.begin(), names.end());
        for (std::string& name : names) {
            struct stat status {};
            if (::fstatat(level.source.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) {
                    continue;  // gone meanwhile
                }
                // A folder that can be listed but not searched: told once.
                return unreadable(errno);
            }
            bool link = false;
            if (S_ISLNK(status.st_mode)) {
                // A link to a file is read as the file; one to a folder is
                // not followed, and a loop of links leads nowhere.
                link = true;
                if (::fstatat(level.source.get(), name.c_str(), &status, 0) != 0 ||
                    !S_ISREG(status.st_mode)) {
                    continue;
                }
            }
            if (S_ISDIR(status.st_mode)) {
                folders.push_back(std::move(name));
            } else if (S_ISREG(status.st_mode)) {
                inputs_.insert(keyOf(status));
                files.push_back({std::move(name), link});
            }
        }
        return true;
    }

    // A file met in a walk: taken if it is a compressed file, passed over
    // quietly if it is not.
    void takeFromWalk(Level& level, const Candidate& candidate) {
        const std::string file = level.shown + candidate.name;
        const int fd = opening([&] {
            return ::openat(level.source.get(), candidate.name.c_str(),
                            O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (candidate.link ? 0 : O_NOFOLLOW));
        });
        if (fd < 0) {
            if (errno != ENOENT && errno != ELOOP) {
                failure(file, systemReason(errno));
                ++failed_;
            }
            return;
        }
        Opened opened;
        opened.name = candidate.name;
        bool plain = false;
        if (const auto reason = readHeader(fd, opened, &plain)) {
            if (!plain) {
                failure(file, *reason);
                ++failed_;
            }
            return;
        }
        if (!S_ISREG(opened.source.st_mode)) {
            return;  // changed meanwhile into something else
        }
        take(file, opened, &level);
    }

    // The destination folder of a walk's level, made and opened the first
    // time a file needs it; null once the failure has been told.
    const Destination* destinationOf(const std::string& file, Level& level) {
        if (prepareDestination(level) == 0) {
            return &level.destination;
        }
        failure(file, "impossibile creare la cartella '" + printable(withoutSlash(level.failedAt)) +
                          "': " + folderReason(level.error));
        return nullptr;
    }

    // 0, or the errno value of the first folder on the way that could not be
    // made.
    int prepareDestination(Level& level) {
        if (level.destination.fd >= 0 || level.error != 0) {
            return level.error;
        }
        if (const int error = prepareDestination(*level.above)) {
            level.error = error;
            level.failedAt = level.above->failedAt;
            return error;
        }
        bool made = false;
        const int above = level.above->destination.fd;
        int error = makeFolder(above, level.name, level.made, made);
        if (error == EMFILE && !pending_->empty()) {
            landPending();
            error = makeFolder(above, level.name, level.made, made);
        }
        if (error != 0) {
            level.error = error;
            level.failedAt = level.destination.shown;
            return error;
        }
        if (made) {
            // Its name goes on the disk with the files that land in it.
            pending_->syncWithNextBatch(above);
        }
        level.destination.fd = level.made.get();
        level.destination.id = sys::whatIsOpen(level.destination.fd).id;
        return 0;
    }

    static std::string folderReason(int error) {
        if (error == ELOOP) {
            return "è un collegamento simbolico, che non si segue";
        }
        if (error == ENOTDIR) {
            return "esiste già e non è una cartella";
        }
        return systemReason(error);
    }

    // --- Expansion (-x) ----------------------------------------------------

    // The expanded file's name, or nothing once the failure has been told.
    std::optional<std::string> nameFor(const std::string& file, const Opened& opened) {
        // A name from the command line wins over the header and needs no test here, since parse
        // has already put it through isPlainName.
        if (o_.name) {
            return *o_.name;
        }
        const RestoredName restored = restoreName(opened.name, opened.facts);
        if (restored.refused) {
            warning(file, "il nome dato dall'intestazione, '" + printable(restored.refusedName) +
                              "', non è un semplice nome di file; si usa '" + printable(restored.name) + "'");
        }
        // Happens for standard input when the header stores no usable name, and for a source
        // called just "_" whose header adds nothing. The advice differs because --stdout is
        // suggested only for standard input.
        if (restored.name.empty()) {
            failure(file, opened.name.empty() ? "nessun nome per il file espanso: usare --name o --stdout"
                                              : "nessun nome per il file espanso: usare --name");
            return std::nullopt;
        }
        return restored.name;
    }

    // Whether `name` may be given in `destination`: never twice in one run,
    // nothing replaced without --force, and never the compressed file
    // itself, another compressed file of this run, or a folder. False once
    // the refusal has been told.
    bool mayTake(const std::string& file, const Opened& opened, const Destination& destination,
                 const std::string& name) {
        const std::string shown = destination.shown + name;
        // A name this run has given is never given again, --force or not:
        // the second input would replace the first one's file.
        if (pending_->holds(destination.id, name)) {
            landPending();
        }
        if (const auto first = landed_.find({keyOf(destination.id), name}); first != landed_.end()) {
            failure(file, "'" + printable(shown) + "' è già il file espanso da '" + printable(first->second) +
                              "' in questa esecuzione: non si sostituisce");
            return false;
        }
        const sys::PathFacts existing = sys::whatIsAt(destination.fd, name, sys::Links::DoNotFollow);
        if (!existing.found()) {
            return true;
        }
        if (existing.is(sys::FileId{opened.source.st_dev, opened.source.st_ino})) {
            failure(file, "il file espanso '" + printable(shown) +
                              "' sarebbe il file compresso stesso: usare --name o --directory");
            return false;
        }
        if (existing.kind == sys::Kind::Folder) {
            failure(file, "'" + printable(shown) + "' è una cartella");
            return false;
        }
        if (!o_.force) {
            failure(file, "'" + printable(shown) + "' esiste già (--force per sostituirlo)");
            return false;
        }
        if (existing.kind == sys::Kind::File && inputs_.count(keyOf(existing.id)) != 0 &&
            mayBeCompressed(destination.fd, name)) {
            failure(file, "'" + printable(shown) +
                              "' è un altro file compresso di questa esecuzione: non si sostituisce");
            return false;
        }
        return true;
    }

    // An unnamed file in `destination` for `name`, with the compressed
    // file's permission bits and time (one read from a pipe gets those of a
    // new file). Nothing once the failure has been told.
    std::unique_ptr<sys::Landing> landingFor(const std::string& file, const Opened& opened,
                                             const Destination& destination, const std::string& name) {
        const bool fromFile = S_ISREG(opened.source.st_mode);
        auto landing = std::make_unique<sys::Landing>();
        const mode_t mode = fromFile ? opened.source.st_mode : 0666;
        int error = landing->open(destination.fd, name, mode);
        if (error == EMFILE && !pending_->empty()) {
            // The files waiting hold descriptors: they land first.
            landPending();
            error = landing->open(destination.fd, name, mode);
        }
        if (error != 0) {
            failure(file, "impossibile creare il file in '" +
                              printable(destination.shown.empty() ? "." : withoutSlash(destination.shown)) +
                              "': " + systemReason(error));
            return nullptr;
        }
        if (fromFile) {
            landing->keepTime(opened.source.st_mtim);
        }
        return landing;
    }

    // Reads the input to its end into `landing`, the progress told as it
    // goes; `written` counts the bytes in the file. What went wrong, or
    // nothing.
    std::optional<std::string> expandInto(sys::Landing& landing, const std::string& file, Opened& opened,
                                          const std::string& shown, std::uint64_t& written) {
        for (;;) {
            const std::int32_t got = lz::LZRead(opened.handle.get(), reinterpret_cast<char*>(chunk_.data()),
                                                std::int32_t(chunk_.size()));
            if (got < 0) {
                return readerReason();
            }
            if (got == 0) {
                warnOfPadding(file, opened);
                return std::nullopt;
            }
            const std::size_t put = landing.write(chunk_.data(), std::size_t(got));
            written += put;
            if (put != std::size_t(got)) {
                return "scrittura di '" + printable(shown) + "' non riuscita: " + systemReason(errno);
            }
            progress_.update(written);
        }
    }

    // Expands one input into a file that waits, unnamed, for the landing of
    // its batch. False once its failure has been told.
    bool expand(std::size_t index, const std::string& file, Opened& opened, Level* level) {
        const std::optional<std::string> name = nameFor(file, opened);
        if (!name) {
            return false;
        }
        const Destination* destination = level ? destinationOf(file, *level) : &top_;
        if (!destination || !mayTake(file, opened, *destination, *name)) {
            return false;
        }
        std::unique_ptr<sys::Landing> landing = landingFor(file, opened, *destination, *name);
        if (!landing) {
            return false;
        }
        const std::string shown = destination->shown + *name;
        progress_.start(index, file, shown, opened.facts.expandedLength);
        std::uint64_t written = 0;
        const std::optional<std::string> fault = expandInto(*landing, file, opened, shown, written);
        if (fault && !o_.keepPartial) {
            landing->abandon();
            failure(file, *fault + "; nessun file scritto");
            return false;
        }
        // Whole, or what a damaged file gave (--keep-partial): it lands with
        // the batch.
        PendingFiles::File pending;
        pending.landing = std::move(landing);
        pending.folder = destination->id;
        pending.name = fault ? *name + PartialSuffix : *name;
        pending.replace = o_.force;
        pending.input = index;
        pending.source = file;
        pending.shown = destination->shown + pending.name;
        pending.bytes = written;
        pending.fault = fault;
        pending_->add(std::move(pending));
        if (pending_->full()) {
            landPending();
        }
        return true;
    }

    // Lands the files waiting, and tells how each ended.
    void landPending() {
        if (!pending_ || pending_->empty()) {
            return;
        }
        for (const PendingFiles::File& landed : pending_->land()) {
            const std::string& file = landed.source;
            const std::string& shown = landed.shown;
            if (landed.named) {
                landed_.emplace(std::pair{keyOf(landed.folder), landed.name}, landed.source);
            }
            if (landed.fault) {
                // A damaged file: its failure, and where what it gave went.
                ++failed_;
                if (landed.named) {
                    failure(file, *landed.fault + "; i " + std::to_string(landed.bytes) + " byte espansi sono in '" +
                                      printable(shown) + "'");
                } else {
                    failure(file, *landed.fault + "; la parte espansa non si è potuta tenere in '" +
                                      printable(landed.name) + "': " + systemReason(landed.error));
                }
                continue;
            }
            if (landed.error == 0) {
                progress_.start(landed.input, file, shown, std::int64_t(landed.bytes));
                progress_.finish(landed.bytes);
                continue;
            }
            ++failed_;
            failure(file, landed.named ? "'" + printable(shown) + "' ha il suo nome, ma la cartella non è sul disco: " +
                                             systemReason(landed.error)
                          : landed.error == EEXIST
                              ? "'" + printable(shown) + "' è comparso nel frattempo: non è stato sostituito"
                              : "impossibile salvare '" + printable(shown) + "': " + systemReason(landed.error));
        }
    }

    // --- To standard output (-c), the test (-t), the list (-l) -------------

    bool toStdout(const std::string& file, Opened& opened) {
        for (;;) {
            const std::int32_t got = lz::LZRead(opened.handle.get(), reinterpret_cast<char*>(chunk_.data()),
                                                std::int32_t(chunk_.size()));
            if (got < 0) {
                failure(file, readerReason());
                return false;
            }
            if (got == 0) {
                warnOfPadding(file, opened);
                return true;
            }
            if (sys::fullWrite(STDOUT_FILENO, chunk_.data(), std::size_t(got)) != std::size_t(got)) {
                failure(file, "scrittura sullo standard output non riuscita: " + systemReason(errno));
                return false;
            }
        }
    }

    // Expands the file to its end and writes nothing; its failure is told
    // as -x would tell it.
    bool test(std::size_t index, const std::string& file, Opened& opened) {
        progress_.start(index, file, {}, opened.facts.expandedLength);
        std::uint64_t expanded = 0;
        std::int32_t got = 0;
        while ((got = lz::LZRead(opened.handle.get(), reinterpret_cast<char*>(chunk_.data()),
                                 std::int32_t(chunk_.size()))) > 0) {
            expanded += std::uint64_t(got);
            progress_.update(expanded);
        }
        if (got < 0) {
            failure(file, readerReason());
            return false;
        }
        warnOfPadding(file, opened);
        progress_.finish(expanded);
        return true;
    }

    // One row per file: format, method, stated length, stored name, the
    // name the file would get (where -x would put it), the file and KWAJ's
    // extra text; or, with --porcelain, the file first and the same fields,
    // tab-separated, for scripts.
    bool listRow(const std::string& file, const Opened& opened, const std::string& folderShown) {
        const RestoredName restored = restoreName(opened.name, opened.facts);
        std::string becomes = o_.name ? *o_.name : restored.name;
        if (!becomes.empty()) {
            becomes = folderShown + becomes;
        }
        const std::string length =
            opened.facts.expandedLength < 0 ? "" : std::to_string(opened.facts.expandedLength);
        const std::string& text = opened.facts.text;
        if (o_.porcelain) {
            rows_.push_back({scriptField(file), formatName(opened.facts), methodName(opened.facts), length,
                             scriptField(restored.stored), scriptField(becomes), scriptField(text)});
            return true;
        }
        rows_.push_back({formatName(opened.facts), methodName(opened.facts), length.empty() ? "-" : length,
                         restored.stored.empty()
                             ? "-"
                             : printable(restored.stored) + (restored.refused ? " (rifiutato)" : ""),
                         becomes.empty() ? "-" : printable(becomes), printable(file),
                         text.empty() ? "-" : printable(text)});
        return true;
    }

    // The list: columns lined up for people, under a heading; for scripts,
    // tab-separated fields and no heading.
    void printList() {
        if (rows_.empty()) {
            return;
        }
        if (!o_.porcelain) {
            rows_.insert(rows_.begin(),
                         {"formato", "metodo", "lunghezza", "memorizzato", "diventa", "file", "testo"});
        }
        std::vector<std::size_t> widths(rows_[0].size(), 0);
        for (const auto& row : rows_) {
            for (std::size_t c = 0; c < row.size(); ++c) {
                widths[c] = std::max(widths[c], displayWidth(row[c]));
            }
        }
        std::string text;
        for (const auto& row : rows_) {
            for (std::size_t c = 0; c < row.size(); ++c) {
                text += row[c];
                if (c + 1 < row.size()) {
                    text += o_.porcelain ? std::string("\t")
                                         : std::string(widths[c] - displayWidth(row[c]) + 2, ' ');
                }
            }
            text += "\n";
        }
        if (sys::fullWrite(STDOUT_FILENO, text.data(), text.size()) != text.size()) {
            outputError_ = errno;
        }
    }

    const Options& o_;
    Progress progress_;
    Descriptor topFolder_;
    Destination top_;                      // the working folder, or --directory
    std::optional<PendingFiles> pending_;  // the files waiting to land
    // The names given in this run, in their folders, with the inputs they came from.
    std::map<std::pair<FileKey, std::string>, std::string> landed_;
    std::set<FileKey> inputs_;  // the regular files among the inputs: the FILEs, the files walked
    std::set<FileKey> walked_;  // the folders walked
    std::vector<std::vector<std::string>> rows_;  // the list's
    std::size_t count_ = 0;                       // the compressed files taken so far
    std::size_t failed_ = 0;
    int outputError_ = 0;
    // One buffer serves all files in turn; its size fits the 32-bit count that LZRead takes.
    std::vector<std::uint8_t> chunk_ = std::vector<std::uint8_t>(ChunkSize);
};

}  // namespace

int run(const CommandLine& line, const std::string& help, const std::string& version) {
    if (!line.problem.empty()) {
        say("farvelo: " + line.problem + "\nUsare 'farvelo --help' per maggiori informazioni.");
        return ExitUsage;
    }
    if (line.help || line.version) {
        const std::string& text = line.help ? help : version;
        return sys::fullWrite(STDOUT_FILENO, text.data(), text.size()) == text.size() ? ExitDone : ExitFailed;
    }
    const Options options(line);
    Run run(options);
    const int status = run.all();
    if (const int error = run.outputError()) {
        say("farvelo: scrittura sullo standard output non riuscita: " + systemReason(error));
        return ExitFailed;
    }
    return status;
}

int run(const std::vector<std::string>& arguments, const std::string& help, const std::string& version) {
    return run(readCommandLine(arguments, ::isatty(STDIN_FILENO) == 1), help, version);
}

}  // namespace terminal
