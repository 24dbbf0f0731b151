#include "pickers/pickers.h"

#include <QApplication>
#include <cstddef>
#include <limits>

#include "platform/dialogs.h"
#include "sys/path_name.h"

using namespace std::string_literals;

namespace General {
namespace {

// The file and file-title buffers: 257 characters, of which the dialog may
// use 256, the path's NUL included, so the longest path is 255 characters.
constexpr std::size_t FileBufferLength = 257;

// The folder path buffer: the path and its NUL must fit in 512 characters.
constexpr std::size_t PathBufferLength = 512;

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
    return file.substr(0, file.find('\0'));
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
    if (text.empty() || text.back() != sys::Separator) {
        text += sys::Separator;
    }
    return text;
}

std::string FileNameOf(const std::string& path) {
    // The scan position is a 16-bit signed integer: a longer path is not
    // scanned.
    if (path.size() > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max())) {
        return path;
    }
    // Only a name after a separator counts: a path without one gives none.
    if (path.find(sys::Separator) == std::string::npos) {
        return {};
    }
    return std::string(sys::nameAfterLastSeparator(path));
}

}  // namespace General
