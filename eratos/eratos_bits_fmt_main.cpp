// eratos-bits-fmt: counts the primes up to a first limit (10000 << n, or
// 20000 without an argument), its half and its quarter, over one bit buffer
// taken once for all three runs; one printf report line per limit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "shared_buffer_sieve.hpp"
#include "sieve_limits.hpp"
#include "suite/out_of_memory.hpp"

int main(int argc, char** argv) {
    suite_common::exit_on_out_of_memory("eratos-bits-fmt");

    std::uint32_t first_limit = 20000;
    if (argc >= 2) {
        // Deliberately unchecked: leading blanks and a sign are taken,
        // reading stops at the first non-digit, no digits means 0.
        const std::int32_t n = sieve_limits::unchecked_exponent(argv[1]);
        // The later runs halve the first limit, so only its shift matters.
        if (!sieve_limits::runs_are_exact("eratos-bits-fmt", n, 1, sieve_limits::largest_unsigned_shift)) {
            return sieve_limits::refused_status;
        }
        first_limit = sieve_limits::limit_for(static_cast<std::uint32_t>(n));
    }

    // Sized for the first and largest run; the smaller runs reuse it.
    void* buffer = std::malloc(buffer_bytes_for(first_limit));
    if (buffer == nullptr) {
        return 1;  // silently, as this program always has
    }
    auto* words = static_cast<std::uint32_t*>(buffer);
    for (std::uint32_t i = 0; i < 3; ++i) {
        const std::uint32_t limit = first_limit >> i;
        const std::int32_t count = count_primes_in_buffer(words, limit);
        std::printf("Primes up to %8d %8d\n", static_cast<int>(limit), static_cast<int>(count));
    }
    std::free(buffer);
    return 0;
}
