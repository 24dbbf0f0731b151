// Takes a file dropped on the window as the source, the way the picker takes
// its choice.
#pragma once

#include <QObject>
#include <string>

class Farvelo;
class QMimeData;

// Installed by the window on itself. A drop anywhere on the window is taken
// when it carries exactly one local file (a regular file, or a link to one)
// as a URL, and no job is running: the file's absolute path goes into the
// source box, which starts the same change as the picker's choice. Anything
// else dropped (text, a folder, a missing file, several files, a remote URL)
// is refused, on the text boxes too.
class FileDrop : public QObject {
    Q_OBJECT
public:
    explicit FileDrop(Farvelo& window);

    // The local path a drop of `data` would put in the source box; empty when
    // the drop is refused (the job state aside).
    static std::string droppedFile(const QMimeData& data);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Farvelo& window_;
};
