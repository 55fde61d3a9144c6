// eratos: counts the primes up to 10000 << n, << n-1 and << n-2 with the sieve
// of Eratosthenes over one byte of flag per number, one report line per limit.
#include <cstddef>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <vector>

#include "suite/out_of_memory.hpp"

// Counts the primes p <= m over a fresh vector of m + 1 flags and writes the
// report line while the flags are still alive. Index arithmetic is unsigned
// 32-bit, so the count is exact only for m below 2^31.
void eratos(unsigned int m) {
    std::vector<unsigned char> flags(static_cast<std::size_t>(m) + 1, 1);
    unsigned int count = 0;
    if (m >= 2) {
        for (unsigned int i = 2; i <= m; ++i) {
            if (flags[i] != 0) {
                ++count;
                for (unsigned int j = i + i; j <= m; j += i) {
                    flags[j] = 0;
                }
            }
        }
    }
    std::cout << "Primes up to " << std::setw(8) << m << " " << std::setw(8) << count << "\n";
}

#ifndef SUITE_TEST_BUILD

int main(int argc, char** argv) {
    suite_common::exit_on_out_of_memory("eratos");

    // Without an argument there is nothing to convert; refuse instead of
    // reading past the argument vector.
    if (argc < 2) {
        std::cerr << "eratos: missing argument (usage: eratos <n>)\n";
        return 2;
    }
    // Deliberately unchecked: leading blanks and a sign are taken, reading
    // stops at the first non-digit, no digits means 0. The long is narrowed to
    // 32 bits first; everything below looks at the narrowed value only.
    const int n = static_cast<int>(std::strtol(argv[1], nullptr, 10));

    // Shift counts 18 to 27 give limits of 2^31 or more, or ones that lost
    // bits at the top; doubling a prime up to such a limit wraps the unsigned
    // index below the limit and crosses out numbers that are not multiples.
    // Such an argument is refused before anything is printed.
    for (unsigned int k = 0; k < 3; ++k) {
        const unsigned int shift = (static_cast<unsigned int>(n) - k) & 31u;
        if (shift > 17 && shift < 28) {
            std::cerr << "eratos: argument " << n << " is out of range: the limit 10000 << " << shift
                      << " cannot be sieved exactly (arguments 0 to 17 are supported)\n";
            return 2;
        }
    }

    // n - k is taken in 32-bit two's complement, so -1 shifts by 31 bits.
    eratos(10000u << (static_cast<unsigned int>(n) & 31u));
    eratos(10000u << ((static_cast<unsigned int>(n) - 1u) & 31u));
    eratos(10000u << ((static_cast<unsigned int>(n) - 2u) & 31u));
    return 0;
}

#endif
