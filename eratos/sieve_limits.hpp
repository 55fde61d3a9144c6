// The limits that the four sieve programs derive from their argument, and the
// range of shift counts over which their sieves still count exactly.
//
// A run's limit is 10000 shifted left by the run's exponent reduced modulo 32,
// in 32-bit arithmetic, so bits shifted out at the top are lost: exponent -1
// shifts by 31 bits. The sieves double every prime they find (the first
// multiple crossed out is 2i), so a limit is only safe while twice the limit
// still fits the sieve's index type; beyond that an unsigned index wraps back
// below the limit and crosses out numbers that are not multiples (a wrong
// count), and a signed one overflows (undefined behaviour). Such arguments are
// refused before anything is printed.
#pragma once

#include <cstdint>
#include <optional>

namespace sieve_limits {

inline constexpr std::uint32_t base_limit = 10000;

// From this shift count up every set bit of 10000 (the lowest is bit 4) is
// shifted out: the limit is 0, which every sieve handles exactly.
inline constexpr std::uint32_t first_zero_shift = 28;

// 10000 << 17 is below 2^31: doubling any index up to it fits 32 unsigned bits.
inline constexpr std::uint32_t largest_unsigned_shift = 17;
// 10000 << 16 is below 2^30: doubling any index up to it fits 32 signed bits.
inline constexpr std::uint32_t largest_signed_shift = 16;

// Exit status of a refused argument.
inline constexpr int refused_status = 2;

// The exponent is taken as 32-bit two's complement, so that n - k wraps like
// the machine's subtraction instead of overflowing a signed int.
constexpr std::uint32_t shift_count(std::uint32_t exponent) { return exponent & 31u; }

constexpr std::uint32_t limit_for(std::uint32_t exponent) { return base_limit << shift_count(exponent); }

constexpr bool is_exact_shift(std::uint32_t shift, std::uint32_t largest_exact_shift) {
    return shift <= largest_exact_shift || shift >= first_zero_shift;
}

// Checks the shift counts of the runs with exponents argument, argument - 1,
// ... (`runs` of them). When one leaves the exact range, writes one line
// "<program>: ..." to standard error and returns false; the caller then exits
// with refused_status without having printed anything.
bool runs_are_exact(const char* program, std::int32_t argument, std::uint32_t runs,
                    std::uint32_t largest_exact_shift);

// The argument converted without any check, as strtol in base 10 narrowed to
// 32 bits: leading blanks and a sign are taken, reading stops at the first
// non-digit, text without digits gives 0.
std::int32_t unchecked_exponent(const char* text);

// For the programs that must be given an argument and always run three times
// (exponents n, n - 1, n - 2): the unchecked exponent from argv[1], or no
// value after a one-line refusal on standard error when the argument is
// missing or a run would leave the exact range.
std::optional<std::int32_t> exponent_for_three_runs(const char* program, int argc, char** argv);

}  // namespace sieve_limits
