// The standard controls, as the window's handlers use them.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Enter (or the keypad's Enter) on the focused button presses it, as a
// click does, as on the original platform and on Linux desktops; Space
// still presses it as well. The button is not made a default button, so
// Enter elsewhere (in a text box) presses nothing.
void pressOnEnter(QAbstractButton& button);

// A text box. Texts cross this boundary as UTF-8; a text set with NUL
// characters in it keeps only what comes before the first one.
class TextBox : public QLineEdit {
    Q_OBJECT
public:
    explicit TextBox(QWidget* parent = nullptr);
    std::string Text() const;
    void setText(const std::string& text);
};

// A status line: a label whose every new text is announced to assistive
// technology as a status bar's live change (see exposeAs).
class StatusLine : public QLabel {
    Q_OBJECT
public:
    explicit StatusLine(QWidget* parent = nullptr);
    void setText(const QString& text);
    void clear() { setText(QString()); }
};

// A file list box: lists the bare names of one folder's files as they are
// when the folder is set, in byte order; later changes to the folder do not
// show until it is set again. Regular files and links to them are listed;
// hidden files (names beginning with "."), folders, links to folders, broken
// links and special files are left out. A folder that cannot be read lists
// nothing. Names are kept as the file system's bytes.
//
// It starts with the process's current folder. That first listing waits
// until the event loop runs, or until the list is read (ListCount, List), so
// that a window does not wait for it to appear; the widget's own items
// (QListWidget::count(), item()) show it from the event loop's first turn.
class FileListBox : public QListWidget {
    Q_OBJECT
public:
    explicit FileListBox(QWidget* parent = nullptr);
    void setPath(const std::string& folder);
    std::string path() const { return path_; }
    int ListCount() const { return static_cast<int>(names().size()); }
    // The name at a 0-based index; empty outside the list.
    std::string List(int index) const;

private:
    const std::vector<std::string>& names() const;
    void showItems();

    std::string path_;
    // None until the first listing is made.
    mutable std::optional<std::vector<std::string>> names_;
    bool itemsShown_ = false;
};

}  // namespace platform
