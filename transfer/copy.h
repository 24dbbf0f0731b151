// The copy job: the source file copied to the destination path in logical
// blocks of at most 1024 bytes, with the percentage bar and the animation,
// asking before it replaces an existing destination.
#pragma once

#include <string>

#include "platform/animation.h"
#include "platform/picturebox.h"
#include "transfer/job.h"

namespace General {

// The last block that went through the copy's buffer: after a copy, the
// source's last block (the bytes before it move inside the kernel).
const std::string& LastCopiedBlock();

// How a copy ended, as far as the command's status line is concerned.
enum class CopyEnd {
    Finished,  // the destination is complete and on the disk
    Declined,  // the user answered No to the overwrite question
    Stopped,   // a close of the window stopped it
    Failed,    // the failure message showed
};

// Copies `source` to `destination`.
//
// The bar moves in the 1024-byte logical blocks of the copy: it is drawn
// whenever the whole percentage of the destination's length changes.
// Between two such points the bytes move as one span inside the kernel
// (rt::CopySpan), and the animation is kept alive and a close looked for
// after each span (and while the copy waits for the disk at its writeback's
// bound). The copy is written into a file with no name in the destination's
// folder, with the source's permission bits (less the umask) and
// modification time, and lands (sys::Landing) once its data is on the disk:
// under a new name, or in place of the old destination in one rename.
//
// An existing destination is replaced only after the user's Yes, and only at
// the end: until then it stays as it was, whatever happens. Every failure
// shows "Errore Di Copia!, Riprovare di nuovo..." once, writes one line to
// the log, and leaves the destination as it was (nothing new under its
// name): a source that cannot be opened or read, a copy that cannot be
// created, written or put on the disk (a full disk, a file-size limit), a
// file that has appeared at a new destination's name meanwhile (it is left
// alone), an old destination that could not be replaced (read-only, its
// folder without write permission: refused before any byte moves), a
// destination that is the source itself, and anything but a regular file as
// the source or at the destination (refused before the question, never
// opened). When the window is asked to close, the job stops after its
// current span, or at once during the final sync, with no message; the copy
// does not land. Keys and clicks that arrive during the block loop wait
// until the job has ended.
CopyEnd BlockCopy(const std::string& source, const std::string& destination,
                  platform::AnimationControl& animation, platform::PictureBox& box,
                  transfer::JobWindow& window);

}  // namespace General
