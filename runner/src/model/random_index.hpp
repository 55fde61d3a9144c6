// Random draws that repeat exactly from a seed on any compiler and standard
// library: the scheduler's shuffled rounds and the bootstrap both need a
// sequence that a recorded seed tells again.
#pragma once

#include <cstddef>
#include <random>

namespace suite {

// An index in [0, n) from the generator's raw output, by rejection so that
// every index is equally likely; unlike std::uniform_int_distribution the
// sequence does not depend on the standard library.
std::size_t draw_index(std::mt19937_64& rng, std::size_t n);

}  // namespace suite
