// The standard controls, as the window's handlers use them.
#pragma once

#include <QLineEdit>
#include <QListWidget>
#include <string>

namespace platform {

// A text box. Texts cross this boundary as UTF-8; a text set with NUL
// characters in it keeps only what comes before the first one.
class TextBox : public QLineEdit {
    Q_OBJECT
public:
    explicit TextBox(QWidget* parent = nullptr);
    std::string Text() const;
    void setText(const std::string& text);
};

// A file list box: lists the bare names of one folder's files as they are
// when the folder is set. Hidden files (names beginning with ".") and
// anything that is not a regular file (or a link to one) are left out.
class FileListBox : public QListWidget {
    Q_OBJECT
public:
    explicit FileListBox(QWidget* parent = nullptr);
    void setPath(const std::string& folder);
    std::string path() const { return path_; }
    int ListCount() const { return count(); }
    std::string List(int index) const;

private:
    std::string path_;
};

}  // namespace platform
