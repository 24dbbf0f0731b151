#include "app/appicon.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <string_view>

#include "app/pictures.h"
#include "platform/screen.h"
#include "platform/start_ahead.h"

namespace {

// The build compiles in one picture per size the window carries, named
// after its side in pixels.
constexpr std::string_view IconPrefix = "farvelo/";

QIcon madeIcon() {
    QIcon icon;
    for (const Picture& picture : pictures()) {
        if (std::string_view(picture.name).starts_with(IconPrefix)) {
            icon.addPixmap(QPixmap::fromImage(imageOf(picture)));
        }
    }
    return icon;
}

}  // namespace

QIcon applicationIcon() {
    // One icon for the application and its window, which share its
    // pictures; kept while the application object it was made for lives.
    static QIcon icon;
    static QPointer<QCoreApplication> madeFor;
    if (!madeFor || madeFor != QCoreApplication::instance()) {
        icon = madeIcon();
        madeFor = QCoreApplication::instance();
        if (madeFor) {
            qAddPostRoutine([] { icon = QIcon(); });
        }
    }
    return icon;
}

void setUpApplication(QApplication& app) {
    platform::connectSessionBusAhead();
    platform::waitForFontConfiguration();
    platform::setUpToolkit(app);
    QApplication::setApplicationName(QString::fromLatin1(platform::AppTitle));
    QApplication::setDesktopFileName(QStringLiteral("farvelo"));
}

void takeApplicationIcon(QWidget& window) {
    window.setWindowIcon(applicationIcon());
    QApplication::setWindowIcon(applicationIcon());
}
