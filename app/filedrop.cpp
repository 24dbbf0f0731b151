#include "app/filedrop.h"

#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>

#include "app/farvelo.h"
#include "sys/path_query.h"

FileDrop::FileDrop(Farvelo& window) : QObject(&window), window_(window) {
    // The window alone takes drops; the text boxes would otherwise take a
    // dragged text or a file's address as typing.
    for (QWidget* child : window.findChildren<QWidget*>()) {
        child->setAcceptDrops(false);
    }
    window.setAcceptDrops(true);
    window.installEventFilter(this);
}

std::string FileDrop::droppedFile(const QMimeData& data) {
    const QList<QUrl> urls = data.urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) {
        return {};
    }
    const std::string path = QFile::encodeName(urls.front().toLocalFile()).toStdString();
    if (path.empty() || path.front() != '/' ||
        sys::whatIsAt(path, sys::Links::Follow).kind != sys::Kind::File) {
        return {};
    }
    return path;
}

bool FileDrop::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched != &window_ ||
        (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)) {
        return QObject::eventFilter(watched, event);
    }
    auto* drop = static_cast<QDropEvent*>(event);
    const std::string path = window_.jobRunning() ? std::string() : droppedFile(*drop->mimeData());
    // Taken as a copy, never a move: the file manager keeps its file.
    if (path.empty() || !(drop->possibleActions() & Qt::CopyAction)) {
        drop->ignore();
        return true;
    }
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (type == QEvent::Drop) {
        window_.Filepath->setText(path);
    }
    return true;
}
