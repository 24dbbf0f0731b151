// libFuzzer target: the AVI reader on arbitrary bytes. A crash, a hang, an
// out-of-bounds access or undefined behaviour is a finding, and so is a
// result that breaks the reader's contract (success with an inconsistent
// clip, failure without a cause or message).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "avi/avi_reader.h"

namespace {

bool Consistent(const avi::ReadResult& r) {
    if (!r.ok()) {
        return !r.message.empty() && r.clip.frameCount() == 0;
    }
    const avi::Clip& c = r.clip;
    if (!r.message.empty() || c.frameCount() == 0 || c.microsecondsPerFrame == 0 || c.width < 1 ||
        c.height < 1 || c.width > avi::MaxDimension || c.height > avi::MaxDimension) {
        return false;
    }
    const std::size_t pixels = static_cast<std::size_t>(c.width) * c.height;
    for (const auto& frame : c.frames) {
        if (frame.size() != pixels) {
            return false;
        }
        for (std::uint32_t p : frame) {
            if ((p >> 24) != 0xFF) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!Consistent(avi::parseClip({data, size}))) {
        std::abort();
    }
    return 0;
}
