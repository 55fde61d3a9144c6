/*
 * Counts primes with a bit-per-number sieve in memory that the caller owns and must size with
 * buffer_bytes_for.
 */
#include "shared_buffer_sieve.hpp"

#include <cstring>

std::int32_t count_primes_in_buffer(std::uint32_t* words, std::uint32_t limit) {
    // Limit 100 fills 16 bytes, words 0 to 3, and 100 has its bit in word 3.
    std::memset(words, 0xFF, buffer_bytes_for(limit));
    std::int32_t count = 0;
    if (limit > 1) {
        for (std::uint32_t j = 2; j <= limit; ++j) {
            // Number j is bit j % 32 of word j / 32: 37 is bit 5 of word 1.
            if ((words[j / 32] & (std::uint32_t{1} << (j % 32))) == 0) {
                continue;
            }
            ++count;
            for (std::uint32_t k = j + j; k <= limit; k += j) {
                const std::uint32_t mask = std::uint32_t{1} << (k % 32);
                const std::uint32_t word = words[k / 32];
                // Only a word whose bit changes is written back.
                if ((word & mask) != 0) {
                    words[k / 32] = word & ~mask;
                }
            }
        }
    }
    return count;
}
