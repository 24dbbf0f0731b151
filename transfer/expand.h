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

// Shared by every job: the block buffer, set to spaces before each block loop
// and left holding the last block; the reopen records that the opening of the
// source and the creation of the destination fill (nothing reads them).
extern std::array<char, BlockSize> Buffer;
extern lz::OFSTRUCT SourceReopen;
extern lz::OFSTRUCT DestinationReopen;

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
// Decompressione del file". When the window is asked to close during the job,
// it stops after its current block with both files closed and nothing shown.
// Failures are handled here and never reach the caller.
void ExpandFile(std::string& source, std::string& destination, platform::AnimationControl& animation,
                platform::PictureBox& bar, transfer::JobWindow& window);

}  // namespace Modulo1
