// The copy job: the source file copied to the destination path in logical
// blocks of at most 1024 bytes, with the percentage bar and the animation,
// asking before it replaces an existing destination.
#pragma once

#include <string>

#include "platform/animation.h"
#include "platform/picturebox.h"

namespace General {

// The block being moved; it keeps the last block after a copy has ended.
extern std::string CopyBuffer;

// Copies `source` to `destination`. An existing destination is replaced only
// after the user's Yes, and only once the source has been opened. A failure
// once the source is being opened shows "Errore Di Copia!, Riprovare di
// nuovo..." and keeps what was written so far; a failure of the existence
// test or of deleting the old destination passes to the caller as
// rt::Failure with nothing shown and nothing changed. A destination that is
// the source itself is refused with the failure message before anything is
// touched. When the window is asked to close during the copy, the job stops
// after its current block, closing the files, with no message.
void BlockCopy(const std::string& source, const std::string& destination,
               platform::AnimationControl& animation, platform::PictureBox& box);

}  // namespace General
