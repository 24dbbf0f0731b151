#include "transfer/copy.h"

#include <cstdint>

#include "app/farvelo.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "platform/ui.h"
#include "progress/progress.h"

namespace General {

std::string CopyBuffer;

namespace {

constexpr std::int64_t BlockSize = 1024;

const char* const OverwriteQuestion = "File already exists. Do you want to overwrite it?";
const char* const CopyFailed = "Errore Di Copia!, Riprovare di nuovo...";

// The share written in whole percent, taken upward: 100 - floor(100 R / L),
// exact in 64 bits for any file length below 2^56 bytes. An empty source is
// wholly copied as soon as it is opened.
std::int32_t percentage(std::int64_t remaining, std::int64_t length) {
    if (length == 0) {
        return 100;
    }
    return static_cast<std::int32_t>(100 - (100 * remaining) / length);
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

void closeQuietly(int& number) {
    try {
        rt::Close(number);
    } catch (const rt::Failure&) {
    }
    number = 0;
}

}  // namespace

void BlockCopy(const std::string& source, const std::string& destination,
               platform::AnimationControl& animation, platform::PictureBox& box) {
    Farvelo* const window = Farvelo::instance();
    int sourceFile = 0;
    int destinationFile = 0;

    // The job's one failure handler, also the way out when the window is to
    // close: the window restored, the files closed, what was written kept.
    const auto stop = [&](bool report) {
        animation.Stop();
        ShowInputs(true);
        if (report) {
            platform::MsgBox(CopyFailed, platform::vbOKOnly);
        }
        closeQuietly(sourceFile);
        closeQuietly(destinationFile);
    };

    // Replacing the source by itself would destroy it.
    if (rt::SameFile(source, destination)) {
        stop(true);
        return;
    }

    const bool exists = !rt::Dir(destination).empty();
    if (exists && platform::MsgBox(destination + "\n\n" + OverwriteQuestion,
                                   platform::vbYesNo + platform::vbQuestion) == platform::vbNo) {
        return;
    }
    // A close asked for meanwhile ends the job before anything is touched.
    if (window && window->closeRequested()) {
        return;
    }

    try {
        const int number = rt::FreeFile();
        rt::Open(number, source, rt::Access::Read);
        sourceFile = number;
    } catch (const rt::Failure&) {
        stop(true);
        return;
    }

    // The old destination goes only once the source is known to be readable.
    // A delete that fails passes to the caller, with nothing shown.
    if (exists) {
        try {
            rt::Kill(destination);
        } catch (const rt::Failure&) {
            closeQuietly(sourceFile);
            throw;
        }
    }

    try {
        const int number = rt::FreeFile();
        rt::Open(number, destination, rt::Access::ReadWrite);
        destinationFile = number;

        ShowInputs(false);
        animation.Play();
        platform::DoEvents();

        const std::int64_t length = rt::Lof(sourceFile);
        std::int64_t remaining = length - rt::Lof(destinationFile);
        std::int16_t lastShown = 0;
        do {
            const std::int64_t n = remaining >= BlockSize ? BlockSize : remaining;
            if (n < 0) {
                throw rt::Failure(rt::Failure::Kind::File,
                                  "The destination is longer than the source: " + destination);
            }
            readBlock(sourceFile, static_cast<std::size_t>(n));
            rt::Put(destinationFile, CopyBuffer.data(), CopyBuffer.size());
            remaining = length - rt::Lof(destinationFile);

            const std::int32_t shown = percentage(remaining, length);
            if (shown != lastShown) {
                lastShown = static_cast<std::int16_t>(shown);
                DrawProgress(box, static_cast<float>(shown));
            }
            // Keeps the animation moving; clicks wait until the job has ended.
            platform::KeepAlive();
            if (remaining != 0 && window && window->closeRequested()) {
                stop(false);
                return;
            }
        } while (remaining != 0);

        rt::Close(sourceFile);
        sourceFile = 0;
        rt::Close(destinationFile);
        destinationFile = 0;
        animation.Stop();
        ShowInputs(true);
        DrawProgress(box, 0);
    } catch (const rt::Failure&) {
        stop(true);
    }
}

}  // namespace General

// Each step of the command that fails is skipped, and the next one runs.
namespace {

template <typename Step>
void skipOnFailure(Step&& step) {
    try {
        step();
    } catch (const rt::Failure&) {
    }
}

}  // namespace

void Farvelo::Copy_Click() {
    if (jobRunning()) {
        return;
    }
    if (Filepath->Text().empty() || Destinationpath->Text().empty()) {
        Label3->setText(QStringLiteral("Mancano Dei Parametri..."));
        platform::Beep();
        return;
    }
    const JobScope job(*this);
    skipOnFailure([&] { Label3->setText(QStringLiteral("Copia del file...")); });
    skipOnFailure(
        [&] { General::BlockCopy(Filepath->Text(), Destinationpath->Text(), *Animation1, *Picture1); });
    skipOnFailure([&] { Label3->setText(QStringLiteral("Fine Copia del file...")); });
    skipOnFailure([&] { General::DrawProgress(*Picture1, 0); });
}
