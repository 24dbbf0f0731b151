// libFuzzer target: the KWAJ reader on arbitrary bytes. Besides crashes,
// hangs and sanitizer reports, a finding is any difference from the plain
// expander in tests/kwaj_oracle.h: other bytes, or another ending, whether
// the decoder is fed whole, in trickles, from a source that fails part way
// (then a prefix of the bytes and ReadFailed), or through the LZ calls on a
// file; and a header that opens when it should not, or fails otherwise.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/lz/kwaj.h"
#include "platform/lz/lz.h"
#include "tests/kwaj_oracle.h"

namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_kwaj: %s\n", what);
        std::abort();
    }
}

bool startsWith(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& prefix) {
    return prefix.size() <= bytes.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// The bytes and the ending that reading `handle` in `chunk`-byte calls gives.
lz_test::Expanded readHandle(std::int32_t handle, std::size_t chunk) {
    lz_test::Expanded out;
    std::vector<char> buffer(chunk);
    for (;;) {
        const std::int32_t got = lz::LZRead(handle, buffer.data(), std::int32_t(chunk));
        if (got <= 0) {
            out.cause = got < 0 ? lz::lastCause() : lz::Cause::None;
            return out;
        }
        require(std::size_t(got) <= chunk, "LZRead gave more than asked for");
        out.bytes.insert(out.bytes.end(), buffer.begin(), buffer.begin() + got);
    }
}

// The input as a file opened by LZOpenFileA: an expanding handle that reads
// as the plain expander does when the header is sound, a failed open with
// the header's cause when it is not.
void checkThroughFile(const std::uint8_t* data, std::size_t size, lz::Cause headerCause,
                      const lz_test::Expanded& expected) {
    const int fd = ::memfd_create("fuzz_kwaj", MFD_CLOEXEC);
    if (fd < 0) {
        return;
    }
    if (size > 0 && ::write(fd, data, size) != ssize_t(size)) {
        ::close(fd);
        return;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const std::int32_t handle = lz::LZOpenFileA(path.c_str(), nullptr, lz::OF_READ);
    if (headerCause == lz::Cause::None) {
        require(handle > 0, "a sound header failed to open");
        require(lz::LZInit(handle) < 0, "a KWAJ file opened as a plain one");
        const lz_test::Expanded got = readHandle(handle, 8048);
        require(got.cause == expected.cause, "LZRead ended otherwise than the plain expander");
        require(got.bytes == expected.bytes, "LZRead gave other bytes than the plain expander");
        lz::LZClose(handle);
    } else {
        require(handle < 0, "a damaged header opened");
        require(lz::lastCause() == headerCause, "a damaged header failed for another cause");
    }
    ::close(fd);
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
        expected = lz_test::referenceExpandKwaj(stream, streamSize, header);

        // Read and refill sizes taken from the input, so the fuzzer steers them.
        const std::size_t trickle = 1 + size % 23;
        const std::size_t chunk = 1 + data[size - 1] % 97;
        const std::pair<std::size_t, std::size_t> feeds[] = {{SIZE_MAX, 1 << 16}, {trickle, chunk}};
        for (const auto& [perRead, readSize] : feeds) {
            lz_test::MemorySource source(stream, streamSize, perRead);
            const lz_test::Expanded got = lz_test::kwajDecoderExpand(header, source, readSize);
            require(got.cause == expected.cause, "the decoder ended otherwise than the plain expander");
            require(got.bytes == expected.bytes, "the decoder gave other bytes than the plain expander");
        }

        // A source that fails at one of its reads: the bytes before the
        // failure, then ReadFailed, unless the decoder needed no more reads.
        const std::size_t failAt = data[size / 2] % 8;
        lz_test::MemorySource failing(stream, streamSize, trickle, failAt);
        const lz_test::Expanded got = lz_test::kwajDecoderExpand(header, failing, chunk);
        if (got.cause != expected.cause || got.bytes != expected.bytes) {
            require(got.cause == lz::Cause::ReadFailed, "a failing source ended otherwise than ReadFailed");
            require(startsWith(expected.bytes, got.bytes),
                    "a failing source gave bytes the plain expander does not");
        }
    }
    checkThroughFile(data, size, headerCause, expected);
    return 0;
}
