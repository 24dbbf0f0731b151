#include "app/appicon.h"

#include <QDir>

#include "platform/screen.h"

// The pictures live in the app library's resources; a static library's
// resources are registered by hand.
static void loadIcons() { Q_INIT_RESOURCE(farvelo); }

QIcon applicationIcon() {
    loadIcons();
    // The build puts one PNG per size in this resource folder, named after
    // the size in pixels.
    QIcon icon;
    const QDir sizes(QStringLiteral(":/icons/farvelo"));
    for (const QString& name : sizes.entryList(QDir::Files)) {
        icon.addFile(sizes.filePath(name));
    }
    return icon;
}

void setUpApplication(QApplication& app) {
    platform::setUpToolkit(app);
    QApplication::setApplicationName(QString::fromLatin1(platform::AppTitle));
    QApplication::setDesktopFileName(QStringLiteral("farvelo"));
    QApplication::setWindowIcon(applicationIcon());
}
