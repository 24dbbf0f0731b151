// What the LZ fuzz targets share: a broken contract ends the run, the input
// fed to a decoder in sizes the fuzzer steers, and the input opened as a
// file through the LZ calls.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lz/lz.h"
#include "tests/lz_oracle.h"

namespace lz_fuzz {

// A finding: says what broke, behind the target's name, and aborts.
inline void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what);
        std::abort();
    }
}

// Read and refill sizes taken from the input, so the fuzzer steers them:
// the whole stream with 64 KiB reads, and a trickle of source reads with
// short reads of the decoder.
struct Feed {
    std::size_t perRead;   // the most the source gives at a time
    std::size_t readSize;  // what each read of the decoder asks for
};
struct Feeds {
    Feed whole;
    Feed trickle;
};
inline Feeds feedsFor(const std::uint8_t* data, std::size_t size) {
    const std::size_t chunk = 1 + (size > 0 ? data[size - 1] : 0) % 97;
    return {{SIZE_MAX, 1 << 16}, {1 + size % 23, chunk}};
}

// One of the two, for a target that expands each input once: the trickle
// when the last byte's top bit is set, else the whole stream.
inline Feed oneFeedFor(const std::uint8_t* data, std::size_t size) {
    const Feeds feeds = feedsFor(data, size);
    return size > 0 && (data[size - 1] & 0x80) != 0 ? feeds.trickle : feeds.whole;
}

// Expands the stream through `expand(source, readSize)` in `feed` and
// requires what the plain expander gave.
template <class Expand>
void requireFeed(const std::uint8_t* stream, std::size_t size, const Feed& feed,
                 const lz_test::Expanded& expected, Expand&& expand) {
    lz_test::MemorySource source(stream, size, feed.perRead);
    const lz_test::Expanded got = expand(source, feed.readSize);
    require(got.cause == expected.cause, "the decoder ended otherwise than the plain expander");
    require(got.bytes == expected.bytes, "the decoder gave other bytes than the plain expander");
    require(got.padding == expected.padding, "the decoder counted other padding than the plain expander");
}

// The same in each feed.
template <class Expand>
void requireEveryFeed(const std::uint8_t* stream, std::size_t size, const Feeds& feeds,
                      const lz_test::Expanded& expected, Expand&& expand) {
    for (const Feed& feed : {feeds.whole, feeds.trickle}) {
        requireFeed(stream, size, feed, expected, expand);
    }
}

// The bytes and the ending that reading `handle` in `chunk`-byte calls gives.
inline lz_test::Expanded readHandle(std::int32_t handle, std::size_t chunk) {
    lz_test::Expanded out;
    std::vector<char> buffer(chunk);
    for (;;) {
        const std::int32_t got = lz::LZRead(handle, buffer.data(), std::int32_t(chunk));
        if (got <= 0) {
            out.cause = got < 0 ? lz::lastCause() : lz::Cause::None;
            out.padding = got == 0 ? std::uint64_t(lz::LZPaddingAfterEnd(handle)) : 0;
            return out;
        }
        require(std::size_t(got) <= chunk, "LZRead gave more than asked for");
        out.bytes.insert(out.bytes.end(), buffer.begin(), buffer.begin() + got);
    }
}

// The input as a file in memory, opened by LZOpenFileA. Where it `opens`,
// the open must succeed (else `openFailed` is the finding) and
// `check(handle)` reads it before it is closed; elsewhere the open must fail
// for the header's own cause. Nothing is checked when the file cannot be
// made.
template <class Check>
void checkThroughFile(const std::uint8_t* data, std::size_t size, bool opens, lz::Cause headerCause,
                      const char* openFailed, Check&& check) {
    const int fd = ::memfd_create(program_invocation_short_name, MFD_CLOEXEC);
    if (fd < 0) {
        return;
    }
    if (size > 0 && ::write(fd, data, size) != ssize_t(size)) {
        ::close(fd);
        return;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const std::int32_t handle = lz::LZOpenFileA(path.c_str(), nullptr, lz::OF_READ);
    if (opens) {
        require(handle > 0, openFailed);
        check(handle);
        lz::LZClose(handle);
    } else {
        require(handle < 0, "a damaged header opened");
        require(lz::lastCause() == headerCause, "a damaged header failed for another cause");
    }
    ::close(fd);
}

}  // namespace lz_fuzz
