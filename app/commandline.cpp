#include "app/commandline.h"

#include <cerrno>
#include <filesystem>

#include "app/version.h"
#include "sys/error_text.h"
#include "sys/path_query.h"
#include "terminal/messages.h"
#include "terminal/names.h"
#include "terminal/options.h"

namespace startup {

namespace {

constexpr int ExitUsage = 2;
constexpr int ExitBadFile = 1;

CommandLine usageError(const std::string& problem) { return {Request::UsageError, {}, problem, {}}; }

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
    const std::string shown = "'" + terminal::printable(given) + "'";
    if (!facts.found()) {
        return (facts.error == EACCES ? "impossibile raggiungere " : "impossibile aprire ") + shown + ": " +
               sys::errorText(facts.error);
    }
    if (facts.kind != sys::Kind::File) {
        return shown + " " + terminal::notAFile(facts.kind);
    }
    return {};
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    const terminal::CommandLine line = terminal::readCommandLine(arguments, true);
    if (line.help) {
        return {Request::ShowHelp, {}, {}, {}};
    }
    if (line.version) {
        return {Request::ShowVersion, {}, {}, {}};
    }
    if (!line.problem.empty()) {
        return usageError(line.problem);
    }
    if (line.mode != terminal::Mode::Window) {
        return {Request::Terminal, {}, {}, {}};
    }
    if (line.files.empty()) {
        return {Request::OpenWindow, {}, {}, line.toolkit};
    }
    const std::string& given = line.files.front();
    const std::string path = absolutePath(given);
    if (std::string problem = unusable(given, path); !problem.empty()) {
        return {Request::FileError, {}, problem, {}};
    }
    return {Request::OpenWindow, path, {}, line.toolkit};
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
           "  o: farvelo -x|-l|-c|-t [OPZIONE]... FILE...\n"
           "Copia un file a blocchi, oppure espande un file compresso da Microsoft\n"
           "(come SETUP.EX_), in una finestra; con -x, -l, -c o -t lavora dal\n"
           "terminale, senza finestra.\n"
           "\n"
           "Con FILE la finestra si apre con FILE già scelto come file da copiare\n"
           "o da decomprimere.\n"
           "\n" +
           terminal::optionsHelp() +
           "\n"
           "Un file espanso prende il suo nome solo quando è completo e sul disco;\n"
           "un file danneggiato o troncato, o un'interruzione, non lasciano nulla\n"
           "con quel nome. Con --verbose ogni file riuscito dà una riga: FILE,\n"
           "'espanso' o 'integro', i byte espansi e (con -x) il file espanso,\n"
           "separati da tabulazioni; con --porcelain l'elenco dà FILE, formato,\n"
           "metodo, lunghezza, nome memorizzato, nome che avrebbe e testo\n"
           "aggiuntivo. In queste righe \\, tabulazione e a capo sono scritti \\\\,\n"
           "\\t e \\n.\n"
           "\n"
           "Si accettano anche le opzioni di ogni programma Qt, come -style NOME,\n"
           "-platform NOME, -reverse, -qwindowgeometry GEOMETRIA e -display SCHERMO.\n"
           "\n"
           "Stato d'uscita: 0 se tutto va bene; 1 se FILE non si può usare, se non\n"
           "c'è uno schermo per la finestra, o se un file non si è potuto espandere,\n"
           "elencare o verificare; 2 se la riga di comando è sbagliata.\n";
}

std::string versionText() {
    return "Farvelo " FARVELO_VERSION
           "\n"
           "Copyright (c) 2026 gli sviluppatori di Farvelo\n"
           "Licenza MIT: è software libero, lo si può modificare e ridistribuire.\n"
           "Non c'è ALCUNA GARANZIA, nei limiti permessi dalla legge.\n";
}

std::string noWindowLibraryText(const std::string& library, const std::string& cause) {
    return "impossibile aprire la finestra: la sua libreria '" + terminal::printable(library) +
           "' non si carica: " + terminal::printable(cause) +
           "; dal terminale si espande con 'farvelo -x FILE'";
}

}  // namespace startup
