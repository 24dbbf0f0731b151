// Sample data for fixtures and the benchmark: text-like lines, runs of one
// byte and stretches of random bytes, the mix a compressor meets in practice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace szdd_encoder {

// The same `size` bytes for the same seed on every run and machine.
std::vector<std::uint8_t> mixedSample(std::size_t size, std::uint32_t seed = 1);

}  // namespace szdd_encoder
