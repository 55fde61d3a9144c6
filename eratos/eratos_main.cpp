// eratos: counts the primes up to 10000 << n, << n-1 and << n-2 over byte
// flags, one report line per limit.
#include <cstdint>
#include <cstdlib>
#include <iostream>

#include "byte_flags_sieve.hpp"
#include "sieve_limits.hpp"
#include "suite/out_of_memory.hpp"

int main(int argc, char** argv) {
    suite_common::exit_on_out_of_memory("eratos");

    // Without an argument there is nothing to convert; refuse instead of
    // reading past the argument vector.
    if (argc < 2) {
        std::cerr << "eratos: missing argument (usage: eratos <n>)\n";
        return sieve_limits::refused_status;
    }
    // Deliberately unchecked: leading blanks and a sign are taken, reading
    // stops at the first non-digit and text without digits means 0.
    const auto n = static_cast<std::int32_t>(std::strtol(argv[1], nullptr, 10));

    constexpr std::uint32_t runs = 3;
    if (!sieve_limits::runs_are_exact("eratos", n, runs, sieve_limits::largest_unsigned_shift)) {
        return sieve_limits::refused_status;
    }
    for (std::uint32_t k = 0; k < runs; ++k) {
        eratos(sieve_limits::limit_for(static_cast<std::uint32_t>(n) - k));
    }
    return 0;
}
