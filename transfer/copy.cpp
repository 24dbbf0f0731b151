#include "transfer/copy.h"

#include <cstdint>

#include "platform/events.h"
#include "platform/held_input.h"
#include "platform/msgbox.h"
#include "progress/progress.h"
#include "rt/files.h"
#include "rt/runtime.h"
#include "transfer/log.h"

namespace General {

std::string CopyBuffer;

namespace {

constexpr std::int64_t BlockSize = 1024;

const char* const OverwriteQuestion = "File already exists. Do you want to overwrite it?";
const char* const CopyFailed = "Errore Di Copia!, Riprovare di nuovo...";

// A failure that left the old destination as it was, before anything was
// copied: it could not be looked at or deleted.
class DestinationKept : public rt::Failure {
public:
    explicit DestinationKept(const rt::Failure& failure) : rt::Failure(failure) {}
};

// The share written in whole percent, taken upward: 100 - floor(100 R / L),
// exact in 64 bits for any file length below 2^56 bytes. An empty source is
// wholly copied as soon as it is opened.
std::int32_t percentage(std::int64_t remaining, std::int64_t length) {
    if (length == 0) {
        return 100;
    }
    return static_cast<std::int32_t>(100 - (100 * remaining) / length);
}

// Replacing the source by itself would destroy it; a pipe, a device, a socket
// or a folder is no file to copy from or over.
void refuseUnsafePaths(const std::string& source, const std::string& destination) {
    if (rt::SameFile(source, destination)) {
        throw rt::Failure(rt::Failure::Kind::File, "The destination is the source itself: " + destination);
    }
    for (const std::string* path : {&source, &destination}) {
        if (const std::string kind = rt::SpecialFile(*path); !kind.empty()) {
            throw rt::Failure(rt::Failure::Kind::File,
                              "Cannot copy " + *path + ": not a regular file but " + kind);
        }
    }
}

bool destinationExists(const std::string& destination) {
    try {
        return !rt::Dir(destination).empty();
    } catch (const rt::Failure& failure) {
        throw DestinationKept(failure);
    }
}

bool overwriteConfirmed(const std::string& destination) {
    return platform::MsgBox(destination + "\n\n" + OverwriteQuestion,
                            platform::vbYesNo + platform::vbQuestion) != platform::vbNo;
}

void deleteOldDestination(const std::string& destination) {
    try {
        rt::Kill(destination);
    } catch (const rt::Failure& failure) {
        throw DestinationKept(failure);
    }
}

// Reads the next n bytes into CopyBuffer. The buffer counts as n spaces
// before the read: a read that succeeds replaces all n bytes, so the spaces
// are written only when it fails (filling a 1 KiB block with spaces on every
// pass would cost a tenth of the copy's time).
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
// new percentage. False when a close asked for stopped it after a block.
bool copyBlocks(int source, int destination, platform::PictureBox& box, const transfer::JobWindow& window) {
    // Keeps the animation moving; keys and clicks wait until the job has ended.
    platform::HeldInput input;
    const std::int64_t length = rt::Lof(source);
    std::int64_t remaining = length - rt::Lof(destination);
    std::int16_t lastShown = 0;
    do {
        const std::int64_t n = remaining >= BlockSize ? BlockSize : remaining;
        if (n < 0) {
            throw rt::Failure(rt::Failure::Kind::File, "The destination grew beyond the source's length");
        }
        readBlock(source, static_cast<std::size_t>(n));
        rt::Put(destination, CopyBuffer.data(), CopyBuffer.size());
        remaining = length - rt::Lof(destination);

        const std::int32_t shown = percentage(remaining, length);
        if (shown != lastShown) {
            lastShown = static_cast<std::int16_t>(shown);
            DrawProgress(box, static_cast<float>(shown));
        }
        input.keepAlive();
        if (remaining != 0 && window.closeRequested()) {
            input.discard();
            return false;
        }
    } while (remaining != 0);
    return true;
}

}  // namespace

CopyEnd BlockCopy(const std::string& source, const std::string& destination,
                  platform::AnimationControl& animation, platform::PictureBox& box,
                  transfer::JobWindow& window) {
    // However the job ends, the files are closed and busy mode is left; what
    // was written stays.
    rt::OpenedFile input;
    rt::OpenedFile output;
    transfer::BusyMode busy(window, animation);
    try {
        refuseUnsafePaths(source, destination);
        const bool exists = destinationExists(destination);
        if (exists && !overwriteConfirmed(destination)) {
            return CopyEnd::Ended;
        }
        // A close asked for meanwhile ends the job before anything is touched.
        if (window.closeRequested()) {
            return CopyEnd::Ended;
        }
        // The old destination goes only once the source is known to be readable.
        input.open(source, rt::Access::Read);
        if (exists) {
            deleteOldDestination(destination);
        }
        output.open(destination, rt::Access::ReadWrite);

        busy.enter();
        platform::DoEvents();
        if (!copyBlocks(input.number(), output.number(), box, window)) {
            return CopyEnd::Ended;
        }
        input.close();
        output.close();
        busy.leave();
        DrawProgress(box, 0);
        return CopyEnd::Ended;
    } catch (const rt::Failure& failure) {
        // The job's one failure handler: the window restored, then the
        // message; the files are closed as the job returns.
        busy.leave();
        qCWarning(lcCopy).noquote() << "Copy of" << QString::fromStdString(source) << "to"
                                    << QString::fromStdString(destination) << "failed:" << failure.what();
        platform::MsgBox(CopyFailed, platform::vbOKOnly);
        return dynamic_cast<const DestinationKept*>(&failure) ? CopyEnd::Untouched : CopyEnd::Ended;
    }
}

}  // namespace General
