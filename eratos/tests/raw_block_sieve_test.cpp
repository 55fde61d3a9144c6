// eratos-fmt's run: one byte per number in a raw block, limit exclusive.
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "prime_counts.hpp"
#include "raw_block_sieve.hpp"

namespace {

TEST(RawBlockSieve, CountsPrimesBelowEverySmallLimit) {
    const std::vector<std::uint32_t> primes = sieve_test::counts_by_trial_division(sieve_test::small_limits_up_to);
    for (std::uint32_t m = 0; m <= sieve_test::small_limits_up_to; ++m) {
        // The table counts p <= x but the sieve stops before m, so the entry for m - 1 applies.
        // Zero needs its own case because m - 1 would wrap to the largest unsigned value and index
        // far past the table.
        const std::uint32_t below = m == 0 ? 0 : primes[m - 1];
        ASSERT_EQ(count_primes_below(m), std::optional<unsigned>(below)) << "limit " << m;
    }
}

TEST(RawBlockSieve, LeavesOutALimitThatIsPrime) {
    struct Case {
        unsigned int m;
        unsigned int below;
    };
    // 9973 is the largest prime below 10000, so 1229 - 1 = 1228 primes lie below it.
    for (const Case c : {Case{2, 0}, Case{3, 1}, Case{4, 2}, Case{11, 4}, Case{12, 5}, Case{9973, 1228}}) {
        EXPECT_EQ(count_primes_below(c.m), std::optional<unsigned>(c.below)) << "limit " << c.m;
    }
}

TEST(RawBlockSieve, MatchesKnownPrimeCountsAtLimitsThatAreNotPrime) {
    for (const sieve_test::KnownCount& known : sieve_test::known_counts) {
        // The table's inclusive counts fit the exclusive sieve here because none of its limits is
        // prime.
        EXPECT_EQ(count_primes_below(known.limit), std::optional<unsigned>(known.primes)) << known.limit;
    }
}

}  // namespace
