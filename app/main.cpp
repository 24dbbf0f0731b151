// Start-up: read the command line, create the window, let it load, show it
// with the file to start with, if any. Unloading the window ends the program.
#include <QApplication>
#include <iostream>

#include "app/appicon.h"
#include "app/commandline.h"
#include "app/farvelo.h"
#include "platform/close_requests.h"
#include "platform/display_choice.h"
#include "platform/msgbox.h"
#include "platform/screen.h"

int main(int argc, char** argv) {
    // Decided before the toolkit starts, so that none of these needs a display.
    const startup::CommandLine line =
        startup::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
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
    case startup::Request::OpenWindow:
        break;
    }

    // Every argument has been read above: the toolkit sees the program's name
    // alone, so that a file named like one of its own options stays a file.
    int toolkitArgc = 1;
    platform::chooseDisplay(argc, argv);
    platform::prepareDisplay();
    QApplication app(toolkitArgc, argv);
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
