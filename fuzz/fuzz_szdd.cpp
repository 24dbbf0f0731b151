// libFuzzer target: the SZDD reader on arbitrary bytes. Besides crashes, hangs
// and sanitizer reports, a finding is any difference from the plain expander
// in tests/lz_oracle.h: other bytes, or another ending, whether the decoder
// is fed whole, in trickles or through the LZ calls on a file. Files with
// the KWAJ magic are left to the KWAJ target.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/lz_fuzz.h"
#include "fuzz/lz_reference.h"
#include "lz/kwaj.h"
#include "lz/lz.h"
#include "lz/szdd.h"
#include "tests/lz_oracle.h"

namespace {

using lz_fuzz::require;

// An SZDD file reads as the plain expander does, a file without a magic as
// it is.
void checkThroughFile(const std::uint8_t* data, std::size_t size, lz::Cause headerCause,
                      const lz_test::Expanded& expected) {
    const bool opens = headerCause == lz::Cause::None || headerCause == lz::Cause::BadSignature;
    lz_fuzz::checkThroughFile(
        data, size, opens, headerCause, "a readable file failed to open", [&](std::int32_t handle) {
            const lz_test::Expanded got = lz_fuzz::readHandle(handle, 8048);
            if (headerCause == lz::Cause::None) {
                require(got.cause == expected.cause, "LZRead ended otherwise than the plain expander");
                require(got.bytes == expected.bytes, "LZRead gave other bytes than the plain expander");
                require(got.padding == expected.padding,
                        "LZRead counted other padding than the plain expander");
            } else {
                require(got.cause == lz::Cause::None, "an ordinary file failed to read");
                require(got.bytes == std::vector<std::uint8_t>(data, data + size),
                        "an ordinary file read wrong");
            }
        });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (lz::kwaj::hasMagic(data, size)) {
        return 0;
    }
    lz::szdd::Header header;
    const lz::Cause headerCause = lz::szdd::parseHeader(data, size, header);
    lz_test::Expanded expected;
    if (headerCause == lz::Cause::None) {
        const std::uint8_t* stream = data + header.dataOffset;
        const std::size_t streamSize = size - header.dataOffset;
        expected = lz_fuzz::referenceSzdd(stream, streamSize, header);
        lz_fuzz::requireEveryFeed(stream, streamSize, lz_fuzz::feedsFor(data, size), expected,
                                  [&](lz_test::MemorySource& source, std::size_t readSize) {
                                      return lz_test::decoderExpand(header.variant, header.expandedLength,
                                                                    source, readSize);
                                  });
    }
    checkThroughFile(data, size, headerCause, expected);
    return 0;
}
