#include "transfer/expand.h"

#include <sys/stat.h>

#include <QString>
#include <cstdint>
#include <exception>

#include "app/farvelo.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "platform/ui.h"
#include "progress/progress.h"

namespace Modulo1 {

std::array<char, BlockSize> Buffer;
lz::OFSTRUCT SourceReopen;
lz::OFSTRUCT DestinationReopen;

namespace {

const char* const NotCompressed = "Il file scelto non è compresso dal Compressore della Microsoft";
const char* const NotCompressedTitle = "Errore File";
const char* const ExpansionFailed = "Errore di Decompressione!, Riprova di nuovo...";

[[noreturn]] void fail(const std::string& what) { throw rt::Failure(rt::Failure::Kind::File, what); }

// One block of expanded data into the buffer; its count, 0 at the end. The
// reader's error (damaged or short data, a failed read) is a failure.
std::int32_t readBlock(std::int16_t source) {
    const std::int32_t count = lz::LZRead(source, Buffer.data(), BlockSize);
    if (count < 0) {
        fail(std::string("Read error: ") + lz::describe(lz::lastCause()));
    }
    return count;
}

void writeBlock(std::int16_t destination, std::int32_t count) {
    if (lz::_lwrite(destination, Buffer.data(), static_cast<std::uint32_t>(count)) != count) {
        fail(std::string("Write error: ") + lz::describe(lz::lastCause()));
    }
}

// Expanded bytes written against the expanded size in whole percent, halves
// to the even neighbour, at most 100.
std::int32_t percentage(std::int64_t total, std::int64_t expandedSize) {
    if (expandedSize <= 0) {
        return 100;
    }
    const std::int32_t value = rt::CLng(static_cast<double>(total) / static_cast<double>(expandedSize) * 100);
    return value > 100 ? 100 : value;
}

}  // namespace

void ExpandFile(std::string& source, std::string& destination, platform::AnimationControl& animation,
                platform::PictureBox& bar, QLabel& status) {
    const Farvelo* const window = Farvelo::instance();
    std::int16_t sourceHandle = 0;
    std::int16_t destinationHandle = 0;

    const auto onFailure = [&] {
        animation.Stop();
        ShowInputs(true);
        platform::Beep();
        platform::MsgBox(ExpansionFailed, platform::vbOKOnly);
        lz::LZClose(sourceHandle);
        lz::LZClose(destinationHandle);
    };

    try {
        // Handles are held in 16 bits; a value that does not fit is an
        // overflow failure.
        sourceHandle = rt::CInt(lz::LZOpenFileA(source.c_str(), &SourceReopen, lz::OF_READ));
        destinationHandle = rt::CInt(lz::LZInit(sourceHandle));
        if (destinationHandle != -1) {
            // A plain handle came back: an ordinary file, closed once.
            lz::LZClose(sourceHandle);
            status.setText(QStringLiteral("Errore Decompressione del file"));
            platform::MsgBox(NotCompressed, platform::vbExclamation, NotCompressedTitle);
            return;
        }

        // A source that does not exist fails here; one that exists but could
        // not be opened, or whose header is damaged, just after. Both before
        // the destination is created.
        rt::FileLen(source);
        if (sourceHandle < 0) {
            fail("Cannot open " + source + ": " + lz::describe(lz::lastCause()));
        }
        const std::int64_t expandedSize = lz::LZExpandedLength(sourceHandle);

        destinationHandle = rt::CInt(lz::LZOpenFileA(destination.c_str(), &DestinationReopen, lz::OF_CREATE));
        if (destinationHandle < 0) {
            fail("Cannot create " + destination + ": " + lz::describe(lz::lastCause()));
        }

        ShowInputs(false);
        animation.Play();
        platform::DoEvents();

        Buffer.fill(' ');
        std::int64_t total = 0;
        std::int32_t lastCount = 0;
        do {
            // A close asked for at a pump ends the job here, between blocks:
            // the files closed, what was written kept, nothing shown.
            if (window && window->closeRequested()) {
                lz::LZClose(destinationHandle);
                lz::LZClose(sourceHandle);
                animation.Stop();
                ShowInputs(true);
                return;
            }
            lastCount = readBlock(sourceHandle);
            if (lastCount == 0) {
                break;
            }
            writeBlock(destinationHandle, lastCount);
            total += lastCount;
            General::DrawProgress(bar, static_cast<float>(percentage(total, expandedSize)), 1);
            platform::DoEvents();
        } while (lastCount == static_cast<std::int32_t>(BlockSize));

        // The reader tells a cut or overlong stream on the read after the
        // last good bytes: after a short block it must report the end.
        if (lastCount != 0 && readBlock(sourceHandle) != 0) {
            fail("Data past the expanded length: " + source);
        }

        lz::LZClose(destinationHandle);
        lz::LZClose(sourceHandle);
        animation.Stop();
        ShowInputs(true);
        General::DrawProgress(bar, 0);
        status.setText(QStringLiteral("Fine Decompressione del file"));
        platform::Beep();
    } catch (const rt::Failure&) {
        onFailure();
    } catch (const std::exception&) {
        onFailure();
    }
}

}  // namespace Modulo1

namespace {

// The destination's file name: the text after its last "/", or all of it.
std::string destinationName(const std::string& destination) {
    const auto slash = destination.find_last_of('/');
    return slash == std::string::npos ? destination : destination.substr(slash + 1);
}

bool listed(const platform::FileListBox& list, const std::string& name) {
    for (int index = 0; index < list.ListCount(); ++index) {
        if (list.List(index) == name) {
            return true;
        }
    }
    return false;
}

// Anything at the path: a file, hidden or not, a link (even a broken one) or
// a folder.
bool existsOnDisk(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace

void Farvelo::Command3_Click() {
    // One job at a time: a click while a job runs starts nothing.
    if (jobRunning()) {
        return;
    }
    std::string source = Filepath->Text();
    std::string destination = Destinationpath->Text();
    if (source.empty() || destination.empty()) {
        Label3->setText(QStringLiteral("Mancano Dei Parametri..."));
        platform::Beep();
        return;
    }
    // A name that the chosen folder listed, or anything already at the path,
    // would be overwritten: refused.
    if (listed(*File1, destinationName(destination)) || existsOnDisk(destination)) {
        Label3->setText(QStringLiteral("Il file esiste già! Inserire un nome di file inesistente."));
        platform::Beep();
        return;
    }
    Label3->setText(QStringLiteral("Fase di Decompressione del file..."));
    JobScope job(*this);
    Modulo1::ExpandFile(source, destination, *Animation1, *Picture1, *Label3);
}
