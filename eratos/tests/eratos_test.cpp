// eratos's sieve, from the program's own source: one byte per number, limit
// inclusive, the report line written to std::cout by the sieve itself.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eratos.cpp"
#include "prime_counts.hpp"
#include "recorded_cout.hpp"

namespace {

using sieve_test::report_line;

// Gives the text that one sieve call writes. The result is copied out before the local recorder is
// destroyed, which also puts the old buffer of std::cout back before the next call.
std::string run(std::uint32_t m) {
    sieve_test::RecordedCout out;
    eratos(m);
    return out.text();
}

TEST(EratosSieve, CountsPrimesUpToAndIncludingEverySmallLimit) {
    const std::vector<std::uint32_t> primes = sieve_test::counts_by_trial_division(sieve_test::small_limits_up_to);
    for (std::uint32_t m = 0; m <= sieve_test::small_limits_up_to; ++m) {
        // Limits that are prime pin down the inclusive bound: limit 3 must report 2, where an
        // exclusive sieve would report 1.
        ASSERT_EQ(run(m), report_line(m, primes[m])) << "limit " << m;
    }
}

TEST(EratosSieve, MatchesKnownPrimeCounts) {
    for (const sieve_test::KnownCount& known : sieve_test::known_counts) {
        EXPECT_EQ(run(known.limit), report_line(known.limit, known.primes));
    }
}

TEST(EratosSieve, WritesOnePlainLineWithoutFlushing) {
    // One recorder spans all three calls, so the expected text also fixes their order and leaves
    // no room for output between the lines.
    sieve_test::RecordedCout out;
    eratos(0);
    eratos(2);
    eratos(10000);
    EXPECT_EQ(out.text(),
              "Primes up to        0        0\n"
              "Primes up to        2        1\n"
              "Primes up to    10000     1229\n");
    // The recorder notes a position at each sync, so ending a line with std::endl would leave an
    // entry here.
    EXPECT_TRUE(out.flushes().empty()) << "the lines end with a plain newline";
}

}  // namespace
