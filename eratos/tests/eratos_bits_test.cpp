// eratos-bits's sieve and run, from the program's own source: one bit per
// number, a set bit crossed out, signed arithmetic; each report line flushed.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "eratos_bits.cpp"
#include "prime_counts.hpp"
#include "recorded_cout.hpp"

namespace {

TEST(EratosBitsSieve, CountsPrimesUpToAndIncludingEverySmallLimit) {
    const std::vector<std::uint32_t> primes = sieve_test::counts_by_trial_division(sieve_test::small_limits_up_to);
    for (int m = 0; m <= static_cast<int>(sieve_test::small_limits_up_to); ++m) {
        ASSERT_EQ(eratos(m), static_cast<int>(primes[static_cast<std::size_t>(m)])) << "limit " << m;
    }
}

TEST(EratosBitsSieve, MatchesKnownPrimeCounts) {
    for (const sieve_test::KnownCount& known : sieve_test::known_counts) {
        EXPECT_EQ(eratos(static_cast<int>(known.limit)), static_cast<int>(known.primes)) << known.limit;
    }
}

TEST(EratosBitsSieve, WritesNothingItself) {
    sieve_test::RecordedCout out;
    eratos(10000);
    EXPECT_EQ(out.text(), "");
}

// Whoever reads the program's output through a pipe must get each line as
// soon as its run is done, not when the program ends.
TEST(EratosBitsRun, FlushesEachLineRightAtItsEnd) {
    sieve_test::RecordedCout out;
    test(1);
    test(0);
    test(-1);  // shift count 31: the limit 0
    EXPECT_EQ(out.text(),
              "Primes up to    20000     2262\n"
              "Primes up to    10000     1229\n"
              "Primes up to        0        0\n");
    EXPECT_EQ(out.flushes(), (std::vector<std::size_t>{31, 62, 93}));
}

}  // namespace
