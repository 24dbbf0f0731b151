#include "pickers/pickers.h"

#include <QApplication>
#include <cstddef>
#include <limits>

#include "app/farvelo.h"
#include "platform/dialogs.h"

using namespace std::string_literals;

namespace General {
namespace {

// The file and file-title buffers: 257 characters, of which the dialog may
// use 256, the path's NUL included, so the longest path is 255 characters.
constexpr std::size_t FileBufferLength = 257;

// The folder path buffer: the path and its NUL must fit in 512 characters.
constexpr std::size_t PathBufferLength = 512;

constexpr char Separator = '/';

}  // namespace

std::string ShowOpenDialog(QWidget* owner, QCoreApplication* instance, const std::string& filter,
                           const std::string& initialFolder, const std::string& title, std::uint32_t flags) {
    // The list's own ending is doubled, so that the dialog never reads past
    // it even when a caller left it off.
    const std::string filterList = filter + "\0\0"s;
    std::string file(FileBufferLength, '\0');
    std::string fileTitle(FileBufferLength, '\0');

    platform::OPENFILENAME record;
    record.lStructSize = platform::OpenFileNameSize;
    record.hwndOwner = owner;
    record.hInstance = instance;
    record.lpstrFilter = filterList.c_str();
    record.nFilterIndex = 1;
    record.lpstrFile = file.data();
    record.nMaxFile = static_cast<std::uint32_t>(file.size() - 1);
    record.lpstrFileTitle = fileTitle.data();
    record.nMaxFileTitle = static_cast<std::uint32_t>(fileTitle.size() - 1);
    record.lpstrInitialDir = initialFolder.c_str();
    record.lpstrTitle = title.c_str();
    record.Flags = flags;

    if (platform::GetOpenFileNameA(record) == 0) {
        return std::string(CancelMarker);
    }
    return file;
}

std::optional<std::string> ShowFolderDialog(QWidget* owner, const std::string& title) {
    platform::BROWSEINFO record;
    record.hwndOwner = owner;
    record.lpszTitle = title.c_str();
    record.ulFlags = platform::BIF_RETURNONLYFSDIRS;

    const std::unique_ptr<platform::ITEMIDLIST> folder = platform::SHBrowseForFolderA(record);
    if (!folder) {
        return std::nullopt;
    }
    std::string buffer(PathBufferLength, ' ');
    if (platform::SHGetPathFromIDListA(folder.get(), buffer.data(), buffer.size()) == 0) {
        return std::nullopt;
    }
    std::string text = buffer.substr(0, buffer.find('\0'));
    if (text.empty() || text.back() != Separator) {
        text += Separator;
    }
    return text;
}

std::string FileNameOf(const std::string& path) {
    if (path.size() > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max())) {
        return path;
    }
    for (auto position = static_cast<std::int16_t>(path.size()); position >= 1; --position) {
        if (path[static_cast<std::size_t>(position - 1)] == Separator) {
            return path.substr(static_cast<std::size_t>(position));
        }
    }
    return {};
}

}  // namespace General

void Farvelo::Browsefile_Click() {
    const std::string chosen =
        General::ShowOpenDialog(this, qApp, "Tutti i files *.*\0*.*\0\0"s, "/", "File Da Copiare", 0);
    if (chosen != General::CancelMarker) {
        Filepath->setText(chosen);
    }
}

void Farvelo::Browsedestination_Click() {
    if (Filepath->Text().empty()) {
        return;
    }
    const std::optional<std::string> folder = General::ShowFolderDialog(this, "Cartella Di Desyinazione...");
    // Cancelling or closing the browser changes nothing.
    if (!folder) {
        return;
    }
    const std::string name = General::FileNameOf(Filepath->Text());
    Destinationpath->setText(*folder + name);
    File1->setPath(*folder);
}
