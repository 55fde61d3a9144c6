/*
 * Counts primes by crossing out multiples in a bit set and reports the result. The report function
 * derives the limit from its exponent, has it sieved and prints the returned count; the bits live
 * for one sieve call, so runs share nothing.
 */
#include "bit_set_sieve.hpp"

#include <cstddef>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <vector>

#include "sieve_limits.hpp"

int eratos(int m) {
    // All bits clear: every number starts as a candidate.
    std::vector<std::uint32_t> crossed_out(static_cast<std::size_t>(m / 32 + 1), 0);
    int count = 0;
    if (m > 1) {
        for (int i = 2; i <= m; ++i) {
            if ((crossed_out[i / 32] & (std::uint32_t{1} << (i % 32))) != 0) {
                continue;
            }
            ++count;
            for (int j = i + i; j <= m; j += i) {
                // Number 70 is bit 6 of word 2: 70 / 32 = 2 and 70 % 32 = 6.
                const std::uint32_t mask = std::uint32_t{1} << (j % 32);
                const std::uint32_t word = crossed_out[j / 32];
                // Only a word whose bit changes is written back.
                if ((word & mask) == 0) {
                    crossed_out[j / 32] = word | mask;
                }
            }
        }
    }
    return count;
}

void test(int k) {
    const auto m = static_cast<int>(sieve_limits::limit_for(static_cast<std::uint32_t>(k)));
    const int count = eratos(m);
    std::cout << "Primes up to " << std::setw(8) << m << " " << std::setw(8) << count << std::endl;
}
