// The open-file dialog and the folder browser that the pickers call, over
// Qt's own file dialog (never a desktop's native one), so that every desktop
// and the tests see the same dialog.
//
// Texts cross this boundary as bytes: paths in the file system's encoding
// (UTF-8), titles and filter texts in UTF-8. Buffer sizes count bytes.
// Both dialogs are modal and open with no name typed and nothing of earlier
// uses (no earlier folders offered, a Back button that leads nowhere). A full
// path typed into the name field followed by Enter confirms it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class QCoreApplication;
class QWidget;

namespace platform {

// ---- Open-file dialog -------------------------------------------------

// The size that a caller declares in OPENFILENAME::lStructSize. A record
// declaring any other size is refused.
inline constexpr std::uint32_t OpenFileNameSize = 76;

// The open-file dialog's record. Fields left at zero or null are not used.
struct OPENFILENAME {
    std::uint32_t lStructSize = 0;
    QWidget* hwndOwner = nullptr;           // owner of the modal dialog; null: none
    QCoreApplication* hInstance = nullptr;  // the application; not used by the dialog
    // Pairs of NUL-ended texts, the text the file-type box shows and then its
    // patterns separated by ";", the list ended by one further NUL. "*.*"
    // means every file, with or without a dot in its name. Null: every file.
    const char* lpstrFilter = nullptr;
    // The pair shown first, counted from 1 (out of range: the first). After
    // a confirmed choice it holds the pair shown when the user confirmed.
    std::uint32_t nFilterIndex = 0;
    // Receives the chosen file's full path, NUL-ended; nMaxFile is the room
    // it may use, the NUL included. Its content on entry is not read.
    char* lpstrFile = nullptr;
    std::uint32_t nMaxFile = 0;
    // Receives the chosen file's name alone, NUL-ended, in nMaxFileTitle
    // bytes at most. Null: not asked for.
    char* lpstrFileTitle = nullptr;
    std::uint32_t nMaxFileTitle = 0;
    const char* lpstrInitialDir = nullptr;  // the folder shown first; null or missing: the current folder
    const char* lpstrTitle = nullptr;       // the dialog's caption; null: Qt's own
    // No option is implemented: a record with any flag set is refused. So a
    // name typed for a file that does not exist is always accepted.
    std::uint32_t Flags = 0;
};

// Shows the open-file dialog described by `record` and waits until it
// closes. Nonzero when the user confirmed a file: its full path is at the
// start of lpstrFile and its name in lpstrFileTitle. 0 when the user
// cancelled or closed the dialog, when the record is refused (size, flags, no
// file buffer) and when the path or the name does not fit its buffer; the
// buffers are then left as they were.
int GetOpenFileNameA(OPENFILENAME& record);

// ---- Folder browser ---------------------------------------------------

// The only option: only folders of the file system can be confirmed (always
// so here, every folder the browser offers is one).
inline constexpr std::uint32_t BIF_RETURNONLYFSDIRS = 1;

// A folder that the browser returned.
struct ITEMIDLIST {
    std::string path;
};

// The folder browser's record. The browser starts at the file system's root.
struct BROWSEINFO {
    QWidget* hwndOwner = nullptr;     // owner of the modal browser; null: none
    const char* lpszTitle = nullptr;  // the browser's caption; null: Qt's own
    std::uint32_t ulFlags = 0;        // 0 or BIF_RETURNONLYFSDIRS; any other bit is refused
};

// Shows the folder browser and waits until it closes. The confirmed folder,
// or null when the user cancelled or closed the browser or the record is
// refused.
std::unique_ptr<ITEMIDLIST> SHBrowseForFolderA(const BROWSEINFO& record);

// Writes the folder's file-system path, NUL-ended, at the start of `buffer`,
// which holds `size` bytes. Nonzero on success; 0 when there is no folder or
// the path and its NUL do not fit, and then nothing is written.
int SHGetPathFromIDListA(const ITEMIDLIST* folder, char* buffer, std::size_t size);

}  // namespace platform
