// libFuzzer target: the SZDD reader on arbitrary bytes. Besides crashes, hangs
// and sanitizer reports, a finding is any difference from the plain expander
// in tests/lz_oracle.h: other bytes, or another ending, whether the decoder
// is fed whole, in trickles or through the LZ calls on a file. Files with
// the KWAJ magic are left to the KWAJ target.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/lz/kwaj.h"
#include "platform/lz/lz.h"
#include "platform/lz/szdd.h"
#include "tests/lz_oracle.h"

namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_szdd: %s\n", what);
        std::abort();
    }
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

void checkThroughFile(const std::uint8_t* data, std::size_t size, lz::Cause headerCause,
                      const lz_test::Expanded& expected) {
    const int fd = ::memfd_create("fuzz_szdd", MFD_CLOEXEC);
    if (fd < 0) {
        return;
    }
    if (size > 0 && ::write(fd, data, size) != ssize_t(size)) {
        ::close(fd);
        return;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const std::int32_t handle = lz::LZOpenFileA(path.c_str(), nullptr, lz::OF_READ);
    if (headerCause == lz::Cause::None || headerCause == lz::Cause::BadSignature) {
        require(handle > 0, "a readable file failed to open");
        const lz_test::Expanded got = readHandle(handle, 8048);
        if (headerCause == lz::Cause::None) {
            require(got.cause == expected.cause, "LZRead ended otherwise than the plain expander");
            require(got.bytes == expected.bytes, "LZRead gave other bytes than the plain expander");
        } else {
            require(got.cause == lz::Cause::None, "an ordinary file failed to read");
            require(got.bytes == std::vector<std::uint8_t>(data, data + size), "an ordinary file read wrong");
        }
        lz::LZClose(handle);
    } else {
        require(handle < 0, "a damaged header opened");
        require(lz::lastCause() == headerCause, "a damaged header failed for another cause");
    }
    ::close(fd);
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
        expected = lz_test::referenceExpand(stream, streamSize, header.variant, header.expandedLength);

        // Read and refill sizes taken from the input, so the fuzzer steers them.
        const std::size_t trickle = 1 + size % 23;
        const std::size_t chunk = 1 + (size > 0 ? data[size - 1] : 0) % 97;
        const std::pair<std::size_t, std::size_t> feeds[] = {{SIZE_MAX, 1 << 16}, {trickle, chunk}};
        for (const auto& [perRead, readSize] : feeds) {
            lz_test::MemorySource source(stream, streamSize, perRead);
            const lz_test::Expanded got =
                lz_test::decoderExpand(header.variant, header.expandedLength, source, readSize);
            require(got.cause == expected.cause, "the decoder ended otherwise than the plain expander");
            require(got.bytes == expected.bytes, "the decoder gave other bytes than the plain expander");
        }
    }
    checkThroughFile(data, size, headerCause, expected);
    return 0;
}
