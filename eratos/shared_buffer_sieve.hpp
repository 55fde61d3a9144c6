// One run of eratos-bits-fmt over the buffer that all its runs share: one bit
// per number in 32-bit words, a set bit marking a candidate.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes a run over the numbers 0 ... limit fills; the 4 bytes beyond
// limit / 8 keep the whole word holding the limit's own bit inside the buffer.
constexpr std::size_t buffer_bytes_for(std::uint32_t limit) { return std::size_t{limit / 8} + 4; }

// Sets every bit of the first buffer_bytes_for(limit) bytes of `words`, then
// counts the primes p <= limit while crossing out (clearing) from 2p for
// every prime found. Nothing an earlier run left in the buffer is seen.
// Index arithmetic is unsigned 32-bit: exact for limits up to 2^31.
std::int32_t count_primes_in_buffer(std::uint32_t* words, std::uint32_t limit);
