#include "terminal/expand_cli.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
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
    explicit Progress(const Options& o)
        : shown_(!o.quiet && !o.toStdout && ::isatty(STDERR_FILENO) == 1),
          verbose_(o.verbose),
          test_(o.test),
          files_(o.files.size()) {}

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
        if (!shown_ || files_ < 1) {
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
    // "[1/2] FROM -> TO  AMOUNT" in one row of the terminal: the names
    // shortened in their middles as far as needed, the rest kept whole.
    std::string line(const std::string& amount) const {
        const std::size_t room = columns() - 1;  // the last column would wrap on some terminals
        const std::string counter =
            files_ > 1 ? "[" + std::to_string(index_ + 1) + "/" + std::to_string(files_) + "] " : "";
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

// One compressed file, open through the LZ calls.
struct Opened {
    lz::ScopedHandle handle;
    lz::HeaderFacts facts;
    struct stat source {};
    std::string name;  // the source's name without folders; empty for standard input
};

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
        return std::string(causeText(lz::Cause::BadSignature));
    }
    return std::nullopt;
}

// What the run shares between its files.
class Run {
public:
    explicit Run(const Options& options) : o_(options), progress_(options) {}
    ~Run() {
        if (folder_ >= 0) {
            ::close(folder_);
        }
    }

    int all() {
        const auto began = std::chrono::steady_clock::now();
        if (o_.list) {
            return list();
        }
        if (o_.test) {
            return test(began);
        }
        // A file-size limit makes a write fail with EFBIG, told like any
        // failed write, rather than end the program unannounced.
        ::signal(SIGXFSZ, SIG_IGN);
        if (!o_.toStdout) {
            const std::string folder = o_.directory.value_or(".");
            folder_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (folder_ < 0) {
                say("farvelo: cartella '" + printable(folder) + "': " + systemReason(errno));
                return ExitFailed;
            }
            pending_.emplace(folder_);
            endAtOnceOnInterrupt();
        }
        for (std::size_t i = 0; i < o_.files.size(); ++i) {
            if (!expand(i)) {
                ++failed_;
            }
        }
        landPending();
        progress_.whole(failed_, began);
        return failed_ == 0 ? ExitDone : ExitFailed;
    }

    // The first failure to write a verbose line on standard output, 0 when
    // none failed.
    int outputError() const { return progress_.outputError(); }

private:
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

    // The expanded file's name, or nothing once the failure has been told.
    std::optional<std::string> nameFor(const std::string& file, const Opened& opened) {
        if (o_.name) {
            return *o_.name;
        }
        const RestoredName restored = restoreName(opened.name, opened.facts);
        if (restored.refused) {
            warning(file, "il nome dato dall'intestazione, '" + printable(restored.refusedName) +
                              "', non è un semplice nome di file; si usa '" + printable(restored.name) + "'");
        }
        if (restored.name.empty()) {
            failure(file, opened.name.empty() ? "nessun nome per il file espanso: usare --name o --stdout"
                                              : "nessun nome per il file espanso: usare --name");
            return std::nullopt;
        }
        return restored.name;
    }

    // What the output folder's name is shown as.
    std::string shownName(const std::string& name) const {
        return o_.directory ? *o_.directory + "/" + name : name;
    }

