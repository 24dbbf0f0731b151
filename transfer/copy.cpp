#include "transfer/copy.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include "platform/events.h"
#include "platform/held_input.h"
#include "platform/msgbox.h"
#include "progress/progress.h"
#include "rt/files.h"
#include "rt/paths.h"
#include "rt/runtime.h"
#include "transfer/durable_end.h"
#include "transfer/log.h"

namespace General {
namespace {

// The block being moved through the program's own buffer; it keeps the last
// block after a copy has ended.
std::string CopyBuffer;

constexpr std::int64_t BlockSize = 1024;

// The most that one span moves between two looks at the window: a few
// milliseconds of work, so that the animation keeps its pace and a close is
// seen at once; a whole number of blocks.
constexpr std::int64_t MaxSpan = std::int64_t{2} << 20;

// The one question in English in an Italian program: its own text, kept on purpose.
const char* const OverwriteQuestion = "File already exists. Do you want to overwrite it?";
const char* const CopyFailed = "Errore Di Copia!, Riprovare di nuovo...";

[[noreturn]] void fail(const std::string& what) { throw rt::Failure(rt::Failure::Kind::File, what); }

// The share written in whole percent, taken upward: 100 - floor(100 R / L),
// exact in 64 bits for any file length below 2^56 bytes. An empty source is
// wholly copied as soon as it is opened.
std::int32_t percentage(std::int64_t remaining, std::int64_t length) {
    if (length == 0) {
        return 100;
    }
    return static_cast<std::int32_t>(100 - (100 * remaining) / length);
}

// Where the span that starts at `written` ends: at the end of the first
// block after which the percentage is no longer `shown` (it is drawn
// there), or MaxSpan further, or at the end of the source. The percentage
// is ceil(100 w / L), which passes `shown` once 100 w > shown L.
std::int64_t spanEnd(std::int64_t written, std::int64_t length, std::int32_t shown) {
    const std::int64_t passing = shown * length / 100 + 1;
    const std::int64_t blocks = std::max<std::int64_t>(1, (passing - written + BlockSize - 1) / BlockSize);
    return std::min({written + blocks * BlockSize, written + MaxSpan, length});
}

// Replacing the source by itself would destroy it; a pipe, a device, a socket
// or a folder is no file to copy from or over.
void refuseUnsafePaths(const std::string& source, const std::string& destination) {
    if (rt::SameFile(source, destination)) {
        fail("The destination is the source itself: " + destination);
    }
    for (const std::string* path : {&source, &destination}) {
        if (const std::string kind = rt::SpecialFile(*path); !kind.empty()) {
            fail("Cannot copy " + *path + ": not a regular file but " + kind);
        }
    }
}

bool overwriteConfirmed(const std::string& destination) {
    return platform::MsgBox(destination + "\n\n" + OverwriteQuestion,
                            platform::vbYesNo + platform::vbQuestion) != platform::vbNo;
}

// Reads the next n bytes into CopyBuffer. The buffer counts as n spaces
// before the read: a read that succeeds replaces all n bytes, so the spaces
// are written only when it fails.
void readBlock(int file, std::size_t n) {
    CopyBuffer.resize(n);
    try {
        rt::Get(file, CopyBuffer.data(), n);
    } catch (const rt::Failure&) {
        CopyBuffer.assign(n, ' ');
        throw;
    }
}

// The block loop, from the source's start to its end, the bar drawn at each
// new percentage. The blocks between two drawings move as one span in the
// kernel; the source's last block goes through CopyBuffer. False when a
// close asked for stopped it after a span.
bool copyBlocks(int source, int destination, platform::PictureBox& box, const transfer::JobWindow& window,
                platform::HeldInput& input) {
    const std::int64_t length = rt::Lof(source);
    std::int64_t written = rt::Lof(destination);
    if (written != 0) {
        fail("The destination was written by another program before the copy began");
    }
    const std::int64_t lastBlock = length == 0 ? 0 : (length - 1) / BlockSize * BlockSize;
    std::int64_t remaining = length;
    std::int16_t lastShown = 0;
    do {
        const std::int64_t end = spanEnd(written, length, lastShown);
        if (const std::int64_t inKernel = std::min(end, lastBlock) - written; inKernel > 0) {
            rt::CopySpan(source, destination, inKernel);
        }
        if (end > lastBlock || length == 0) {
            readBlock(source, static_cast<std::size_t>(end - lastBlock));
            rt::Put(destination, CopyBuffer.data(), CopyBuffer.size());
        }
        remaining = length - rt::Lof(destination);
        if (remaining < 0) {
            fail("The destination grew beyond the source's length");
        }
        written = length - remaining;

        const std::int32_t shown = percentage(remaining, length);
        if (shown != lastShown) {
            lastShown = static_cast<std::int16_t>(shown);
            DrawProgress(box, static_cast<float>(shown));
        }
        input.keepAlive();
        if (remaining != 0 && window.closeRequested()) {
            return false;
        }
    } while (remaining != 0);
    return true;
}

std::string describe(const std::string& source, const std::string& destination) {
    return "Copy of " + source + " to " + destination;
}

}  // namespace

const std::string& LastCopiedBlock() { return CopyBuffer; }

CopyEnd BlockCopy(const std::string& source, const std::string& destination,
                  platform::AnimationControl& animation, platform::PictureBox& box,
                  transfer::JobWindow& window) {
    // However the job ends, the files are closed and busy mode is left; the
    // new file lands only at the end, so a job that does not get there
    // leaves the destination as it was.
    rt::OpenedFile input;
    rt::OpenedFile output;
    transfer::BusyMode busy(window, animation);
    try {
        refuseUnsafePaths(source, destination);
        const bool exists = !rt::Dir(destination).empty();
        if (exists && !overwriteConfirmed(destination)) {
            return CopyEnd::Declined;
        }
        // A close asked for meanwhile ends the job before anything is touched.
        if (window.closeRequested()) {
            return CopyEnd::Stopped;
        }
        // The old destination stays until the new file replaces it at the
        // end; what would refuse that refuses the copy now, before any byte
        // moves.
        if (exists) {
            rt::CheckReplaceable(destination);
        }
        input.open(source, rt::Access::Read);
        const sys::PathFacts from = rt::FactsOf(input.number());
        output.openToLand(destination, from.mode);
        sys::Landing& landing = rt::LandingOf(output.number());

        busy.enter();
        platform::DoEvents();
        {
            // Keeps the animation moving, also while the copy waits for the
            // disk; keys and clicks wait until the job has ended.
            platform::HeldInput held;
            landing.writeback().whileWaiting([&] {
                held.keepAlive();
                return !window.closeRequested();
            });
            const bool copied = copyBlocks(input.number(), output.number(), box, window, held);
            landing.writeback().whileWaiting({});
            if (!copied) {
                held.discard();
                return CopyEnd::Stopped;
            }
            // The end waits for the disk, the bar at 100 and the animation
            // moving; a close meanwhile ends the job without waiting, and
            // the copy does not land. The last block is written out first.
            sys::Landing& written = rt::LandingOf(output.number());
            written.keepTime(from.modified);
            if (!transfer::landKeepingAlive(written, destination, exists ? sys::Naming::Replace : sys::Naming::New,
                                            window, [&held] { held.keepAlive(); })) {
                held.discard();
                return CopyEnd::Stopped;
            }
        }
        input.close();
        output.close();
        busy.leave();
        DrawProgress(box, 0);
        return CopyEnd::Finished;
    } catch (const std::exception& failure) {
        // The job's one failure handler: the window restored, then the
        // message; the files are closed as the job returns.
        busy.leave();
        qCWarning(lcCopy).noquote() << QString::fromStdString(describe(source, destination))
                                    << "failed:" << failure.what();
        platform::MsgBox(CopyFailed, platform::vbOKOnly);
        return CopyEnd::Failed;
    }
}

}  // namespace General
