// Sieve and report of eratos-bits: one bit per number in 32-bit words, a set
// bit marking a crossed-out number, signed 32-bit index arithmetic.
#pragma once

// Counts the primes p <= m (0 when m < 2) over a fresh bit set of
// (m / 32) + 1 words that is released before returning; writes nothing.
// Exact for 0 <= m <= 2^30, where doubling a prime still fits an int.
int eratos(int m);

// One run for exponent k: sieves the limit 10000 << (k mod 32) and then writes
// "Primes up to <m> <count>" to std::cout, ended with std::endl so that each
// line reaches the reader before the next run starts.
void test(int k);
