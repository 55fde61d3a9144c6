#include "sieve_limits.hpp"

#include <cstdio>

namespace sieve_limits {

bool runs_are_exact(const char* program, std::int32_t argument, std::uint32_t runs,
                    std::uint32_t largest_exact_shift) {
    for (std::uint32_t k = 0; k < runs; ++k) {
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

}  // namespace sieve_limits
