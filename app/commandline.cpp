#include "app/commandline.h"

#include <cerrno>
#include <filesystem>

#include "app/version.h"
#include "sys/path_query.h"

namespace startup {

namespace {

constexpr int ExitUsage = 2;
constexpr int ExitBadFile = 1;

CommandLine usageError(const std::string& problem) { return {Request::UsageError, {}, problem}; }

// The absolute form of a path as given. "." and ".." are tidied away only
// when the tidy form names the same file: ".." after a link leads elsewhere
// than the text says.
std::string absolutePath(const std::string& given) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path whole = fs::absolute(given, error);
    if (error) {
        return given;
    }
    const fs::path tidy = whole.lexically_normal();
    if (fs::equivalent(whole, tidy, error)) {
        return tidy.string();
    }
    return whole.string();
}

// Why a path cannot be the file to start with; empty when it can.
std::string unusable(const std::string& given, const std::string& path) {
    const sys::PathFacts facts = sys::whatIsAt(path, sys::Links::Follow);
    if (!facts.found()) {
        if (facts.error == EACCES) {
            return "impossibile raggiungere '" + given + "': permesso negato";
        }
        return "impossibile aprire '" + given + "': file inesistente";
    }
    if (facts.kind == sys::Kind::Folder) {
        return "'" + given + "' è una cartella, non un file";
    }
    if (facts.kind != sys::Kind::File) {
        return "'" + given + "' non è un file regolare";
    }
    return {};
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    std::string given;
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
        const bool isOption = !optionsEnded && argument.size() > 1 && argument[0] == '-';
        if (isOption) {
            if (argument == "-h" || argument == "--help") {
                return {Request::ShowHelp, {}, {}};
            }
            if (argument == "--version") {
                return {Request::ShowVersion, {}, {}};
            }
            if (argument == "--") {
                optionsEnded = true;
                continue;
            }
            return usageError("opzione non riconosciuta: '" + argument + "'");
        }
        if (!given.empty()) {
            return usageError("si apre un file solo: '" + argument + "' è di troppo");
        }
        if (argument.empty()) {
            return usageError("il nome del file è vuoto");
        }
        given = argument;
    }
    if (given.empty()) {
        return {};
    }
    const std::string path = absolutePath(given);
    if (std::string problem = unusable(given, path); !problem.empty()) {
        return {Request::FileError, {}, problem};
    }
    return {Request::OpenWindow, path, {}};
}

int exitStatus(Request request) {
    switch (request) {
    case Request::UsageError:
        return ExitUsage;
    case Request::FileError:
        return ExitBadFile;
    default:
        return 0;
    }
}

std::string helpText() {
    return "Uso: farvelo [OPZIONE]... [FILE]\n"
           "Copia un file a blocchi, oppure espande un file compresso da Microsoft\n"
           "(come SETUP.EX_), in una finestra.\n"
           "\n"
           "Con FILE la finestra si apre con FILE già scelto come file da copiare\n"
           "o da decomprimere.\n"
           "\n"
           "  -h, --help     mostra questo aiuto ed esce\n"
           "      --version  mostra la versione ed esce\n"
           "\n"
           "Stato d'uscita: 0 se tutto va bene, 1 se FILE non si può usare,\n"
           "2 se la riga di comando è sbagliata.\n";
}

std::string versionText() {
    return "Farvelo " FARVELO_VERSION
           "\n"
           "Copyright (c) 2026 gli sviluppatori di Farvelo\n"
           "Licenza MIT: è software libero, lo si può modificare e ridistribuire.\n"
           "Non c'è ALCUNA GARANZIA, nei limiti permessi dalla legge.\n";
}

}  // namespace startup
