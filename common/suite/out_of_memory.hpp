// What every program does when the heap is exhausted.
//
// Left alone, a failed allocation ends in an uncaught std::bad_alloc, that is
// std::terminate and an abort with a core dump. Benchmark users need a clear
// message and a plain non-zero status instead, so each program installs this
// handler first thing. It prints "<program>: out of memory" on standard error
// and exits with status 3; lines already flushed stay written.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <new>

namespace suite_common {

inline constexpr int out_of_memory_status = 3;

inline const char*& out_of_memory_program() {
    static const char* name = "program";
    return name;
}

[[noreturn]] inline void exit_out_of_memory() {
    // stderr is unbuffered: this writes without allocating.
    std::fputs(out_of_memory_program(), stderr);
    std::fputs(": out of memory\n", stderr);
    std::exit(out_of_memory_status);
}

inline void exit_on_out_of_memory(const char* program) {
    out_of_memory_program() = program;
    std::set_new_handler([] { exit_out_of_memory(); });
}

}  // namespace suite_common
