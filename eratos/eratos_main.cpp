// eratos: counts the primes up to 10000 << n, << n-1 and << n-2 over byte
// flags, one report line per limit.
#include <cstdint>
#include <optional>

#include "byte_flags_sieve.hpp"
#include "sieve_limits.hpp"
#include "suite/out_of_memory.hpp"

int main(int argc, char** argv) {
    suite_common::exit_on_out_of_memory("eratos");

    // Deliberately unchecked beyond what keeps the count exact.
    const std::optional<std::int32_t> n = sieve_limits::exponent_for_three_runs("eratos", argc, argv);
    if (!n) {
        return sieve_limits::refused_status;
    }
    for (std::uint32_t k = 0; k < 3; ++k) {
        eratos(sieve_limits::limit_for(static_cast<std::uint32_t>(*n) - k));
    }
    return 0;
}
