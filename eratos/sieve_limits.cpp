/*
 * Turns a program's argument into an exponent and refuses it when one of the runs could not be
 * sieved exactly. The argument is converted first and then checked for every run, and the refusal
 * is written where it is detected, so a caller that gets no value needs no message of its own.
 */
#include "sieve_limits.hpp"

#include <cstdio>
#include <cstdlib>

namespace sieve_limits {

bool runs_are_exact(const char* program, std::int32_t argument, std::uint32_t runs,
                    std::uint32_t largest_exact_shift) {
    for (std::uint32_t k = 0; k < runs; ++k) {
        // Each run has its own shift, so one good run is not enough: argument 28 passes at k = 0
        // with limit 0, but k = 1 gives shift 27 and is refused.
        const std::uint32_t shift = shift_count(static_cast<std::uint32_t>(argument) - k);
        if (!is_exact_shift(shift, largest_exact_shift)) {
            std::fprintf(stderr,
                         "%s: argument %d is out of range: the limit 10000 << %u cannot be sieved exactly "
                         "(arguments 0 to %u are supported)\n",
                         program, static_cast<int>(argument), static_cast<unsigned>(shift),
                         static_cast<unsigned>(largest_exact_shift));
            return false;
        }
    }
    return true;
}

std::int32_t unchecked_exponent(const char* text) {
    return static_cast<std::int32_t>(std::strtol(text, nullptr, 10));
}

std::optional<std::int32_t> exponent_for_three_runs(const char* program, int argc, char** argv) {
    // Without an argument there is nothing to convert; refuse instead of
    // reading past the argument vector.
    if (argc < 2) {
        std::fprintf(stderr, "%s: missing argument (usage: %s <n>)\n", program, program);
        return std::nullopt;
    }
    const std::int32_t n = unchecked_exponent(argv[1]);
    // Argument 0 is accepted: its runs use shifts 0, 31 and 30, and the last two have limit 0.
    if (!runs_are_exact(program, n, 3, largest_unsigned_shift)) {
        return std::nullopt;
    }
    return n;
}

}  // namespace sieve_limits
