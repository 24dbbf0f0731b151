// libFuzzer target: the SZDD decoder on arbitrary bytes, in memory. One
// expansion per input, fed whole or in trickles as the input's last byte
// chooses, held against the plain expander in tests/lz_oracle.h: the same
// bytes, the same ending, the same padding. No file, so that a campaign
// reaches many more inputs than fuzz_szdd, which expands each input four
// ways, one of them through the LZ calls on a file.
#include <cstddef>
#include <cstdint>

#include "fuzz/lz_fuzz.h"
#include "fuzz/lz_reference.h"
#include "lz/szdd.h"
#include "tests/lz_oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lz::szdd::Header header;
    if (lz::szdd::parseHeader(data, size, header) != lz::Cause::None) {
        return 0;
    }
    const std::uint8_t* stream = data + header.dataOffset;
    const std::size_t streamSize = size - header.dataOffset;
    const lz_test::Expanded expected = lz_fuzz::referenceSzdd(stream, streamSize, header);
    const lz_fuzz::Feed feed = lz_fuzz::oneFeedFor(data, size);
    lz_fuzz::requireFeed(
        stream, streamSize, feed, expected, [&](lz_test::MemorySource& source, std::size_t readSize) {
            return lz_test::decoderExpand(header.variant, header.expandedLength, source, readSize);
        });
    return 0;
}
