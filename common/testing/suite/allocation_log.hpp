// Watching the heap from a test: replaces the global operator new and delete
// (single-object and array forms) with versions that log every allocation
// and release while recording is on.
//
// The replacements are ordinary definitions, so include this header in
// exactly one source file of a test binary, and never in a program.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace allocation_log {

enum class Form { single, array };

struct Event {
    Form form;
    void* pointer;
    std::size_t size;  // requested size; 0 for releases
};

// Fixed-size logs, so that recording itself never allocates. The counts go
// on past the capacity, so that a test which expects fewer events still
// sees how many there were.
constexpr std::size_t log_capacity = 256;
inline Event allocations[log_capacity];
inline Event releases[log_capacity];
inline std::size_t allocation_count = 0;
inline std::size_t release_count = 0;
inline bool recording = false;

inline void start_recording() {
    allocation_count = release_count = 0;
    recording = true;
}

inline void* allocate(std::size_t size, Form form) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    if (recording) {
        if (allocation_count < log_capacity) {
            allocations[allocation_count] = {form, p, size};
        }
        ++allocation_count;
    }
    return p;
}

inline void release(void* p, Form form) noexcept {
    if (recording && p != nullptr) {
        if (release_count < log_capacity) {
            releases[release_count] = {form, p, 0};
        }
        ++release_count;
    }
    std::free(p);
}

}  // namespace allocation_log

void* operator new(std::size_t size) { return allocation_log::allocate(size, allocation_log::Form::single); }
void* operator new[](std::size_t size) { return allocation_log::allocate(size, allocation_log::Form::array); }
void operator delete(void* p) noexcept { allocation_log::release(p, allocation_log::Form::single); }
void operator delete(void* p, std::size_t) noexcept { allocation_log::release(p, allocation_log::Form::single); }
void operator delete[](void* p) noexcept { allocation_log::release(p, allocation_log::Form::array); }
void operator delete[](void* p, std::size_t) noexcept { allocation_log::release(p, allocation_log::Form::array); }
