// The generator allocates its two arrays once, perm before countdown, and
// releases them in the same order; stepping through the permutations never
// touches the heap. This binary replaces the global operator new and delete
// to watch it happen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "permuter.hpp"

namespace {

enum class Form { single, array };

struct Event {
    Form form;
    void* pointer;
    std::size_t size;
};

// Fixed-size logs so that recording itself never allocates.
constexpr std::size_t log_capacity = 16;
Event allocations[log_capacity];
Event releases[log_capacity];
std::size_t allocation_count = 0;
std::size_t release_count = 0;
bool recording = false;

void start_recording() {
    allocation_count = release_count = 0;
    recording = true;
}

void* allocate(std::size_t size, Form form) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    if (recording && allocation_count < log_capacity) {
        allocations[allocation_count++] = {form, p, size};
    }
    return p;
}

void release(void* p, Form form) noexcept {
    if (recording && p != nullptr && release_count < log_capacity) {
        releases[release_count++] = {form, p, 0};
    }
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size, Form::single); }
void* operator new[](std::size_t size) { return allocate(size, Form::array); }
void operator delete(void* p) noexcept { release(p, Form::single); }
void operator delete(void* p, std::size_t) noexcept { release(p, Form::single); }
void operator delete[](void* p) noexcept { release(p, Form::array); }
void operator delete[](void* p, std::size_t) noexcept { release(p, Form::array); }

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
