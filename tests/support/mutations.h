#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

// Inputs for robustness loops over a reader: a good sample with a few bytes spoiled, or noise.
namespace testsupport {

// `sample` with one to four of its bytes overwritten at random (an empty sample is returned as is).
inline std::vector<std::uint8_t> Mutated(std::vector<std::uint8_t> sample, std::mt19937& rng)
{
    if (sample.empty())
        return sample;
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int f = 0; f < flips; ++f)
        sample[rng() % sample.size()] = static_cast<std::uint8_t>(rng());
    return sample;
}

// Fewer than `limit` random bytes.
inline std::vector<std::uint8_t> RandomBytes(std::size_t limit, std::mt19937& rng)
{
    std::vector<std::uint8_t> bytes(limit ? rng() % limit : 0);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(rng());
    return bytes;
}

} // namespace testsupport
