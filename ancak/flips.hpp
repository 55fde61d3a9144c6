// Counting the prefix reversals ("flips") of one permutation held in a
// scratch array: while the first element f is not 0, reverse the first f + 1
// elements.
#pragma once

#include <cstdint>

// Counts the flips of the permutation in scratch[0 ... n-1], whose first
// element must not be 0. The first element is kept in a local variable rather
// than in scratch[0], so each flip swaps only the elements strictly between the
// ends and moves one more; scratch[0] is never written and goes stale, and the
// rest of scratch is left scrambled.
inline std::int32_t count_flips(std::int32_t* scratch) {
    std::int32_t top = scratch[0];
    std::int32_t flips = 0;
    do {
        for (std::int32_t low = 1, high = top - 1; low < high; ++low, --high) {
            const std::int32_t held = scratch[low];
            scratch[low] = scratch[high];
            scratch[high] = held;
        }
        const std::int32_t new_top = scratch[top];
        scratch[top] = top;
        top = new_top;
        ++flips;
    } while (top != 0);
    return flips;
}
