// Start-up: create the window, let it load, show it. Unloading the window
// ends the program.
#include <QApplication>
#include <QIcon>

#include "app/farvelo.h"
#include "platform/close_requests.h"
#include "platform/ui.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    platform::setUpToolkit(app);
    QApplication::setApplicationName(QString::fromLatin1(platform::AppTitle));
    QApplication::setDesktopFileName(QStringLiteral("farvelo"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/farvelo.xpm")));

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
    return app.exec();
}
