// Which shift counts the sieves can count exactly, derived here from the
// arithmetic itself rather than from the constants.
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "sieve_limits.hpp"

namespace {

// A run is exact when its limit is 10000 * 2^s without lost bits and
// doubling any number up to it fits the index type, or when the limit is 0.
bool doubling_fits(std::uint32_t shift, std::uint64_t largest_index) {
    const std::uint64_t wide = std::uint64_t{sieve_limits::base_limit} << shift;
    const std::uint32_t narrow = sieve_limits::limit_for(shift);
    if (narrow == 0) {
        return true;
    }
    return wide == narrow && 2 * wide <= largest_index;
}

TEST(SieveLimits, ExactShiftCountsAreThoseWhoseDoubledLimitFits) {
    for (std::uint32_t shift = 0; shift < 32; ++shift) {
        EXPECT_EQ(sieve_limits::is_exact_shift(shift, sieve_limits::largest_unsigned_shift),
                  doubling_fits(shift, std::numeric_limits<std::uint32_t>::max()))
            << "unsigned, shift " << shift;
        EXPECT_EQ(sieve_limits::is_exact_shift(shift, sieve_limits::largest_signed_shift),
                  doubling_fits(shift, std::numeric_limits<std::int32_t>::max()))
            << "signed, shift " << shift;
    }
}

TEST(SieveLimits, ExponentsWrapModulo32) {
    EXPECT_EQ(sieve_limits::limit_for(0), 10000u);
    EXPECT_EQ(sieve_limits::limit_for(17), 1310720000u);
    EXPECT_EQ(sieve_limits::limit_for(32), 10000u);
    EXPECT_EQ(sieve_limits::limit_for(static_cast<std::uint32_t>(-1)), 0u);
    EXPECT_EQ(sieve_limits::limit_for(static_cast<std::uint32_t>(-15)), 1310720000u);
    EXPECT_EQ(sieve_limits::limit_for(static_cast<std::uint32_t>(INT32_MIN) - 1), 0u);  // shift 31
}

}  // namespace
