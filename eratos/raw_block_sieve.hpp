// One run of eratos-fmt: byte flags in a raw block from malloc, limit
// exclusive.
#pragma once

#include <optional>

// Takes a block of exactly m bytes with malloc, sets every byte to 1 with one
// memset, counts the primes p < m while crossing out from 2p for every prime
// found, and frees the block before returning the count. Returns no value
// when the block cannot be had. Index arithmetic is unsigned 32-bit, so the
// count is exact only for m up to 2^31.
std::optional<unsigned int> count_primes_below(unsigned int m);
