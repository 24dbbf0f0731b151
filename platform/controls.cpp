#include "platform/controls.h"

#include "accessibility/accessibility.h"

#include <QAbstractButton>
#include <QFile>
#include <QKeyEvent>
#include <QStringList>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace platform {

namespace {

class EnterPresses : public QObject {
public:
    explicit EnterPresses(QAbstractButton& button) : QObject(&button), button_(button) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const Qt::KeyboardModifiers others = key->modifiers() & ~Qt::KeypadModifier;
        if (!enter || others != Qt::NoModifier) {
            return false;
        }
        // One press per key press: a held key repeats nothing.
        if (!key->isAutoRepeat() && button_.isEnabled()) {
            button_.click();
        }
        return true;
    }

private:
    QAbstractButton& button_;
};

}  // namespace

void pressOnEnter(QAbstractButton& button) { button.installEventFilter(new EnterPresses(button)); }

TextBox::TextBox(QWidget* parent) : QLineEdit(parent) {}

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {}

void StatusLine::setText(const QString& text) {
    const QString before = QLabel::text();
    QLabel::setText(text);
    announceStatusChange(*this, before, text);
}

std::string TextBox::Text() const { return QLineEdit::text().toStdString(); }

void TextBox::setText(const std::string& text) {
    const std::string kept = text.substr(0, text.find('\0'));
    QLineEdit::setText(QString::fromStdString(kept));
}

FileListBox::FileListBox(QWidget* parent) : QListWidget(parent) {
    std::error_code error;
    setPath(std::filesystem::current_path(error).string());
}

void FileListBox::setPath(const std::string& folder) {
    path_ = folder;
    names_.clear();
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::string name = entry->path().filename().string();
        if (name.starts_with('.')) {
            continue;
        }
        // The test follows links, so a link counts as what it points at.
        std::error_code typeError;
        if (entry->is_regular_file(typeError)) {
            names_.push_back(std::move(name));
        }
    }
    std::sort(names_.begin(), names_.end());

    QStringList shown;
    shown.reserve(static_cast<qsizetype>(names_.size()));
    for (const std::string& name : names_) {
        shown << QFile::decodeName(QByteArray::fromStdString(name));
    }
    clear();
    addItems(shown);
}

std::string FileListBox::List(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= names_.size()) {
        return {};
    }
    return names_[static_cast<std::size_t>(index)];
}

}  // namespace platform
