// Prime counts that the sieves are checked against, and an independent
// reference for every small limit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sieve_test {

struct KnownCount {
    std::uint32_t limit;
    std::uint32_t primes;  // primes p <= limit
};

// Counted by an independent model: a segmented Python sieve over a byte
// array, crossed out from p*p, that agrees with trial division at every limit
// up to 100000.
inline const std::vector<KnownCount> known_counts = {
    {2500, 367},     {5000, 669},       {10000, 1229},     {20000, 2262},     {40000, 4203},   {80000, 7837},
    {160000, 14683}, {320000, 27608},   {640000, 52074},   {1000000, 78498},  {1280000, 98610},
};

// primes[x] = number of primes p <= x for x = 0 ... up_to, by trial division:
// slow, but shares nothing with a sieve.
inline std::vector<std::uint32_t> counts_by_trial_division(std::uint32_t up_to) {
    std::vector<std::uint32_t> primes(up_to + 1, 0);
    std::uint32_t count = 0;
    for (std::uint32_t x = 0; x <= up_to; ++x) {
        bool prime = x >= 2;
        for (std::uint32_t d = 2; prime && d * d <= x; ++d) {
            prime = x % d != 0;
        }
        count += prime ? 1 : 0;
        primes[x] = count;
    }
    return primes;
}

// The report line all four programs print for a limit and its count.
inline std::string report_line(std::uint32_t limit, std::uint32_t primes) {
    char line[64];
    std::snprintf(line, sizeof line, "Primes up to %8u %8u\n", static_cast<unsigned>(limit),
                  static_cast<unsigned>(primes));
    return line;
}

// Large enough to cross a hundred 32-bit word boundaries of the bit sieves.
inline constexpr std::uint32_t small_limits_up_to = 3300;

}  // namespace sieve_test
