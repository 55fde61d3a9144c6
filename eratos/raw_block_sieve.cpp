/*
 * Counts primes with a byte-per-number sieve whose block lives only for the one call, so calls
 * share no state.
 */
#include "raw_block_sieve.hpp"

#include <cstdlib>
#include <cstring>

std::optional<unsigned int> count_primes_below(unsigned int m) {
    auto* flags = static_cast<unsigned char*>(std::malloc(m));
    if (flags == nullptr) {
        // malloc(0) may legitimately give no block; the limit 0 needs none.
        if (m != 0) {
            return std::nullopt;
        }
        return 0u;
    }
    std::memset(flags, 1, m);
    unsigned int count = 0;
    if (m > 2) {
        for (unsigned int j = 2; j < m; ++j) {
            // Each composite is cleared by its smallest prime factor before j reaches it, so a
            // flag still set here means j is prime.
            if (flags[j] == 0) {
                continue;
            }
            ++count;
            for (unsigned int k = j + j; k < m; k += j) {
                flags[k] = 0;
            }
        }
    }
    std::free(flags);
    return count;
}
