#include "platform/dialogs.h"

#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QStringList>
#include <QTreeView>
#include <algorithm>
#include <cstring>
#include <string_view>

namespace platform {
namespace {

// The detail view's columns as the program's locale (Italian) writes them:
// Qt's file model writes sizes and dates in the system's locale, whatever the
// default one, and leaves the type of a folder or a drive untranslated.
class LocalDetails : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || !index.isValid()) {
            return QIdentityProxyModel::data(index, role);
        }
        const QModelIndex source = mapToSource(index);
        switch (index.column()) {
        case SizeColumn:
            if (!files->isDir(source)) {
                return QLocale().formattedDataSize(files->size(source));
            }
            break;
        case TypeColumn:
            if (files->isDir(source)) {
                return QFileInfo(files->filePath(source)).isRoot() ? QStringLiteral("Unità")
                                                                   : QStringLiteral("Cartella");
            }
            break;
        case DateColumn:
            return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        default:
            break;
        }
        return QIdentityProxyModel::data(index, role);
    }

private:
    // QFileSystemModel's columns: name, size, type, date modified.
    static constexpr int SizeColumn = 1;
    static constexpr int TypeColumn = 2;
    static constexpr int DateColumn = 3;
};

// Widens each column of the detail view that its header's text (in Italian,
// "Dimensione", "Data di modifica") would not fit, once the dialog shows and
// its fonts are known; Qt sizes the columns for the English headers.
class FittedHeaders : public QObject {
public:
    explicit FittedHeaders(QFileDialog& dialog) : QObject(&dialog) { dialog.installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* details = watched->findChild<QTreeView*>(QStringLiteral("treeView"))) {
                QHeaderView* header = details->header();
                for (int section = 0; section < header->count(); ++section) {
                    header->resizeSection(
                        section, std::max(header->sectionSize(section), header->sectionSizeHint(section)));
                }
            }
        }
        return false;
    }
};

// Qt's own dialog in `folder`, set up as at its first use: the "Look in" box
// offers no folders of earlier dialogs.
std::unique_ptr<QFileDialog> makeDialog(QWidget* owner, const char* title, const QString& folder) {
    auto dialog = std::make_unique<QFileDialog>(owner, title ? QString::fromUtf8(title) : QString(), folder);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setHistory({});
    dialog->setProxyModel(new LocalDetails(dialog.get()));
    new FittedHeaders(*dialog);
    // The list view shows whole names; the detail view, wider than the
    // dialog once its columns fit, would need scrolling.
    dialog->setViewMode(QFileDialog::List);
    return dialog;
}

// Runs the dialog modally and gives the paths confirmed, none when the user
// cancelled or closed it. Qt opens each new dialog in the last folder that
// any dialog visited before moving it to its own start folder, which leaves
// the Back button leading to that earlier folder; so the record is put back
// at the start folder before the dialog goes.
QStringList run(QFileDialog& dialog, const QString& startFolder) {
    QStringList chosen;
    if (dialog.exec() == QDialog::Accepted) {
        chosen = dialog.selectedFiles();
    }
    dialog.setDirectory(startFolder);
    return chosen;
}

QString pathText(std::string_view path) {
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

std::string pathBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

// One filter pair as Qt's dialog takes it: the shown text, then the patterns
// in parentheses, which the dialog keeps out of sight (HideNameFilterDetails).
// "*.*" matches every name, also one without a dot, so it becomes "*".
QString qtFilter(std::string_view shown, std::string_view patterns) {
    QStringList qtPatterns;
    for (const QString& pattern : QString::fromUtf8(patterns.data(), static_cast<qsizetype>(patterns.size()))
                                      .split(u';', Qt::SkipEmptyParts)) {
        const QString trimmed = pattern.trimmed();
        if (!trimmed.isEmpty()) {
            qtPatterns << (trimmed == QLatin1String("*.*") ? QStringLiteral("*") : trimmed);
        }
    }
    if (qtPatterns.isEmpty()) {
        qtPatterns << QStringLiteral("*");
    }
    return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size())) + QStringLiteral(" (") +
           qtPatterns.join(u' ') + u')';
}

