// Watching a program's heap from outside its code: replaces the global
// operator new and delete (single-object and array forms) with versions that
// log the size of every allocation, count the releases, and look into every
// block large enough to hold the whole text just before it is released.
//
// The replacements are ordinary definitions: include this header in exactly
// one source file of an observer, never in a program.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

#include "text_check.hpp"

namespace heap_watch {

// Each block carries its requested size in a header in front of it, so that
// a release knows the size whether or not the compiler passes it.
inline constexpr std::size_t header = alignof(std::max_align_t);

// Fixed-size logs, so that watching never allocates. Counts go on past the
// capacity.
inline constexpr std::size_t log_capacity = 256;
inline std::size_t allocation_sizes[log_capacity];
inline std::size_t allocation_count = 0;
inline std::size_t release_count = 0;

struct Release {
    std::size_t size;
    std::size_t leading_copies;  // whole copies of the word at the block's start
    bool zero_after_text;        // a zero right after five million characters
};
inline Release large_releases[log_capacity];
inline std::size_t large_release_count = 0;

inline void* allocate(std::size_t size) {
    char* p = static_cast<char*>(std::malloc(header + size));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    *reinterpret_cast<std::size_t*>(p) = size;
    if (allocation_count < log_capacity) {
        allocation_sizes[allocation_count] = size;
    }
    ++allocation_count;
    return p + header;
}

inline void release(void* block) noexcept {
    if (block == nullptr) {
        return;
    }
    char* p = static_cast<char*>(block) - header;
    const std::size_t size = *reinterpret_cast<std::size_t*>(p);
    if (size >= ropeknit_test::text_length) {
        if (large_release_count < log_capacity) {
            const char* text = static_cast<const char*>(block);
            large_releases[large_release_count] = {
                size, ropeknit_test::leading_copies(text, size),
                size > ropeknit_test::text_length && text[ropeknit_test::text_length] == '\0'};
        }
        ++large_release_count;
    }
    ++release_count;
    std::free(p);
}

// Whether each of the first count allocations was larger than the one before:
// the block grew step by step rather than being reserved at its final size.
inline bool sizes_increase(std::size_t count) {
    for (std::size_t k = 1; k < count && k < log_capacity; ++k) {
        if (allocation_sizes[k] <= allocation_sizes[k - 1]) {
            return false;
        }
    }
    return true;
}

}  // namespace heap_watch

void* operator new(std::size_t size) { return heap_watch::allocate(size); }
void* operator new[](std::size_t size) { return heap_watch::allocate(size); }
void operator delete(void* p) noexcept { heap_watch::release(p); }
void operator delete(void* p, std::size_t) noexcept { heap_watch::release(p); }
void operator delete[](void* p) noexcept { heap_watch::release(p); }
void operator delete[](void* p, std::size_t) noexcept { heap_watch::release(p); }
