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

namespace {

// The folder's listing, as the list shows it.
std::vector<std::string> listFolder(const std::string& folder) {
    std::vector<std::string> names;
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
            names.push_back(std::move(name));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

FileListBox::FileListBox(QWidget* parent) : QListWidget(parent) {
    std::error_code error;
    path_ = std::filesystem::current_path(error).string();
    // The first listing's items once the event loop runs; a folder set
    // meanwhile has shown its own.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!itemsShown_) {
                showItems();
            }
        },
        Qt::QueuedConnection);
}

const std::vector<std::string>& FileListBox::names() const {
    if (!names_) {
        names_ = listFolder(path_);
    }
    return *names_;
}

void FileListBox::setPath(const std::string& folder) {
    path_ = folder;
    names_ = listFolder(folder);
    showItems();
}

void FileListBox::showItems() {
    QStringList shown;
    shown.reserve(static_cast<qsizetype>(names().size()));
    for (const std::string& name : names()) {
        shown << QFile::decodeName(QByteArray::fromStdString(name));
    }
    clear();
    addItems(shown);
    itemsShown_ = true;
}

std::string FileListBox::List(int index) const {
    const std::vector<std::string>& listed = names();
    if (index < 0 || static_cast<std::size_t>(index) >= listed.size()) {
        return {};
    }
    return listed[static_cast<std::size_t>(index)];
}

}  // namespace platform
