/*
 * Draws seeded shuffles of 0 to n-1 from one generator whose state carries over from call to call,
 * and supplies a seed.
 */
#include "measure/rounds.hpp"

#include <numeric>
#include <utility>

#include "model/random_index.hpp"

namespace suite {

std::vector<std::size_t> RoundOrder::next(std::size_t n) {
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    ++draws_;
    for (std::size_t i = n; i > 1; --i) {
        std::swap(order[i - 1], order[draw_index(rng_, i)]);
    }
    return order;
}

// The orders are really drawn, since each one moves the generator on; n must match the original
// draws.
void RoundOrder::skip(int draws, std::size_t n) {
    for (int i = 0; i < draws; ++i) {
        next(n);
    }
}

std::uint64_t fresh_seed() {
    // 32 bits: a result file's readers need not handle integers beyond 2^53.
    return std::random_device{}();
}

}  // namespace suite
