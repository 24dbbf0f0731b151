// The percentage bar: a navy bar over a white box with the percentage as text
// centred in it, inverted where the bar covers it.
#pragma once

#include <optional>

#include "platform/picturebox.h"

namespace General {

// Erases the box and draws the bar for `percent`. The third argument is
// accepted and ignored: the drawing is the same with or without it.
void DrawProgress(platform::PictureBox& box, float percent, std::optional<int> unused = std::nullopt);

}  // namespace General
