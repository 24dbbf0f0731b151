#include "transfer/expand.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

#include "platform/events.h"
#include "platform/held_input.h"
#include "platform/msgbox.h"
#include "progress/progress.h"
#include "rt/files.h"
#include "rt/paths.h"
#include "rt/runtime.h"
#include "sys/error_text.h"
#include "sys/landing.h"
#include "sys/path_name.h"
#include "sys/path_query.h"
#include "transfer/durable_end.h"
#include "transfer/log.h"
#include "transfer/piece_writer.h"

namespace Modulo1 {
namespace {

// Shared by every job: the block buffer, set to spaces before each block loop
// and left holding the last block; the reopen records that the opening of the
// source and the creation of the destination fill (nothing reads them).
std::array<char, BlockSize> Buffer;
lz::OFSTRUCT SourceReopen;
lz::OFSTRUCT DestinationReopen;

const char* const NotCompressed = "Il file scelto non è compresso dal Compressore della Microsoft";
const char* const NotCompressedTitle = "Errore File";
const char* const ExpansionFailed = "Errore di Decompressione!, Riprova di nuovo...";
// What a damaged compressed file gave is kept under the destination's name
// followed by this.
const char* const PartialSuffix = ".partial";

[[noreturn]] void fail(const std::string& what) { throw rt::Failure(rt::Failure::Kind::File, what); }

// The reader's latest failure, for the log: its cause, and the system's
// reason in the program's own words (sys/error_text.h) where the system gave
// one.
std::string readerFailure() {
    std::string text = lz::describe(lz::lastCause());
    if (const int error = lz::lastError()) {
        text += ": " + sys::errorText(error);
    } else if (!lz::lastDetail().empty()) {
        text += ": " + lz::lastDetail();
    }
    return text;
}

// Handles are held in 16 bits; a value that does not fit is an overflow
// failure.
std::int16_t openSource(const std::string& source) {
    return rt::CInt(lz::LZOpenFileA(source.c_str(), &SourceReopen, lz::OF_READ));
}

std::int16_t createDestination(const std::string& destination) {
    const std::int16_t handle =
        rt::CInt(lz::LZOpenFileA(destination.c_str(), &DestinationReopen, lz::OF_CREATE));
    if (handle < 0) {
        fail("Cannot create " + destination + ": " + readerFailure());
    }
    return handle;
}

// The compression test: -1 for a handle that delivers expanded data (or for
// what a failed open gave), the handle itself for an ordinary file.
bool compressed(std::int16_t source) { return rt::CInt(lz::LZInit(source)) == -1; }

// What the percentage is measured against: the expanded size that the header
// states, or the compressed size where it states none.
std::int64_t fullSize(const std::string& source, std::int16_t handle) {
    // A source that does not exist fails here; one that exists but could
    // not be opened, or whose header is damaged, just after. Both before the
    // destination is created.
    const std::int64_t compressedSize = rt::FileLen(source);
    if (handle < 0) {
        fail("Cannot open " + source + ": " + readerFailure());
    }
    const std::int64_t stated = lz::LZExpandedLength(handle);
    return stated >= 0 ? stated : compressedSize;
}

// The reader's failure (damaged or short data, a failed read): what was
// expanded before it is kept beside the destination.
struct Damaged : rt::Failure {
    explicit Damaged(const std::string& what) : rt::Failure(rt::Failure::Kind::File, what) {}
};

// One block of expanded data into the buffer; its count, 0 at the end.
std::int32_t readBlock(std::int16_t source, const std::string& path) {
    const std::int32_t count = lz::LZRead(source, Buffer.data(), BlockSize);
    if (count < 0) {
        throw Damaged("Read error in " + path + ": " + readerFailure());
    }
    return count;
}

// A write of the destination's that failed, now or before, is the job's
// failure.
void failOnWriteError(const transfer::PieceWriter& destination, const std::string& path) {
    if (const int error = destination.error()) {
        fail("Write error on " + path + ": " + lz::describe(lz::Cause::WriteFailed) + ": " + sys::errorText(error));
    }
}

// The block goes to the destination's writer. False when a close stopped the
// wait for the writer.
bool writeBlock(transfer::PieceWriter& destination, std::int32_t count, const std::string& path) {
    if (!destination.add(Buffer.data(), static_cast<std::size_t>(count))) {
        return false;
    }
    failOnWriteError(destination, path);
    return true;
}

// Every block handed over is in the destination. False when a close stopped
// the wait.
bool finishWrites(transfer::PieceWriter& destination, const std::string& path) {
    if (!destination.finish()) {
        return false;
    }
    failOnWriteError(destination, path);
    return true;
}

// Bytes written against the full size in whole percent, halves to the even
// neighbour, at most 100.
std::int32_t percentage(std::int64_t total, std::int64_t fullSize) {
    if (fullSize <= 0) {
        return 100;
    }
    const std::int32_t value = rt::CLng(static_cast<double>(total) / static_cast<double>(fullSize) * 100);
    return value > 100 ? 100 : value;
}

// The block loop: the bar drawn and the events pumped after every block,
// the blocks written behind it. False when a close asked for at a pump
// stopped it between two blocks, or while it waited for the writer. `held` is
// what held the input while the loop waited for the writer (and the writer
// for the disk); it hands that input on before the pump.
bool expandBlocks(std::int16_t source, transfer::PieceWriter& destination, const std::string& sourcePath,
                  const std::string& destinationPath, std::int64_t fullSize, platform::PictureBox& bar,
                  const transfer::JobWindow& window, std::optional<platform::HeldInput>& held,
                  std::int64_t& total) {
    Buffer.fill(' ');
    total = 0;
    std::int32_t lastCount = 0;
    do {
        if (window.closeRequested()) {
            return false;
        }
        lastCount = readBlock(source, sourcePath);
        if (lastCount == 0) {
            break;
        }
        if (!writeBlock(destination, lastCount, destinationPath)) {
            return false;
        }
        held.reset();
        total += lastCount;
        General::DrawProgress(bar, static_cast<float>(percentage(total, fullSize)), 1);
        platform::DoEvents();
    } while (lastCount == static_cast<std::int32_t>(BlockSize));

    // The reader tells a cut or overlong stream on the read after the last
    // good bytes: after a short block it must report the end.
    if (lastCount != 0 && readBlock(source, sourcePath) != 0) {
        throw Damaged("Data past the expanded length in " + sourcePath);
    }
    if (!finishWrites(destination, destinationPath)) {
        return false;
    }
    held.reset();
    return true;
}

std::string describe(const std::string& source, const std::string& destination) {
    return "Expansion of " + source + " into " + destination;
}

}  // namespace

const std::array<char, BlockSize>& BlockBuffer() { return Buffer; }

void ExpandFile(std::string& source, std::string& destination, platform::AnimationControl& animation,
                platform::PictureBox& bar, transfer::JobWindow& window) {
    // However the job ends, both handles are closed and busy mode is left;
    // the destination lands only at the end, so a job that does not get
    // there leaves nothing under its name.
    lz::ScopedHandle input;
    lz::ScopedHandle output;
    // Stopped before the destination is closed.
    std::optional<transfer::PieceWriter> writer;
    transfer::BusyMode busy(window, animation);
    std::optional<platform::HeldInput> held;
    try {
        const std::int16_t sourceHandle = openSource(source);
        input.reset(sourceHandle);
        if (!compressed(sourceHandle)) {
            input.reset();
            window.setStatus("Errore Decompressione del file");
            platform::MsgBox(NotCompressed, platform::vbExclamation, NotCompressedTitle);
            return;
        }
        const std::int64_t size = fullSize(source, sourceHandle);
        // The expanded file takes the compressed file's bits and time.
        const sys::PathFacts compressedFile = sys::whatIsOpen(lz::LZDescriptor(sourceHandle));
        const std::int16_t destinationHandle = createDestination(destination);
        output.reset(destinationHandle);
        sys::Landing& landing = *lz::LZLanding(destinationHandle);
        if (compressedFile.found()) {
            landing.setMode(compressedFile.mode);
            landing.keepTime(compressedFile.modified);
        }
        // While the loop waits for the writer, which waits for the disk, the
        // animation keeps moving and the input waits, as in the copy's loop.
        writer.emplace(landing, [&] {
            if (!held) {
                held.emplace();
            }
            held->keepAlive();
            return !window.closeRequested();
        });
        const auto pump = [] { platform::DoEvents(); };

        busy.enter();
        platform::DoEvents();
        std::int64_t total = 0;
        std::int64_t padding = 0;
        try {
            if (!expandBlocks(sourceHandle, *writer, source, destination, size, bar, window, held, total)) {
                return;
            }
            padding = lz::LZPaddingAfterEnd(sourceHandle);
        } catch (const Damaged& damaged) {
            // What the damaged file gave lands beside the destination, never
            // under its name and never in place of another file.
            held.reset();
            const std::string partial = std::string(sys::nameAfterLastSeparator(destination)) + PartialSuffix;
            std::string kept;
            try {
                if (!finishWrites(*writer, destination)) {
                    return;
                }
                held.reset();
                if (!transfer::landKeepingAlive(landing, destination, sys::Naming::New, window, pump, partial)) {
                    return;
                }
                kept = "; the " + std::to_string(total) + " bytes expanded are kept in " + destination +
                       PartialSuffix;
            } catch (const rt::Failure& notKept) {
                kept = "; the bytes expanded were not kept: " + std::string(notKept.what());
            }
            fail(std::string(damaged.what()) + kept);
        }
        // The end waits for the disk, the events pumped as after a block; a
        // close meanwhile ends the job without waiting, and nothing lands.
        if (!transfer::landKeepingAlive(landing, destination, sys::Naming::New, window, pump)) {
            return;
        }
        // Complete data followed by padding only is a whole file: it is
        // told once, in the log.
        if (padding > 0) {
            qCWarning(lcExpand).noquote()
                << QString::fromStdString(describe(source, destination)) << "ended well:" << padding
                << "bytes of padding (0x00, 0x1A) after the end of the data were left out";
        }
        output.reset();
        input.reset();
        busy.leave();
        General::DrawProgress(bar, 0);
        window.setStatus("Fine Decompressione del file");
        platform::Beep();
    } catch (const std::exception& failure) {
        // The job's one failure handler: the writing stopped, the window
        // restored, the beep and the message; the handles are closed as the
        // job returns.
        writer.reset();
        held.reset();
        busy.leave();
        qCWarning(lcExpand).noquote()
            << QString::fromStdString(describe(source, destination)) << "failed:" << failure.what();
        platform::Beep();
        platform::MsgBox(ExpansionFailed, platform::vbOKOnly);
    }
}

}  // namespace Modulo1
