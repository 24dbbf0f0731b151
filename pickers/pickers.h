// The source file and destination folder pickers' routines of module General.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QCoreApplication;
class QWidget;

namespace General {

// What ShowOpenDialog returns when the dialog ends without a file.
inline constexpr std::string_view CancelMarker = "Cancella";

// Asks the open-file dialog, owned by `owner`, for one file. `filter` is a
// filter list (shown text and pattern pairs, each text NUL-ended, the list
// ended by one further NUL), `initialFolder` the folder it shows first and
// `title` its caption. Returns the full path chosen (the file buffer as it
// came back, without the NUL characters that pad it), or CancelMarker when
// the user cancelled or closed the dialog or the dialog failed, also for a
// path longer than 255 characters.
std::string ShowOpenDialog(QWidget* owner, QCoreApplication* instance, const std::string& filter,
                           const std::string& initialFolder, const std::string& title, std::uint32_t flags);

// Asks the folder browser, owned by `owner` and captioned `title`, for a
// folder. Returns its path ending in exactly one "/" added unless it had
// one, or nothing when the user cancelled or closed the browser or the path
// does not fit the 512-character buffer.
std::optional<std::string> ShowFolderDialog(QWidget* owner, const std::string& title);

// The part of `path` after its last "/": empty when there is none or the
// path ends in one. A path longer than 32,767 characters is not scanned (the
// scan position is a 16-bit signed integer): the result is the whole path.
std::string FileNameOf(const std::string& path);

}  // namespace General
