/*
 * Crosses out multiples in an array of byte flags and prints the prime count itself, returning
 * nothing.
 */
#include "byte_flags_sieve.hpp"

#include <cstddef>
#include <iomanip>
#include <iostream>
#include <vector>

void eratos(unsigned int m) {
    // One flag for each number 0 ... m, all candidates to begin with.
    std::vector<unsigned char> flags(static_cast<std::size_t>(m) + 1, 1);
    unsigned int count = 0;
    if (m >= 2) {
        for (unsigned int i = 2; i <= m; ++i) {
            if (flags[i] == 0) {
                continue;
            }
            // No smaller prime divides i, or its flag would have been cleared before the loop got
            // here.
            ++count;
            for (unsigned int j = i + i; j <= m; j += i) {
                flags[j] = 0;
            }
        }
    }
    std::cout << "Primes up to " << std::setw(8) << m << " " << std::setw(8) << count << "\n";
}
