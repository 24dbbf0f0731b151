// Start-up: read the command line, create the window, let it load, show it
// with the file to start with, if any. Unloading the window ends the program.
#include <QApplication>
#include <iostream>
#include <string>
#include <vector>

#include "app/appicon.h"
#include "app/commandline.h"
#include "app/farvelo.h"
#include "desktop/close_requests.h"
#include "desktop/display_reach.h"
#include "launch/display_choice.h"
#include "platform/msgbox.h"
#include "platform/screen.h"
#include "platform/start_ahead.h"
#include "terminal/expand_cli.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // The expansion from the terminal never starts the toolkit.
    if (terminal::wanted(arguments)) {
        return terminal::run(arguments, startup::helpText(), startup::versionText());
    }
    // Decided before the toolkit starts, so that none of these needs a display.
    const startup::CommandLine line = startup::parseCommandLine(arguments);
    switch (line.request) {
    case startup::Request::ShowHelp:
    case startup::Request::ShowVersion:
        std::cout << (line.request == startup::Request::ShowHelp ? startup::helpText()
                                                                 : startup::versionText());
        // A text that could not be written is a failure, not a success.
        std::cout.flush();
        return std::cout ? 0 : 1;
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

    // The toolkit sees the program's name and its own options alone, so that
    // a file named like one of them stays a file. It keeps pointers into its
    // arguments for as long as it runs.
    std::vector<char*> toolkitArgv{argv[0]};
    for (const std::string& option : line.toolkitOptions) {
        toolkitArgv.push_back(const_cast<char*>(option.c_str()));
    }
    toolkitArgv.push_back(nullptr);
    int toolkitArgc = static_cast<int>(toolkitArgv.size()) - 1;
    platform::chooseDisplay(toolkitArgc, toolkitArgv.data());
    // Without a display the toolkit would abort: told here, in one line.
    if (const auto tried = platform::unreachableDisplays(platform::currentDisplayEnvironment(line.toolkitOptions),
                                                         platform::systemDisplayProbes())) {
        std::cerr << "farvelo: " << startup::noDisplayText(*tried) << "\n";
        return 1;
    }
    // The font configuration and the clip are read while the toolkit starts.
    platform::startAhead("Farvelo.avi");
    platform::prepareDisplay();
    QApplication app(toolkitArgc, toolkitArgv.data());
    setUpApplication(app);

    Farvelo window;
    try {
        window.Form_Load();
    } catch (const std::exception& failure) {
        // Without its clip (or on any other failure while loading) the
        // window is never shown.
        platform::MsgBox(failure.what(), platform::vbExclamation);
        return 1;
    }
    platform::forwardCloseRequests(&window);
    window.show();
    // The file given is taken as the picker takes its choice.
    if (!line.file.empty()) {
        window.Filepath->setText(line.file);
    }
    return app.exec();
}
