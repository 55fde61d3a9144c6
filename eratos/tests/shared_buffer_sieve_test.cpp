// eratos-bits-fmt's run over a buffer that the runs share: one bit per
// number, a set bit a candidate, the buffer refilled by every run.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "prime_counts.hpp"
#include "shared_buffer_sieve.hpp"

namespace {

// A buffer of exactly the bytes a run may touch, followed by a guard band.
// It starts all clear, as an earlier run with a larger limit could leave it
// at worst, so a run that does not refill its part counts nothing.
class GuardedBuffer {
public:
    explicit GuardedBuffer(std::uint32_t limit)
        : bytes_(buffer_bytes_for(limit)), words_((bytes_ + guard_bytes + 3) / 4, 0) {}

    std::uint32_t* words() { return words_.data(); }

    bool guard_untouched() const {
        std::vector<unsigned char> all(words_.size() * 4);
        std::memcpy(all.data(), words_.data(), all.size());
        for (std::size_t i = bytes_; i < all.size(); ++i) {
            if (all[i] != 0) {
                return false;
            }
        }
        return true;
    }

private:
    static constexpr std::size_t guard_bytes = 16;
    std::size_t bytes_;
    std::vector<std::uint32_t> words_;
};

TEST(SharedBufferSieve, CountsPrimesUpToAndIncludingEverySmallLimitInsideItsBytes) {
    const std::vector<std::uint32_t> primes = sieve_test::counts_by_trial_division(sieve_test::small_limits_up_to);
    for (std::uint32_t limit = 0; limit <= sieve_test::small_limits_up_to; ++limit) {
        GuardedBuffer buffer(limit);
        ASSERT_EQ(count_primes_in_buffer(buffer.words(), limit), static_cast<std::int32_t>(primes[limit]))
            << "limit " << limit;
        ASSERT_TRUE(buffer.guard_untouched()) << "limit " << limit;
    }
}

TEST(SharedBufferSieve, MatchesKnownPrimeCounts) {
    for (const sieve_test::KnownCount& known : sieve_test::known_counts) {
        GuardedBuffer buffer(known.limit);
        EXPECT_EQ(count_primes_in_buffer(buffer.words(), known.limit), static_cast<std::int32_t>(known.primes));
    }
}

TEST(SharedBufferSieve, RunsWithHalvedLimitsReuseOneBuffer) {
    // The program's default runs, largest first, in one buffer.
    std::vector<std::uint32_t> words(buffer_bytes_for(20000) / 4 + 1, 0);
    EXPECT_EQ(count_primes_in_buffer(words.data(), 20000), 2262);
    EXPECT_EQ(count_primes_in_buffer(words.data(), 10000), 1229);
    EXPECT_EQ(count_primes_in_buffer(words.data(), 5000), 669);
    EXPECT_EQ(count_primes_in_buffer(words.data(), 2500), 367);
}

TEST(SharedBufferSieve, BufferSizeHoldsTheWordOfTheLimit) {
    EXPECT_EQ(buffer_bytes_for(20000), 2504u);
    EXPECT_EQ(buffer_bytes_for(0), 4u);
    for (std::uint32_t limit : {0u, 31u, 32u, 10000u, 1310720000u}) {
        EXPECT_GE(buffer_bytes_for(limit), (limit / 32 + 1) * 4) << limit;
    }
}

}  // namespace
