#include "app/appicon.h"

#include <QCoreApplication>
#include <QDir>
#include <QIconEngine>
#include <QImageReader>
#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/screen.h"
#include "platform/start_ahead.h"

// The pictures live in the app library's resources; a static library's
// resources are registered by hand.
static void loadIcons() { Q_INIT_RESOURCE(farvelo); }

namespace {

// The build puts one PNG per size in this resource folder, named after the
// size in pixels.
const QString IconFolder = QStringLiteral(":/icons/farvelo");

// The icon's pictures, decoded on a thread of their own from the first call
// on: the window takes them only when its native window is made, well after
// the start-up has asked for the icon. The sizes are known from the names.
struct Pictures {
    QStringList files;
    QList<QSize> sizes;
    std::thread decoder;  // fills `decoded`; joined before it is read
    QList<QImage> decoded;
    std::optional<QIcon> icon;  // made from the decoded pictures, on the window's thread

    ~Pictures() { finish(); }
    void finish() {
        if (decoder.joinable()) {
            decoder.join();
        }
    }
    const QIcon& made() {
        if (!icon) {
            finish();
            QIcon pictures;
            for (const QImage& image : decoded) {
                pictures.addPixmap(QPixmap::fromImage(image));
            }
            icon = pictures;
        }
        return *icon;
    }
};

// On the decoding thread, from names of its own (toolkit texts share their
// storage between copies).
QList<QImage> decode(const std::vector<std::string>& files) {
    QList<QImage> images;
    for (const std::string& file : files) {
        images.append(QImageReader(QString::fromStdString(file), "png").read());
    }
    return images;
}

// An icon that answers for its sizes at once and hands out its pictures
// once they are decoded.
class DecodedLater final : public QIconEngine {
public:
    explicit DecodedLater(std::shared_ptr<Pictures> pictures) : pictures_(std::move(pictures)) {}

    QIconEngine* clone() const override { return new DecodedLater(pictures_); }
    QString key() const override { return QStringLiteral("farvelo-application-icon"); }
    bool isNull() override { return pictures_->sizes.isEmpty(); }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        if (mode == QIcon::Normal && state == QIcon::Off) {
            return pictures_->sizes;
        }
        return pictures_->made().availableSizes(mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return pictures_->made().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return pictures_->made().pixmap(size, 1.0, mode, state);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        pictures_->made().paint(painter, rect, Qt::AlignCenter, mode, state);
    }

private:
    std::shared_ptr<Pictures> pictures_;
};

// The icon's pictures and their decoding begun; nothing when a name does
// not give a size.
std::shared_ptr<Pictures> startDecoding() {
    auto pictures = std::make_shared<Pictures>();
    const QDir folder(IconFolder);
    for (const QString& name : folder.entryList(QDir::Files)) {
        bool isSize = false;
        const int side = QFileInfo(name).completeBaseName().toInt(&isSize);
        if (!isSize || side <= 0) {
            return nullptr;
        }
        pictures->files.append(folder.filePath(name));
        pictures->sizes.append(QSize(side, side));
    }
    std::vector<std::string> files;
    for (const QString& file : pictures->files) {
        files.push_back(file.toStdString());
    }
    Pictures* target = pictures.get();
    try {
        pictures->decoder = platform::startThread([target, files] { target->decoded = decode(files); });
    } catch (const std::system_error&) {
        pictures->decoded = decode(files);
    }
    return pictures;
}

}  // namespace

QIcon applicationIcon() {
    // One icon for the application and its window, which share the
    // pictures; kept while the application object that it was made for
    // lives, which waits for their decoding before it goes.
    static QIcon icon;
    static std::shared_ptr<Pictures> decoding;
    static QPointer<QCoreApplication> madeFor;
    if (madeFor && madeFor == QCoreApplication::instance()) {
        return icon;
    }
    loadIcons();
    decoding = startDecoding();
    if (decoding) {
        icon = QIcon(new DecodedLater(decoding));
    } else {
        icon = QIcon();
        const QDir sizes(IconFolder);
        for (const QString& name : sizes.entryList(QDir::Files)) {
            icon.addFile(sizes.filePath(name));
        }
    }
    madeFor = QCoreApplication::instance();
    if (!madeFor) {
        return icon;
    }
    // First thing as the application object goes, before it takes down
    // what the decoding reads.
    qAddPostRoutine([] {
        if (decoding) {
            decoding->finish();
            decoding.reset();
        }
        icon = QIcon();
    });
    return icon;
}

void setUpApplication(QApplication& app) {
    platform::waitForFontConfiguration();
    platform::setUpToolkit(app);
    QApplication::setApplicationName(QString::fromLatin1(platform::AppTitle));
    QApplication::setDesktopFileName(QStringLiteral("farvelo"));
    QApplication::setWindowIcon(applicationIcon());
}
