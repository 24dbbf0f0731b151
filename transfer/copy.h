// The copy job: the source file copied to the destination path in logical
// blocks of at most 1024 bytes, with the percentage bar and the animation,
// asking before it replaces an existing destination.
#pragma once

#include <string>

#include "platform/animation.h"
#include "platform/picturebox.h"
#include "transfer/job.h"

namespace General {

// The block being moved; it keeps the last block after a copy has ended.
extern std::string CopyBuffer;

// How a copy ended, as far as the command's status line is concerned.
enum class CopyEnd {
    Ended,      // copied, declined, stopped by a close, or failed with the message shown
    Untouched,  // the old destination could not be looked at or replaced: the
                // failure message showed, and nothing was copied or changed
};

// Copies `source` to `destination`.
//
// An existing destination is replaced only after the user's Yes, and only
// once the source has been opened. Every failure shows "Errore Di Copia!,
// Riprovare di nuovo..." once, writes one line to the log, and keeps what was
// written so far: a source that cannot be opened or read, a destination that
// cannot be created or written (a full disk), an old destination that cannot
// be deleted, a destination that is the source itself, and anything but a
// regular file as the source or at the destination (refused before the
// question, never opened). When the window is asked to close, the job stops
// after its current block, closing the files, with no message; keys and
// clicks that arrive during the block loop wait until the job has ended.
CopyEnd BlockCopy(const std::string& source, const std::string& destination,
                  platform::AnimationControl& animation, platform::PictureBox& box,
                  transfer::JobWindow& window);

}  // namespace General
