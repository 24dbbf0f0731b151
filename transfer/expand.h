// The expansion job: a file in Microsoft's single-file compressed formats
// expanded through the LZ calls into a destination file, in blocks of at most
// 8048 bytes, with the percentage bar and the animation.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "lz/lz.h"
#include "platform/animation.h"
#include "platform/picturebox.h"
#include "transfer/job.h"

namespace Modulo1 {

inline constexpr std::size_t BlockSize = 8048;

// The block buffer as the last job left it: set to spaces before each block
// loop, then holding the last block.
const std::array<char, BlockSize>& BlockBuffer();

// Expands `source` into `destination`, a new file. The bar shows the expanded
// bytes written against the expanded size that the compressed file's header
// states (against the compressed size where the header states none, at most
// 100); the window's status line receives the job's messages.
//
// An ordinary file as source shows "Il file scelto non è compresso dal
// Compressore della Microsoft" and creates nothing. Every failure (a source
// that is missing, cannot be opened or is no regular file, damaged or short
// data, a destination that cannot be created or written) shows "Errore di
// Decompressione!, Riprova di nuovo...", writes one line to the log and keeps
// what was written so far; only a complete expansion ends with "Fine
// Decompressione del file", once the destination's data is on the disk and
// its path still names the file written (a failed sync or a destination
// deleted meanwhile is a failure too). When the window is asked to close
// during the job, it stops after its current block with both files closed,
// removes the partial destination it created and shows nothing.
// Failures are handled here and never reach the caller.
void ExpandFile(std::string& source, std::string& destination, platform::AnimationControl& animation,
                platform::PictureBox& bar, transfer::JobWindow& window);

}  // namespace Modulo1
