// libFuzzer target: the KWAJ decoders on arbitrary bytes, in memory. One
// expansion per input with a sound header, fed whole or in trickles as the
// input's last byte chooses, held against the plain expander in
// tests/kwaj_oracle.h: the same bytes, the same ending, the same padding.
// No file and no failing source, so that a campaign reaches many more
// inputs than fuzz_kwaj, which expands each input four ways.
#include <cstddef>
#include <cstdint>

#include "fuzz/lz_fuzz.h"
#include "fuzz/lz_reference.h"
#include "lz/kwaj.h"
#include "tests/kwaj_oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lz::kwaj::Header header;
    if (lz::kwaj::parseHeader(data, size, header) != lz::Cause::None) {
        return 0;
    }
    const std::uint8_t* stream = data + header.dataOffset;
    const std::size_t streamSize = size - header.dataOffset;
    const lz_test::Expanded expected = lz_fuzz::referenceKwaj(stream, streamSize, header);
    lz_fuzz::requireFeed(stream, streamSize, lz_fuzz::oneFeedFor(data, size), expected,
                         [&](lz_test::MemorySource& source, std::size_t readSize) {
                             return lz_test::kwajDecoderExpand(header, source, readSize);
                         });
    return 0;
}
