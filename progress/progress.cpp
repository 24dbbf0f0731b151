#include "progress/progress.h"

namespace General {

void DrawProgress(platform::PictureBox&, float, std::optional<int>) {}

}  // namespace General
