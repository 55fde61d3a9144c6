// ancak: walks through all n! permutations of 0 ... n-1, prints the first 30,
// and reports the largest number of prefix reversals ("flips") that any of
// them needs until 0 comes to the front.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>

#include "suite/out_of_memory.hpp"

// Enumerates every permutation of 0 ... n-1 without recursion, in an order
// built from prefix rotations: to arrange the first m elements, arrange the
// first m-1 and rotate the first m left by one place, m times over.
class permuter {
public:
    std::int32_t n;
    std::int32_t level;       // level of the latest rotation; n when at rest
    std::int32_t* perm;       // the current permutation
    std::int32_t* countdown;  // rotations left at each level 1 ... n-1; entry 0 unused
    bool done;                // set by the call of next() that follows the last permutation

    // Starts at the identity. For n of 0 or less there is nothing to
    // enumerate: no arrays are allocated and the generator is exhausted from
    // the start, so next() must not be called.
    explicit permuter(std::int32_t element_count)
        : n(element_count), level(element_count), perm(nullptr), countdown(nullptr), done(element_count <= 0) {
        if (n > 0) {
            perm = new std::int32_t[n];
            // Left uninitialised on purpose: the first next() starts at level
            // n and so sets every entry before reading it.
            countdown = new std::int32_t[n];
            for (std::int32_t i = 0; i < n; ++i) {
                perm[i] = i;
            }
        }
    }

    ~permuter() {
        delete[] perm;
        delete[] countdown;
    }

    permuter(const permuter&) = delete;
    permuter& operator=(const permuter&) = delete;

    // Moves perm to the following permutation, or sets done (perm is then
    // the identity again) when the permutation just left was the last one.
    void next() {
        // Every level below the one that rotated last starts a fresh round.
        while (level != 1) {
            countdown[level - 1] = level;
            --level;
        }
        for (;;) {
            if (level == n) {
                done = true;
                return;
            }
            const std::int32_t first = perm[0];
            for (std::int32_t i = 0; i < level; ++i) {
                perm[i] = perm[i + 1];
            }
            perm[level] = first;
            --countdown[level];
            if (countdown[level] > 0) {
                return;
            }
            ++level;
        }
    }

    // Writes perm[i] + 1 for every i with nothing between them, then std::endl.
    void print() const {
        for (std::int32_t i = 0; i < n; ++i) {
            std::cout << perm[i] + 1;
        }
        std::cout << std::endl;
    }
};

// Any positive 32-bit n gives an array size that fits std::size_t, so an array
// that is too large always fails as an ordinary allocation failure (reported by
// the out-of-memory handler) and never as an invalid array length.
static_assert(std::numeric_limits<std::size_t>::max() / sizeof(std::int32_t) >=
                  static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()),
              "every positive element count must give a representable array size");

#ifndef SUITE_TEST_BUILD

int main(int argc, char** argv) {
    suite_common::exit_on_out_of_memory("ancak");

    if (argc < 2) {
        return -1;
    }
    // Narrowed to 32 bits first; the refusal below sees the narrowed value.
    const std::int32_t n = static_cast<std::int32_t>(std::strtol(argv[1], nullptr, 10));
    if (n <= 0) {
        return -1;
    }

    std::int32_t* scratch = new std::int32_t[n];
    permuter generator(n);

    std::int32_t printed = 0;
    long max_flips = 0;
    for (;;) {
        if (printed < 30) {
            generator.print();
            ++printed;
        }
        std::memcpy(scratch, generator.perm, static_cast<std::size_t>(n) * sizeof(std::int32_t));
        // With 0 in front there is nothing to flip. With n-1 at the end the
        // count cannot be the maximum: the reversed permutation starts with
        // n-1, flips into this one and so needs one flip more.
        std::int32_t top = scratch[0];
        if (top != 0 && scratch[n - 1] != n - 1) {
            std::int32_t flips = 0;
            do {
                // The first element is held in top, not in scratch[0]: reverse
                // positions 1 ... top-1, then move the old scratch[top] to the
                // front and the old front to position top.
                for (std::int32_t low = 1; low < top - low; ++low) {
                    const std::int32_t held = scratch[low];
                    scratch[low] = scratch[top - low];
                    scratch[top - low] = held;
                }
                const std::int32_t new_top = scratch[top];
                scratch[top] = top;
                top = new_top;
                ++flips;
            } while (top != 0);
            if (flips > max_flips) {
                max_flips = flips;
            }
        }
        generator.next();
        if (generator.done) {
            break;
        }
    }

    std::cout << "Pancaken(" << n << ") = " << max_flips << std::endl;
    delete[] scratch;
    return 0;
}

#endif
