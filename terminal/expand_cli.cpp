#include "terminal/expand_cli.h"

#include <fcntl.h>
#include <signal.h>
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

struct Options {
    bool help = false;
    bool version = false;
    bool expand = false;
    bool list = false;
    bool force = false;
    bool keepPartial = false;
    bool toStdout = false;
    bool quiet = false;
    std::optional<std::string> directory;
    std::optional<std::string> name;
    std::vector<std::string> files;
};

struct Parsed {
    Options options;
    std::string problem;  // empty when the command line is right
};

// Reads the options in the usual way: long ones with their value after "="
// or as the next argument, short ones alone or in a group ("-xf"), a value
// of -d after it or as the next argument; "--" ends the options, and "-"
// alone is standard input.
Parsed parse(const std::vector<std::string>& arguments) {
    Parsed parsed;
    Options& o = parsed.options;
    bool optionsEnded = false;
    const auto fail = [&](const std::string& problem) {
        if (parsed.problem.empty()) {
            parsed.problem = problem;
        }
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            o.files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // The value of an option that takes one.
        const auto value = [&](const std::string& option, std::optional<std::string> attached,
                               std::optional<std::string>& into) {
            if (!attached) {
                if (i + 1 >= arguments.size()) {
                    fail("l'opzione '" + option + "' vuole un valore");
                    return;
                }
                attached = arguments[++i];
            }
            if (attached->empty()) {
                fail("il valore di '" + option + "' è vuoto");
            }
            into = *attached;
        };
        if (argument.rfind("--", 0) == 0) {
            const auto equals = argument.find('=');
            const std::string option = argument.substr(0, equals);
            const std::optional<std::string> attached =
                equals == std::string::npos ? std::nullopt : std::optional(argument.substr(equals + 1));
            bool* flag = option == "--expand"         ? &o.expand
                         : option == "--list"         ? &o.list
                         : option == "--force"        ? &o.force
                         : option == "--keep-partial" ? &o.keepPartial
                         : option == "--stdout"       ? &o.toStdout
                         : option == "--quiet"        ? &o.quiet
                         : option == "--help"         ? &o.help
                         : option == "--version"      ? &o.version
                                                      : nullptr;
            if (flag) {
                if (attached) {
                    fail("l'opzione '" + option + "' non vuole un valore");
                }
                *flag = true;
            } else if (option == "--directory") {
                value(option, attached, o.directory);
            } else if (option == "--name") {
                value(option, attached, o.name);
            } else {
                fail("opzione non riconosciuta: '" + argument + "'");
            }
            continue;
        }
        for (std::size_t at = 1; at < argument.size(); ++at) {
            const char letter = argument[at];
            bool* flag = letter == 'x'   ? &o.expand
                         : letter == 'l' ? &o.list
                         : letter == 'f' ? &o.force
                         : letter == 'c' ? &o.toStdout
                         : letter == 'q' ? &o.quiet
                         : letter == 'h' ? &o.help
                                         : nullptr;
            if (flag) {
                *flag = true;
            } else if (letter == 'd') {
                const std::optional<std::string> attached =
                    at + 1 < argument.size() ? std::optional(argument.substr(at + 1)) : std::nullopt;
                value("-d", attached, o.directory);
                break;
            } else {
                fail(std::string("opzione non riconosciuta: '-") + letter + "'");
            }
        }
    }
    if (o.help || o.version || !parsed.problem.empty()) {
        return parsed;
    }
    if (o.files.empty()) {
        fail(o.list ? "nessun file da elencare" : "nessun file da espandere");
    } else if (o.list && (o.toStdout || o.keepPartial || o.force)) {
        fail("--list non espande: non vale con --stdout, --force o --keep-partial");
    } else if (o.toStdout && o.files.size() > 1) {
        fail("--stdout scrive l'espansione di un file solo");
    } else if (o.toStdout && (o.directory || o.name || o.keepPartial)) {
        fail("--stdout non scrive file: non vale con --directory, --name o --keep-partial");
    } else if (o.name && o.files.size() > 1) {
        fail("--name dà il nome a un file solo");
    } else if (o.name && !isPlainName(*o.name)) {
        fail("--name vuole un nome di file senza cartella ('" + printable(*o.name) +
             "'); la cartella si sceglie con --directory");
    }
    return parsed;
}