struct Filters {
    QStringList qt;     // as Qt's dialog takes them
    QStringList shown;  // what the file-type box shows
};

// The pairs of a NUL-separated filter list, up to the empty text that ends it
// (a shown text without patterns ends it as well).
Filters filterList(const char* list) {
    Filters filters;
    if (!list) {
        return filters;
    }
    const char* at = list;
    while (*at) {
        const std::string_view shown(at);
        at += shown.size() + 1;
        if (!*at) {
            break;
        }
        const std::string_view patterns(at);
        at += patterns.size() + 1;
        filters.qt << qtFilter(shown, patterns);
        filters.shown << QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size())).simplified();
    }
    return filters;
}

// True when `text` and its NUL fit in `room` bytes.
bool fits(const std::string& text, std::size_t room) { return text.size() < room; }

// Writes `text` and its NUL at the start of `buffer`.
void put(const std::string& text, char* buffer) {
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
}

}  // namespace

int GetOpenFileNameA(OPENFILENAME& record) {
    if (record.lStructSize != OpenFileNameSize || record.Flags != 0 || !record.lpstrFile ||
        record.nMaxFile == 0) {
        return 0;
    }

    const QString asked = record.lpstrInitialDir ? pathText(record.lpstrInitialDir) : QString();
    const QString folder = !asked.isEmpty() && QFileInfo(asked).isDir() ? asked : QDir::currentPath();
    const std::unique_ptr<QFileDialog> owned = makeDialog(record.hwndOwner, record.lpstrTitle, folder);
    QFileDialog& dialog = *owned;
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    const Filters filters = filterList(record.lpstrFilter);
    if (!filters.qt.isEmpty()) {
        dialog.setNameFilters(filters.qt);
        const std::uint32_t first = record.nFilterIndex;
        dialog.selectNameFilter(first >= 1 && first <= static_cast<std::uint32_t>(filters.qt.size())
                                    ? filters.qt.at(static_cast<qsizetype>(first - 1))
                                    : filters.qt.front());
    }

    const QStringList chosen = run(dialog, folder);
    if (chosen.isEmpty()) {
        return 0;
    }
    const std::string path = pathBytes(chosen.front());
    const std::string name = pathBytes(QFileInfo(chosen.front()).fileName());
    if (!fits(path, record.nMaxFile) || (record.lpstrFileTitle && !fits(name, record.nMaxFileTitle))) {
        return 0;
    }
    put(path, record.lpstrFile);
    if (record.lpstrFileTitle) {
        put(name, record.lpstrFileTitle);
    }
    if (!filters.qt.isEmpty()) {
        // Qt names the filter in use by the text its box shows.
        const QString inUse = dialog.selectedNameFilter();
        qsizetype at = filters.qt.indexOf(inUse);
        if (at < 0) {
            at = filters.shown.indexOf(inUse);
        }
        record.nFilterIndex = static_cast<std::uint32_t>(at + 1);
    }
    return 1;
}

std::unique_ptr<ITEMIDLIST> SHBrowseForFolderA(const BROWSEINFO& record) {
    if ((record.ulFlags & ~BIF_RETURNONLYFSDIRS) != 0) {
        return nullptr;
    }
    const QString root = QStringLiteral("/");
    const std::unique_ptr<QFileDialog> owned = makeDialog(record.hwndOwner, record.lpszTitle, root);
    QFileDialog& dialog = *owned;
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);

    const QStringList chosen = run(dialog, root);
    if (chosen.isEmpty() || !QFileInfo(chosen.front()).isDir()) {
        return nullptr;
    }
    return std::make_unique<ITEMIDLIST>(ITEMIDLIST{pathBytes(chosen.front())});
}

int SHGetPathFromIDListA(const ITEMIDLIST* folder, char* buffer, std::size_t size) {
    if (!folder || !buffer || folder->path.empty() || !fits(folder->path, size)) {
        return 0;
    }
    put(folder->path, buffer);
    return 1;
}

}  // namespace platform
