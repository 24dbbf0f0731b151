#include "bench/lz_mspack_driver.h"

#include <mspack.h>

namespace lz_bench {

bool mspackExpand(const char* input, const char* output) {
    msszdd_decompressor* expander = mspack_create_szdd_decompressor(nullptr);
    if (!expander) {
        return false;
    }
    const int result = expander->decompress(expander, input, output);
    mspack_destroy_szdd_decompressor(expander);
    return result == MSPACK_ERR_OK;
}

bool mspackExpandKwaj(const char* input, const char* output) {
    mskwaj_decompressor* expander = mspack_create_kwaj_decompressor(nullptr);
    if (!expander) {
        return false;
    }
    const int result = expander->decompress(expander, input, output);
    mspack_destroy_kwaj_decompressor(expander);
    return result == MSPACK_ERR_OK;
}

}  // namespace lz_bench
