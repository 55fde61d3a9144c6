// eratos-fmt: counts the primes below 10000 << n, << n-1 and << n-2 over byte
// flags in raw blocks, one printf report line per limit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "raw_block_sieve.hpp"
#include "sieve_limits.hpp"
#include "suite/out_of_memory.hpp"

int main(int argc, char** argv) {
    suite_common::exit_on_out_of_memory("eratos-fmt");

    // Without an argument there is nothing to convert; refuse instead of
    // reading past the argument vector.
    if (argc < 2) {
        std::fputs("eratos-fmt: missing argument (usage: eratos-fmt <n>)\n", stderr);
        return sieve_limits::refused_status;
    }
    // Deliberately unchecked, as in eratos: leading blanks and a sign are
    // taken, reading stops at the first non-digit, no digits means 0.
    const auto n = static_cast<std::int32_t>(std::strtol(argv[1], nullptr, 10));

    constexpr std::uint32_t runs = 3;
    if (!sieve_limits::runs_are_exact("eratos-fmt", n, runs, sieve_limits::largest_unsigned_shift)) {
        return sieve_limits::refused_status;
    }
    for (std::uint32_t i = 0; i < runs; ++i) {
        const unsigned int m = sieve_limits::limit_for(static_cast<std::uint32_t>(n) - i);
        // The block is already freed when the line is printed.
        const std::optional<unsigned int> count = count_primes_below(m);
        if (!count) {
            suite_common::exit_out_of_memory();
        }
        std::printf("Primes up to %8u %8u\n", m, *count);
    }
    return 0;
}
