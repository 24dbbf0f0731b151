// The event pump.
#pragma once

namespace platform {

// Handles all pending window events, running their handlers, then returns.
void DoEvents();

}  // namespace platform
