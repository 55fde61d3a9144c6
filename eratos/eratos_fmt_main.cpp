// eratos-fmt: counts the primes below 10000 << n, << n-1 and << n-2 over byte
// flags in raw blocks, one printf report line per limit.
#include <cstdint>
#include <cstdio>
#include <optional>

#include "raw_block_sieve.hpp"
#include "sieve_limits.hpp"
#include "suite/out_of_memory.hpp"

int main(int argc, char** argv) {
    suite_common::exit_on_out_of_memory("eratos-fmt");

    // Deliberately unchecked beyond what keeps the count exact, as in eratos.
    const std::optional<std::int32_t> n = sieve_limits::exponent_for_three_runs("eratos-fmt", argc, argv);
    if (!n) {
        return sieve_limits::refused_status;
    }
    for (std::uint32_t i = 0; i < 3; ++i) {
        const unsigned int m = sieve_limits::limit_for(static_cast<std::uint32_t>(*n) - i);
        // The block is already freed when the line is printed.
        const std::optional<unsigned int> count = count_primes_below(m);
        if (!count) {
            suite_common::exit_out_of_memory();
        }
        std::printf("Primes up to %8u %8u\n", m, *count);
    }
    return 0;
}
