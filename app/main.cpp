// Start-up: read the command line; answer the terminal's modes, the help,
// the version and a mistake here, without the toolkit; for the window, open
// the window's library in the executable's folder and hand it the command
// line.
#include <dlfcn.h>

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/commandline.h"
#include "app/window_entry.h"
#include "sys/error_text.h"
#include "sys/path_query.h"
#include "terminal/expand_cli.h"

namespace {

// The dynamic loader's words without the library's path in front, which the
// line names already.
std::string loaderCause(const std::string& library) {
    const char* said = ::dlerror();
    std::string cause = said ? said : "";
    if (cause.starts_with(library + ": ")) {
        cause.erase(0, library.size() + 2);
    }
    return cause;
}

int showWindow(const char* program, const startup::CommandLine& line) {
    // The library is looked for in the folder of the executable itself (its
    // links followed), where the build and the installation both put it, and
    // nowhere else: never from the working folder.
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::string library =
        error ? std::string(startup::WindowLibrary) : (self.parent_path() / startup::WindowLibrary).string();
    const auto refuse = [&](const std::string& cause) {
        std::cerr << "farvelo: " << startup::noWindowLibraryText(library, cause) << "\n";
        return 1;
    };
    if (error) {
        return refuse(sys::errorText(error.value()));
    }
    if (const sys::PathFacts facts = sys::whatIsAt(library, sys::Links::Follow); !facts.found()) {
        return refuse(sys::errorText(facts.error));
    }
    // Bound as the program itself is bound, each function at its first call;
    // kept open until the program ends.
    void* handle = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        return refuse(loaderCause(library));
    }
    const auto entry = reinterpret_cast<startup::WindowMain>(::dlsym(handle, startup::WindowEntry));
    if (!entry) {
        return refuse(loaderCause(library));
    }
    std::vector<const char*> options;
    for (const std::string& option : line.toolkitOptions) {
        options.push_back(option.c_str());
    }
    options.push_back(nullptr);
    const FarveloWindowStart start{program, line.file.c_str(), options.data(),
                                   static_cast<int>(line.toolkitOptions.size())};
    return entry(&start);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // The expansion from the terminal never starts the toolkit.
    if (terminal::wanted(arguments)) {
        return terminal::run(arguments, startup::helpText(), startup::versionText());
    }
    // Decided before the toolkit is loaded, so that none of these needs a
    // display or the toolkit's libraries.
    const startup::CommandLine line = startup::parseCommandLine(arguments);
    switch (line.request) {
    case startup::Request::ShowHelp:
    case startup::Request::ShowVersion:
        std::cout << (line.request == startup::Request::ShowHelp ? startup::helpText()
                                                                 : startup::versionText());
        // A text that could not be written is a failure, not a success,
        // and says so.
        errno = 0;
        std::cout.flush();
        if (!std::cout) {
            const int error = errno;
            std::cerr << "farvelo: scrittura non riuscita" << (error ? ": " + sys::errorText(error) : "") << "\n";
            return 1;
        }
        return 0;
    case startup::Request::UsageError:
        std::cerr << "farvelo: " << line.problem << "\nUsare 'farvelo --help' per maggiori informazioni.\n";
        return startup::exitStatus(line.request);
    case startup::Request::FileError:
        std::cerr << "farvelo: " << line.problem << "\n";
        return startup::exitStatus(line.request);
    case startup::Request::Terminal:
        return terminal::run(arguments, startup::helpText(), startup::versionText());
    case startup::Request::OpenWindow:
        break;
    }
    return showWindow(argv[0], line);
}
