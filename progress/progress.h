// The percentage bar: a navy bar over a white box with the percentage as text
// centred in it, inverted where the bar covers it.
#pragma once

#include <optional>

#include "platform/picturebox.h"

namespace General {

// Erases the box and draws the bar for `percent`, then shows it at once. The
// text is the percentage rounded half up; the bar spans that share of the
// box's outer width when `percent` itself is above 0. Nothing is kept between
// calls. The third argument is accepted and ignored: the drawing is the same
// with or without it. A text too large for the 16-bit positions is an
// rt::Failure.
void DrawProgress(platform::PictureBox& box, float percent, std::optional<int> unused = std::nullopt);

}  // namespace General
