// The generator allocates its two arrays once, perm before countdown, and
// releases them in the same order; stepping through the permutations never
// touches the heap. This binary replaces the global operator new and delete
// to watch it happen.
#include <cstddef>
#include <cstdint>

#include <gtest/gtest.h>

#include "ancak.cpp"
#include "suite/allocation_log.hpp"

using namespace allocation_log;

namespace {

TEST(PermuterAllocation, TwoArraysAllocatedAndReleasedPermFirst) {
    constexpr std::int32_t n = 6;
    void* perm = nullptr;
    void* countdown = nullptr;
    start_recording();
    {
        permuter g(n);
        perm = g.perm;
        countdown = g.countdown;
        ASSERT_EQ(allocation_count, 2u);
        EXPECT_EQ(release_count, 0u);
    }
    recording = false;
    const std::size_t bytes = n * sizeof(std::int32_t);
    EXPECT_EQ(allocations[0].form, Form::array);
    EXPECT_EQ(allocations[0].pointer, perm);
    EXPECT_EQ(allocations[0].size, bytes);
    EXPECT_EQ(allocations[1].form, Form::array);
    EXPECT_EQ(allocations[1].pointer, countdown);
    EXPECT_EQ(allocations[1].size, bytes);
    ASSERT_EQ(release_count, 2u);
    EXPECT_EQ(releases[0].form, Form::array);
    EXPECT_EQ(releases[0].pointer, perm);
    EXPECT_EQ(releases[1].form, Form::array);
    EXPECT_EQ(releases[1].pointer, countdown);
}

TEST(PermuterAllocation, EnumerationAllocatesNothing) {
    permuter g(8);
    start_recording();
    do {
        g.next();
    } while (!g.done);
    recording = false;
    EXPECT_EQ(allocation_count, 0u);
    EXPECT_EQ(release_count, 0u);
}

TEST(PermuterAllocation, NoElementsAllocatesNothing) {
    start_recording();
    { permuter g(0); }
    recording = false;
    EXPECT_EQ(allocation_count, 0u);
    EXPECT_EQ(release_count, 0u);
}

}  // namespace
