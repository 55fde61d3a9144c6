// The start of every fuzz target of a program's argument reader: the
// program's own source with its entry point renamed, so that the harness
// calls it as a function, then the harness and the models of number reading.
// The build names the source (SUITE_FUZZED_SOURCE, set by
// suite_argument_fuzz in cmake/SuiteFuzz.cmake), so a target includes this
// header first and writes only its oracle.
#pragma once

#include <cstdint>
#include <string>

#define main program_main
#include SUITE_FUZZED_SOURCE
#undef main

#include "suite/argument_fuzz.hpp"
#include "suite/number_oracles.hpp"

using namespace argument_fuzz;
using namespace number_oracles;

// The target's LLVMFuzzerInitialize: one run to the end on harmless
// arguments before fuzzing (see warm_up).
#define SUITE_FUZZ_WARM_UP(program, ...)                           \
    extern "C" int LLVMFuzzerInitialize(int*, char***) {           \
        argument_fuzz::warm_up(program_main, program, __VA_ARGS__); \
        return 0;                                                  \
    }
