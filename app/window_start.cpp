#include "app/window_start.h"

#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>

#include "app/appicon.h"
#include "app/farvelo.h"
#include "desktop/close_requests.h"
#include "launch/display_choice.h"
#include "platform/msgbox.h"
#include "platform/own_frame.h"
#include "platform/screen.h"
#include "platform/start_ahead.h"
#include "terminal/names.h"

namespace startup {
namespace {

// The window's run ends with `status`, the toolkit still up. Under Wayland
// the process ends here: Qt 6.4's Wayland teardown can hang for ever (its
// event thread, stopped just after the main thread prepared a read for it,
// leaves that read uncancelled, and the frame queue's thread then waits in
// wl_display_read_events for a reader that is gone). Every job has returned
// by now (a close waits for the job), so nothing is left to do but write
// out what is buffered.
int ended(int status) {
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        std::cout.flush();
        std::fflush(nullptr);
        ::_exit(status);
    }
    return status;
}

}  // namespace

int runWindow(const std::string& program, const std::string& file,
              const std::vector<std::string>& toolkitOptions) {
    // The toolkit sees the program's name and its own options alone, so that
    // a file named like one of them stays a file. It keeps pointers into its
    // arguments for as long as it runs.
    std::vector<char*> toolkitArgv{const_cast<char*>(program.c_str())};
    for (const std::string& option : toolkitOptions) {
        toolkitArgv.push_back(const_cast<char*>(option.c_str()));
    }
    toolkitArgv.push_back(nullptr);
    int toolkitArgc = static_cast<int>(toolkitArgv.size()) - 1;
    const std::optional<platform::CompositorAnswer> asked = platform::chooseDisplay(toolkitArgc, toolkitArgv.data());
    // Without a display the toolkit would abort: told here, in one line.
    if (const auto tried = platform::unreachableDisplays(platform::currentDisplayEnvironment(toolkitOptions),
                                                         platform::systemDisplayProbes())) {
        std::cerr << "farvelo: " << noDisplayText(*tried) << "\n";
        return 1;
    }
    // Every change to the environment comes before the first thread starts:
    // a variable added while another thread reads the environment (the font
    // configuration does) can free the array under it.
    platform::prepareDisplay();
    // The font configuration and the clip are read while the toolkit starts.
    platform::startAhead("Farvelo.avi");
    QApplication app(toolkitArgc, toolkitArgv.data());
    setUpApplication(app);
    platform::frameWindowsWhereNoneAreDrawn(
        app, asked ? std::optional<platform::CompositorOffer>(asked->decorations) : std::nullopt);

    Farvelo window;
    try {
        window.Form_Load();
    } catch (const std::exception& failure) {
        // Without its clip (or on any other failure while loading) the
        // window is never shown.
        platform::MsgBox(failure.what(), platform::vbExclamation);
        return ended(1);
    }
    platform::forwardCloseRequests(&window);
    window.show();
    // The file given is taken as the picker takes its choice.
    if (!file.empty()) {
        window.Filepath->setText(file);
    }
    return ended(app.exec());
}

std::string noDisplayText(const std::vector<platform::UnreachableDisplay>& tried) {
    std::vector<std::string> named;
    for (const platform::UnreachableDisplay& display : tried) {
        if (!display.name.empty()) {
            named.push_back("lo schermo " + display.kind + " '" + terminal::printable(display.name) + "'");
        }
    }
    std::string why;
    if (named.empty()) {
        why = "nessuno schermo (né DISPLAY né WAYLAND_DISPLAY è impostata)";
    } else if (named.size() == 1) {
        why = named.front() + " non accetta la connessione";
    } else {
        for (const std::string& display : named) {
            why += "né " + display + " ";
        }
        why += "accetta la connessione";
    }
    return "impossibile aprire la finestra: " + why + "; senza schermo si espande con 'farvelo -x FILE'";
}

}  // namespace startup
