// Sample data for fixtures and the benchmark: text-like lines, runs of one
// byte and stretches of random bytes, the mix a compressor meets in practice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace szdd_encoder {

// xorshift32, so that the numbers do not depend on a standard library's
// distributions: the same sequence for the same seed everywhere.
class Random {
public:
    explicit Random(std::uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    std::uint32_t below(std::uint32_t bound) { return next() % bound; }

private:
    std::uint32_t state_;
};

// The same `size` bytes for the same seed on every run and machine.
std::vector<std::uint8_t> mixedSample(std::size_t size, std::uint32_t seed = 1);

}  // namespace szdd_encoder