    // Expands one input into a file that waits, unnamed, for the landing of
    // its batch. False once its failure has been told.
    bool expand(std::size_t index) {
        const std::string& file = o_.files[index];
        Opened opened;
        if (const auto reason = open(file, opened)) {
            failure(file, *reason);
            return false;
        }
        if (o_.toStdout) {
            return toStdout(file, opened);
        }
        const std::optional<std::string> name = nameFor(file, opened);
        if (!name) {
            return false;
        }
        const std::string shown = shownName(*name);
        // A name this run has given is never given again, --force or not:
        // the second input would replace the first one's file.
        if (pending_->holds(*name)) {
            landPending();
        }
        if (const auto first = landed_.find(*name); first != landed_.end()) {
            failure(file, "'" + printable(shown) + "' è già il file espanso da '" +
                              printable(o_.files[first->second]) + "' in questa esecuzione: non si sostituisce");
            return false;
        }
        // Nothing is replaced without --force, and never the compressed file
        // itself, nor a folder.
        const sys::PathFacts existing = sys::whatIsAt(folder_, *name, sys::Links::DoNotFollow);
        if (existing.found()) {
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
        }

        // The expanded file takes the compressed file's permission bits and
        // time; one read from a pipe gets those of a new file.
        const bool fromFile = S_ISREG(opened.source.st_mode);
        auto landing = std::make_unique<sys::Landing>();
        const mode_t mode = fromFile ? opened.source.st_mode : 0666;
        int error = landing->open(folder_, *name, mode);
        if (error == EMFILE && !pending_->empty()) {
            // The files waiting hold descriptors: they land first.
            landPending();
            error = landing->open(folder_, *name, mode);
        }
        if (error != 0) {
            failure(file, "impossibile creare il file in '" + printable(o_.directory.value_or(".")) +
                              "': " + systemReason(error));
            return false;
        }
        if (fromFile) {
            landing->keepTime(opened.source.st_mtim);
        }
        progress_.start(index, file, shown, opened.facts.expandedLength);
        std::optional<std::string> fault;
        std::uint64_t written = 0;
        for (;;) {
            const std::int32_t got = lz::LZRead(opened.handle.get(), reinterpret_cast<char*>(chunk_.data()),
                                                std::int32_t(chunk_.size()));
            if (got < 0) {
                fault = readerReason();
                break;
            }
            if (got == 0) {
                break;
            }
            const std::size_t put = landing->write(chunk_.data(), std::size_t(got));
            written += put;
            if (put != std::size_t(got)) {
                fault = "scrittura di '" + printable(shown) + "' non riuscita: " + systemReason(errno);
                break;
            }
            progress_.update(written);
        }
        if (fault && !o_.keepPartial) {
            landing->abandon();
            failure(file, *fault + "; nessun file scritto");
            return false;
        }
        // Whole, or what a damaged file gave (--keep-partial): it lands with
        // the batch.
        PendingFiles::File pending;
        pending.landing = std::move(landing);
        pending.name = fault ? *name + PartialSuffix : *name;
        pending.replace = o_.force;
        pending.input = index;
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
            const std::string& file = o_.files[landed.input];
            const std::string shown = shownName(landed.name);
            if (landed.named) {
                landed_.emplace(landed.name, landed.input);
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

    bool toStdout(const std::string& file, Opened& opened) {
        for (;;) {
            const std::int32_t got = lz::LZRead(opened.handle.get(), reinterpret_cast<char*>(chunk_.data()),
                                                std::int32_t(chunk_.size()));
            if (got < 0) {
                failure(file, readerReason());
                return false;
            }
            if (got == 0) {
                return true;
            }
            if (sys::fullWrite(STDOUT_FILENO, chunk_.data(), std::size_t(got)) != std::size_t(got)) {
                failure(file, "scrittura sullo standard output non riuscita: " + systemReason(errno));
                return false;
            }
        }
    }

    // Expands every file to its end and writes nothing: one line for each
    // that fails, as -x would tell it.
    int test(std::chrono::steady_clock::time_point began) {
        std::size_t failed = 0;
        for (std::size_t i = 0; i < o_.files.size(); ++i) {
            const std::string& file = o_.files[i];
            Opened opened;
            if (const auto reason = open(file, opened)) {
                failure(file, *reason);
                ++failed;
                continue;
            }
            progress_.start(i, file, {}, opened.facts.expandedLength);
            std::uint64_t expanded = 0;
            std::int32_t got = 0;
            while ((got = lz::LZRead(opened.handle.get(), reinterpret_cast<char*>(chunk_.data()),
                                     std::int32_t(chunk_.size()))) > 0) {
                expanded += std::uint64_t(got);
                progress_.update(expanded);
            }
            if (got < 0) {
                failure(file, readerReason());
                ++failed;
                continue;
            }
            progress_.finish(expanded);
        }
        progress_.whole(failed, began);
        return failed == 0 ? ExitDone : ExitFailed;
    }

    // One row per file: format, method, stated length, stored name, the
    // name the file would get (under --directory when it is given) and the
    // file; columns lined up for people, or, with --porcelain, one line per
    // file of tab-separated fields for scripts, file first, no heading.
    int list() {
        std::vector<std::vector<std::string>> rows;
        if (!o_.porcelain) {
            rows.push_back({"formato", "metodo", "lunghezza", "memorizzato", "diventa", "file"});
        }
        bool failed = false;
        for (const std::string& file : o_.files) {
            Opened opened;
            if (const auto reason = open(file, opened)) {
                failure(file, *reason);
                failed = true;
                continue;
            }
            const RestoredName restored = restoreName(opened.name, opened.facts);
            std::string becomes = o_.name ? *o_.name : restored.name;
            if (!becomes.empty() && o_.directory) {
                becomes = *o_.directory + "/" + becomes;
            }
            const std::string length =
                opened.facts.expandedLength < 0 ? "" : std::to_string(opened.facts.expandedLength);
            // KWAJ's extra text has no field of lz::HeaderFacts yet: once it
            // has, it is a last column here ("testo", printable) and a last
            // field of the script form (scriptField).
            if (o_.porcelain) {
                rows.push_back({scriptField(file), formatName(opened.facts), methodName(opened.facts), length,
                                scriptField(restored.stored), scriptField(becomes)});
                continue;
            }
            rows.push_back({formatName(opened.facts), methodName(opened.facts), length.empty() ? "-" : length,
                            restored.stored.empty()
                                ? "-"
                                : printable(restored.stored) + (restored.refused ? " (rifiutato)" : ""),
                            becomes.empty() ? "-" : printable(becomes), printable(file)});
        }
        std::vector<std::size_t> widths(rows.empty() ? 0 : rows[0].size(), 0);
        for (const auto& row : rows) {
            for (std::size_t c = 0; c < row.size(); ++c) {
                widths[c] = std::max(widths[c], displayWidth(row[c]));
            }
        }
        std::string text;
        for (const auto& row : rows) {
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
            say("farvelo: scrittura sullo standard output non riuscita: " + systemReason(errno));
            return ExitFailed;
        }
        return failed ? ExitFailed : ExitDone;
    }

    const Options& o_;
    Progress progress_;
    int folder_ = -1;
    std::optional<PendingFiles> pending_;           // the files waiting to land in the folder
    std::map<std::string, std::size_t> landed_;   // the names given in this run, with their inputs
    std::size_t failed_ = 0;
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
