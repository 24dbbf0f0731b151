#include "platform/controls.h"

#include <QDir>

namespace platform {

TextBox::TextBox(QWidget* parent) : QLineEdit(parent) {}

std::string TextBox::Text() const { return QLineEdit::text().toStdString(); }

void TextBox::setText(const std::string& text) {
    const std::string kept = text.substr(0, text.find('\0'));
    QLineEdit::setText(QString::fromStdString(kept));
}

FileListBox::FileListBox(QWidget* parent) : QListWidget(parent) {
    setPath(QDir::currentPath().toStdString());
}

void FileListBox::setPath(const std::string& folder) {
    path_ = folder;
    clear();
    const QDir dir(QString::fromStdString(folder));
    // QDir::Files without QDir::System keeps regular files and links to them.
    addItems(dir.entryList(QDir::Files, QDir::Name));
}

std::string FileListBox::List(int index) const {
    const QListWidgetItem* entry = item(index);
    return entry ? entry->text().toStdString() : std::string();
}

}  // namespace platform
