// libmspack's SZDD and KWAJ expanders, as peers for the LZ reader's
// benchmark only.
#pragma once

namespace lz_bench {

// Expands the compressed file `input` into `output` through libmspack's
// public SZDD interface. False when libmspack reports an error.
bool mspackExpand(const char* input, const char* output);

// The same through libmspack's public KWAJ interface, with a fresh
// decompressor for every file.
bool mspackExpandKwaj(const char* input, const char* output);

}  // namespace lz_bench
