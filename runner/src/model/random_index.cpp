/*
 * Maps raw generator output to an index, redrawing values that would favour low ones.
 */
#include "model/random_index.hpp"

#include <cstdint>

namespace suite {

std::size_t draw_index(std::mt19937_64& rng, std::size_t n) {
    const std::uint64_t bound = static_cast<std::uint64_t>(n);
    // A multiple of bound; n must not be 0.
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    std::uint64_t x;
    do {
        x = rng();
    } while (x >= limit);
    return static_cast<std::size_t>(x % bound);
}

}  // namespace suite
