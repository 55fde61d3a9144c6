// ancak: walks through all n! permutations of 0 ... n-1, prints the first 30,
// and reports the largest number of prefix reversals that any of them needs
// until 0 comes to the front.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>

#include "flips.hpp"
#include "permuter.hpp"
#include "suite/out_of_memory.hpp"

namespace {

constexpr std::int32_t printed_permutations = 30;

// Any positive 32-bit n gives an array size that fits std::size_t, so an array
// that is too large always fails as an ordinary allocation failure (reported by
// the out-of-memory handler) and never as an invalid array length.
static_assert(std::numeric_limits<std::size_t>::max() / sizeof(std::int32_t) >=
                  static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()),
              "every positive element count must give a representable array size");

}  // namespace

int main(int argc, char** argv) {
    suite_common::exit_on_out_of_memory("ancak");

    if (argc < 2) {
        return -1;
    }
    const std::int32_t n = static_cast<std::int32_t>(std::strtol(argv[1], nullptr, 10));
    if (n <= 0) {
        return -1;
    }

    std::int32_t* scratch = new std::int32_t[n];
    permuter generator(n);
    const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(std::int32_t);

    std::int32_t printed = 0;
    long max_flips = 0;
    for (;;) {
        if (printed < printed_permutations) {
            generator.print();
            ++printed;
        }
        std::memcpy(scratch, generator.perm, bytes);
        // With 0 in front there is nothing to flip. With n-1 at the end the
        // count cannot be the maximum: the reversed permutation starts with
        // n-1, flips into this one and so needs one flip more.
        if (scratch[0] != 0 && scratch[n - 1] != n - 1) {
            const std::int32_t flips = count_flips(scratch);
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