void say(const std::string& line) {
    const std::string whole = line + "\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, whole.data(), whole.size());
}

// The progress lines on a terminal: one for each file as it goes and when it
// has ended, and one for the whole at the end.
class Progress {
public:
    Progress(bool shown, std::size_t files) : shown_(shown), files_(files) {}

    void start(std::size_t index, const std::string& from, const std::string& to, std::int64_t length) {
        index_ = index;
        label_ = printable(from) + " -> " + printable(to);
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
        std::string line = "\r\033[K" + counter() + label_ + "  ";
        if (length_ > 0) {
            line += std::to_string(std::min<std::uint64_t>(100, done * 100 / std::uint64_t(length_))) + "%";
        } else {
            line += readableSize(done);
        }
        write(line);
    }
    void finish(std::uint64_t bytes) {
        if (shown_) {
            write("\r\033[K" + counter() + label_ + "  " + readableSize(bytes) + "\n");
        }
        bytes_ += bytes;
        ++expanded_;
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
        std::string line = std::to_string(expanded_) + (expanded_ == 1 ? " file espanso" : " file espansi") +
                           " (" + readableSize(bytes_) + ") in " + time;
        for (char& c : line) {
            if (c == '.') {
                c = ',';
            }
        }
        if (failed > 0) {
            line += "; " + std::to_string(failed) + (failed == 1 ? " non riuscito" : " non riusciti");
        }
        write(line + "\n");
    }

private:
    std::string counter() const {
        return files_ > 1 ? "[" + std::to_string(index_ + 1) + "/" + std::to_string(files_) + "] " : "";
    }
    static void write(const std::string& text) {
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    }

    bool shown_;
    std::size_t files_;
    std::size_t index_ = 0;
    std::string label_;
    std::int64_t length_ = -1;
    std::chrono::steady_clock::time_point last_{};
    std::uint64_t bytes_ = 0;
    std::size_t expanded_ = 0;
};

// One compressed file, open through the LZ calls.
struct Opened {
    lz::ScopedHandle handle;
    lz::HeaderFacts facts;
    struct stat source {};
    std::string name;  // the source's name without folders; empty for standard input
};

// Opens `file` as a compressed file; on failure gives the reason.
std::optional<std::string> open(const std::string& file, Opened& opened) {
    std::int32_t handle = 0;
    if (file == StandardInput) {
        // Nobody types compressed data: a terminal would only wait.
        if (::isatty(STDIN_FILENO) == 1) {
            return std::string(
                "lo standard input è un terminale: dare i dati compressi da un file o da una pipe");
        }
        if (::fstat(STDIN_FILENO, &opened.source) != 0) {
            return systemReason(errno);
        }
        const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            return systemReason(errno);
        }
        handle = lz::LZOpenDescriptor(fd);
    } else {
        if (::stat(file.c_str(), &opened.source) != 0) {
            return systemReason(errno);
        }
        if (S_ISDIR(opened.source.st_mode)) {
            return std::string("è una cartella, non un file");
        }
        if (!S_ISREG(opened.source.st_mode)) {
            return std::string("non è un file regolare");
        }
        opened.name = std::string(sys::nameAfterLastSeparator(file));
        handle = lz::LZOpenFileA(file.c_str(), nullptr, lz::OF_READ);
    }
    opened.handle.reset(handle);
    if (handle < 0) {
        return readerReason();
    }
    if (lz::LZInit(handle) != lz::ErrorBadHandle || !lz::LZHeaderFacts(handle, opened.facts)) {
        return std::string("non è un file compresso da Microsoft (SZDD o KWAJ)");
    }
    return std::nullopt;
}

// What the run shares between its files.
class Run {
public:
    explicit Run(const Options& options)
        : o_(options), progress_(!options.quiet && ::isatty(STDERR_FILENO) == 1, options.files.size()) {}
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

