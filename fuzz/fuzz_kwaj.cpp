// libFuzzer target: the KWAJ reader on arbitrary bytes. Besides crashes,
// hangs and sanitizer reports, a finding is any difference from the plain
// expander in tests/kwaj_oracle.h: other bytes, or another ending, whether
// the decoder is fed whole, in trickles, from a source that fails part way
// (then a prefix of the bytes and ReadFailed), or through the LZ calls on a
// file; and a header that opens when it should not, or fails otherwise.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/lz_fuzz.h"
#include "fuzz/lz_reference.h"
#include "lz/kwaj.h"
#include "lz/lz.h"
#include "tests/kwaj_oracle.h"

namespace {

using lz_fuzz::require;

bool startsWith(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& prefix) {
    return prefix.size() <= bytes.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// The input as a file opened by LZOpenFileA: an expanding handle that reads
// as the plain expander does when the header is sound, a failed open with
// the header's cause when it is not.
void checkThroughFile(const std::uint8_t* data, std::size_t size, lz::Cause headerCause,
                      const lz_test::Expanded& expected) {
    lz_fuzz::checkThroughFile(
        data, size, headerCause == lz::Cause::None, headerCause, "a sound header failed to open",
        [&](std::int32_t handle) {
            require(lz::LZInit(handle) < 0, "a KWAJ file opened as a plain one");
            const lz_test::Expanded got = lz_fuzz::readHandle(handle, 8048);
            require(got.cause == expected.cause, "LZRead ended otherwise than the plain expander");
            require(got.bytes == expected.bytes, "LZRead gave other bytes than the plain expander");
            require(got.padding == expected.padding, "LZRead counted other padding than the plain expander");
        });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Files without the magic are plain files or SZDD ones, which the SZDD
    // target covers.
    if (!lz::kwaj::hasMagic(data, size)) {
        return 0;
    }
    lz::kwaj::Header header;
    const lz::Cause headerCause = lz::kwaj::parseHeader(data, size, header);
    require(headerCause != lz::Cause::BadSignature, "the magic was there");
    lz_test::Expanded expected;
    if (headerCause == lz::Cause::None) {
        const std::uint8_t* stream = data + header.dataOffset;
        const std::size_t streamSize = size - header.dataOffset;
        expected = lz_fuzz::referenceKwaj(stream, streamSize, header);
        const lz_fuzz::Feeds feeds = lz_fuzz::feedsFor(data, size);
        lz_fuzz::requireEveryFeed(stream, streamSize, feeds, expected,
                                  [&](lz_test::MemorySource& source, std::size_t readSize) {
                                      return lz_test::kwajDecoderExpand(header, source, readSize);
                                  });

        // A source that fails at one of its reads: the bytes before the
        // failure, then ReadFailed, unless the decoder needed no more reads.
        const std::size_t failAt = data[size / 2] % 8;
        lz_test::MemorySource failing(stream, streamSize, feeds.trickle.perRead, failAt);
        const lz_test::Expanded got = lz_test::kwajDecoderExpand(header, failing, feeds.trickle.readSize);
        if (got.cause != expected.cause || got.bytes != expected.bytes) {
            require(got.cause == lz::Cause::ReadFailed, "a failing source ended otherwise than ReadFailed");
            require(startsWith(expected.bytes, got.bytes),
                    "a failing source gave bytes the plain expander does not");
        }
    }
    checkThroughFile(data, size, headerCause, expected);
    return 0;
}
