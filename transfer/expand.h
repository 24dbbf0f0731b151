// The expansion job: a file in Microsoft's single-file compressed formats
// expanded through the LZ calls into a destination file, in blocks of at most
// 8048 bytes, with the percentage bar and the animation. The blocks are
// written behind the block loop, gathered into larger pieces, by a thread of
// the job's own (transfer/piece_writer.h).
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
// bytes handed to the destination's writer against the expanded size that
// the compressed file's header states (against the compressed size where the
// header states none, at most 100); the window's status line receives the
// job's messages.
//
// The expansion is written into a file with no name in the destination's
// folder and lands there (sys::Landing) once complete and on the disk, with
// the compressed file's permission bits (less the umask) and modification
// time. An ordinary file as source shows "Il file scelto non è compresso dal
// Compressore della Microsoft" and creates nothing. Every failure (a source
// that is missing, cannot be opened or is no regular file, damaged or short
// data, a destination that cannot be created, written or put on the disk, a
// file that has appeared under the destination's name meanwhile, which is
// left alone) shows "Errore di Decompressione!, Riprova di nuovo...", writes
// one line to the log and leaves nothing under the destination's name; what
// a damaged compressed file gave is kept beside it as NAME.partial (never in
// place of another file), and the log line says where. Only a complete
// expansion ends with "Fine Decompressione del file". When the window is
// asked to close during the job, it stops after its current block (or at
// once during the final sync) with both files closed, leaves nothing and
// shows nothing. Failures are handled here and never reach the caller.
void ExpandFile(std::string& source, std::string& destination, platform::AnimationControl& animation,
                platform::PictureBox& bar, transfer::JobWindow& window);

}  // namespace Modulo1