    // One row per file: format, method, stated length, stored name and the
    // name the file would get; columns lined up.
    int list() {
        std::vector<std::vector<std::string>> rows{
            {"formato", "metodo", "lunghezza", "memorizzato", "diventa", "file"}};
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
            if (becomes.empty()) {
                becomes = "-";
            }
            rows.push_back(
                {formatName(opened.facts), methodName(opened.facts),
                 opened.facts.expandedLength < 0 ? "-" : std::to_string(opened.facts.expandedLength),
                 restored.stored.empty()
                     ? "-"
                     : printable(restored.stored) + (restored.refused ? " (rifiutato)" : ""),
                 printable(becomes), printable(file)});
        }
        std::vector<std::size_t> widths(rows[0].size(), 0);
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
                    text += std::string(widths[c] - displayWidth(row[c]) + 2, ' ');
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

    // Characters, not bytes, of UTF-8 text.
    static std::size_t displayWidth(const std::string& text) {
        std::size_t width = 0;
        for (const char c : text) {
            width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        }
        return width;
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

bool wanted(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--") {
            return false;
        }
        if (argument.size() < 2 || argument[0] != '-') {
            continue;
        }
        if (argument.rfind("--", 0) == 0) {
            const std::string option = argument.substr(0, argument.find('='));
            if (option == "--expand" || option == "--list" || option == "--stdout") {
                return true;
            }
            if ((option == "--directory" || option == "--name") && option.size() == argument.size()) {
                ++i;
            }
            continue;
        }
        // A group of our short options only: the toolkit's own options are
        // single-dash words too (-style, -platform, -reverse).
        bool terminal = false;
        for (std::size_t at = 1; at < argument.size(); ++at) {
            const char letter = argument[at];
            if (letter == 'x' || letter == 'l' || letter == 'c') {
                terminal = true;
            } else if (letter == 'd') {
                i += at + 1 == argument.size();
                break;
            } else if (letter != 'f' && letter != 'q' && letter != 'h') {
                terminal = false;
                break;
            }
        }
        if (terminal) {
            return true;
        }
    }
    return false;
}

int run(const std::vector<std::string>& arguments, const std::string& help, const std::string& version) {
    const Parsed parsed = parse(arguments);
    if (!parsed.problem.empty()) {
        say("farvelo: " + parsed.problem + "\nUsare 'farvelo --help' per maggiori informazioni.");
        return ExitUsage;
    }
    if (parsed.options.help || parsed.options.version) {
        const std::string& text = parsed.options.help ? help : version;
        return sys::fullWrite(STDOUT_FILENO, text.data(), text.size()) == text.size() ? ExitDone : ExitFailed;
    }
    Run run(parsed.options);
    return run.all();
}

std::string helpSection() {
    return "Espansione dal terminale, senza finestra (FILE '-' è lo standard input):\n"
           "  -x, --expand          espande ogni FILE nella cartella corrente, col nome\n"
           "                        originale ripreso dall'intestazione (SETUP.EX_\n"
           "                        diventa SETUP.EXE)\n"
           "  -l, --list            elenca formato, metodo, lunghezza, nome memorizzato\n"
           "                        e nome che avrebbe ogni FILE, senza espandere\n"
           "  -d, --directory=DIR   espande nella cartella DIR\n"
           "      --name=NOME       dà all'unico FILE espanso il nome NOME\n"
           "  -f, --force           sostituisce i file che esistono già\n"
           "      --keep-partial    di un FILE danneggiato tiene la parte espansa\n"
           "                        in NOME.partial\n"
           "  -c, --stdout          scrive l'espansione dell'unico FILE sullo standard\n"
           "                        output\n"
           "  -q, --quiet           non mostra l'avanzamento né gli avvisi\n"
           "Un file espanso prende il suo nome solo quando è completo e sul disco;\n"
           "un file danneggiato o troncato, o un'interruzione, non lasciano nulla\n"
           "con quel nome.\n";
}

}  // namespace terminal
