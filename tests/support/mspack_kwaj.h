// libmspack's KWAJ expansion, the peer that our reader's output is checked
// against.
#pragma once

#include <mspack.h>

#include <filesystem>

namespace testsupport {

// Expands the KWAJ file `file` into `output` with libmspack; false when it
// reports an error. A fresh decompressor for every file: Debian's 0.11 frees
// twice after a failed open.
inline bool mspackKwajExpand(const std::filesystem::path& file, const std::filesystem::path& output) {
    mskwaj_decompressor* expander = mspack_create_kwaj_decompressor(nullptr);
    if (!expander) {
        return false;
    }
    const int result = expander->decompress(expander, file.c_str(), output.c_str());
    mspack_destroy_kwaj_decompressor(expander);
    return result == MSPACK_ERR_OK;
}

}  // namespace testsupport
