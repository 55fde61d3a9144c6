// Building the text in a plain heap buffer grown with realloc in fixed steps
// of 100 bytes: linear growth, one realloc per twenty copies, on purpose.
#pragma once

#include <cstdint>

namespace ropeknit {

inline constexpr std::int32_t raw_growth_step = 100;

struct raw_text {
    char* buffer = nullptr;     // heap block from realloc; null before the first growth
    std::int32_t length = 0;    // characters of text, not counting the terminating zero
    std::int32_t capacity = 0;  // size of the block in bytes, a multiple of the step
    bool out_of_memory = false; // a realloc failed; the text built before it is intact
};

// Called after each growth, before the copy that needed it (copy counts from
// 1). Only tests pass one, to watch where the buffer grows.
using growth_observer = void (*)(void* context, std::int32_t copy, const raw_text& text);

// Builds the text: for each of copy_count copies, grows the block by one step
// when the payload and its terminating zero would not fit, then copies those
// six bytes at the end of the text. The caller owns the returned block.
//
// A failed realloc stops the run with out_of_memory set; the old block,
// length and capacity are kept as they were, so nothing is ever written
// through the null pointer a failed realloc returns.
// The program always asks for `copies`; tests ask for fewer where the full run
// would be too slow (a sanitizer's realloc moves the block every time).
raw_text knit_raw(std::int32_t copy_count, growth_observer observer = nullptr, void* context = nullptr);

}  // namespace ropeknit
