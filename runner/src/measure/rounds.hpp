// The order of the configurations within each round of a case. Running them
// in a fixed order would hand one configuration the same neighbour and the
// same position after every other run (a cache just warmed, a frequency just
// raised); a fresh shuffle per round spreads such effects over all of them.
// The shuffle is seeded and recorded, and does not depend on the standard
// library, so a run's order can be told again from its seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace suite {

class RoundOrder {
public:
    explicit RoundOrder(std::uint64_t seed) : rng_(seed) {}
    // A permutation of 0 .. n-1 (Fisher-Yates).
    std::vector<std::size_t> next(std::size_t n);
    // How many orders were drawn so far; a continued run skips as many as
    // the finished cases drew, to go on with the orders of the run it continues.
    int draws() const { return draws_; }
    void skip(int draws, std::size_t n);

private:
    std::mt19937_64 rng_;
    int draws_ = 0;
};

// A seed for a run that was not given one.
std::uint64_t fresh_seed();

}  // namespace suite
