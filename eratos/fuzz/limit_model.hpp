// The limits of the four sieves, written out from their rules for the fuzz
// targets: run k of argument n uses 10000 shifted left by (n - k) mod 32 bits
// in unsigned 32-bit arithmetic, and a program refuses, before printing
// anything, every run whose shift cannot be sieved exactly.
#pragma once

#include <cstdint>
#include <string>

namespace limit_model {

inline std::uint32_t shift(std::int32_t n, std::uint32_t k) { return (static_cast<std::uint32_t>(n) - k) & 31u; }

inline std::uint32_t limit(std::uint32_t shift_count) { return 10000u << shift_count; }

// The first of runs 0 ... runs-1 whose shift lies in first_bad ... 27 (above
// 27 every limit is 0), or -1 when every run can be sieved exactly.
inline int first_refused_run(std::int32_t n, std::uint32_t runs, std::uint32_t first_bad) {
    for (std::uint32_t k = 0; k < runs; ++k) {
        if (shift(n, k) >= first_bad && shift(n, k) <= 27) {
            return static_cast<int>(k);
        }
    }
    return -1;
}

// The start of the refusal message, up to the shift that is refused.
inline std::string refusal(const std::string& program, std::int32_t n, std::uint32_t shift_count) {
    return program + ": argument " + std::to_string(n) + " is out of range: the limit 10000 << " +
           std::to_string(shift_count) + " ";
}

}  // namespace limit_model
