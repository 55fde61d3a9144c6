// Sieve and report of eratos: one byte of flag per number, limit inclusive,
// the flags owned by a container that lives for one call.
#pragma once

// Counts the primes p <= m over a fresh vector of m + 1 byte flags, crossing
// out from 2p for every prime found, and writes "Primes up to <m> <count>\n"
// to std::cout (both numbers right-aligned in 8 characters, no flush) while
// the flags are still alive. Index arithmetic is unsigned 32-bit, so the count
// is exact only for m below 2^31 (the program's largest limit is 10000 << 17).
void eratos(unsigned int m);
