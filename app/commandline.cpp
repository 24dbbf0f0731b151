#include "app/commandline.h"

#include <cerrno>
#include <filesystem>
#include <iterator>
#include <string_view>

#include "app/version.h"
#include "sys/path_query.h"
#include "terminal/expand_cli.h"

namespace startup {

namespace {

constexpr int ExitUsage = 2;
constexpr int ExitBadFile = 1;

CommandLine usageError(const std::string& problem) { return {Request::UsageError, {}, problem, {}}; }

// The options Qt reads from the command line of every program: those of
// QGuiApplication and QApplication, and those of the X11 platform. Qt takes
// each with one dash or two.
struct ToolkitOption {
    std::string_view name;  // with one dash
    bool takesValue;        // the next argument is its value
};
constexpr ToolkitOption ToolkitOptions[] = {
    {"-platform", true},
    {"-platformpluginpath", true},
    {"-platformtheme", true},
    {"-plugin", true},
    {"-qwindowgeometry", true},
    {"-qwindowicon", true},
    {"-qwindowtitle", true},
    {"-reverse", false},
    {"-session", true},
    {"-testability", false},
    {"-style", true},
    {"-stylesheet", true},
    {"-widgetcount", false},
    {"-display", true},
    {"-name", true},
    {"-geometry", true},
    {"-title", true},
    {"-icon", true},
    {"-visual", true},
    {"-nograb", false},
    {"-dograb", false},
};
// Options Qt also takes with their value after "=".
constexpr std::string_view ToolkitOptionsWithEquals[] = {"-style=", "-stylesheet=", "-qmljsdebugger="};

// The toolkit's option that `argument` is, if any; `attached` tells whether
// its value is part of it ("-style=Fusion").
const ToolkitOption* toolkitOption(std::string_view argument, bool& attached) {
    if (argument.starts_with("--")) {
        argument.remove_prefix(1);
    }
    for (const ToolkitOption& option : ToolkitOptions) {
        if (argument == option.name) {
            attached = false;
            return &option;
        }
    }
    for (std::string_view prefix : ToolkitOptionsWithEquals) {
        if (argument.starts_with(prefix)) {
            static constexpr ToolkitOption WithValue{"", false};
            attached = true;
            return &WithValue;
        }
    }
    return nullptr;
}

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
    std::vector<std::string> toolkitOptions;
    bool optionsEnded = false;
    for (auto at = arguments.begin(); at != arguments.end(); ++at) {
        const std::string& argument = *at;
        const bool isOption = !optionsEnded && argument.size() > 1 && argument[0] == '-';
        if (isOption) {
            if (argument == "-h" || argument == "--help") {
                return {Request::ShowHelp, {}, {}, {}};
            }
            if (argument == "--version") {
                return {Request::ShowVersion, {}, {}, {}};
            }
            if (argument == "--") {
                optionsEnded = true;
                continue;
            }
            bool attached = false;
            if (const ToolkitOption* option = toolkitOption(argument, attached)) {
                toolkitOptions.push_back(argument);
                if (option->takesValue) {
                    if (std::next(at) == arguments.end()) {
                        return usageError("l'opzione '" + argument + "' vuole un valore");
                    }
                    toolkitOptions.push_back(*++at);
                }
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
        return {Request::OpenWindow, {}, {}, toolkitOptions};
    }
    const std::string path = absolutePath(given);
    if (std::string problem = unusable(given, path); !problem.empty()) {
        return {Request::FileError, {}, problem, {}};
    }
    return {Request::OpenWindow, path, {}, toolkitOptions};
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
           "  o: farvelo -x [OPZIONE]... FILE...\n"
           "Copia un file a blocchi, oppure espande un file compresso da Microsoft\n"
           "(come SETUP.EX_), in una finestra; con -x espande dal terminale.\n"
           "\n"
           "Con FILE la finestra si apre con FILE già scelto come file da copiare\n"
           "o da decomprimere.\n"
           "\n"
           "  -h, --help     mostra questo aiuto ed esce\n"
           "      --version  mostra la versione ed esce\n"
           "\n" +
           terminal::helpSection() +
           "\n"
           "Si accettano anche le opzioni di ogni programma Qt, come -style NOME,\n"
           "-platform NOME, -reverse, -qwindowgeometry GEOMETRIA e -display SCHERMO.\n"
           "\n"
           "Stato d'uscita: 0 se tutto va bene, 1 se FILE non si può usare o un file\n"
           "non si è potuto espandere, 2 se la riga di comando è sbagliata.\n";
}

std::string versionText() {
    return "Farvelo " FARVELO_VERSION
           "\n"
           "Copyright (c) 2026 gli sviluppatori di Farvelo\n"
           "Licenza MIT: è software libero, lo si può modificare e ridistribuire.\n"
           "Non c'è ALCUNA GARANZIA, nei limiti permessi dalla legge.\n";
}

}  // namespace startup
