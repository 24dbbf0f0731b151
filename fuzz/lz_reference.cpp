/*
 * Passes a stream to the matching plain expander of the tests: for SZDD only the header's variant
 * and expanded length go along, for KWAJ the whole header.
 */
#include "fuzz/lz_reference.h"

#include "tests/kwaj_oracle.h"

namespace lz_fuzz {

lz_test::Expanded referenceSzdd(const std::uint8_t* stream, std::size_t size,
                                const lz::szdd::Header& header) {
    return lz_test::referenceExpand(stream, size, header.variant, header.expandedLength);
}

lz_test::Expanded referenceKwaj(const std::uint8_t* stream, std::size_t size,
                                const lz::kwaj::Header& header) {
    return lz_test::referenceExpandKwaj(stream, size, header);
}

}  // namespace lz_fuzz
