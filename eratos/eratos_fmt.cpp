// eratos-fmt: counts the primes below 10000 << n, << n-1 and << n-2 with the
// sieve of Eratosthenes over byte flags in a raw block per run, one printf
// report line per limit. The whole program is its entry point.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    // Without an argument there is nothing to convert; refuse instead of
    // reading past the argument vector.
    if (argc < 2) {
        std::fputs("eratos-fmt: missing argument (usage: eratos-fmt <n>)\n", stderr);
        return 2;
    }
    // Deliberately unchecked: leading blanks and a sign are taken, reading
    // stops at the first non-digit, no digits means 0. The long is narrowed to
    // 32 bits first; everything below looks at the narrowed value only.
    const int n = static_cast<int>(std::strtol(argv[1], nullptr, 10));

    // Shift counts 18 to 27 give limits above 2^31, or ones that lost bits at
    // the top; doubling a prime below such a limit wraps the unsigned index
    // below the limit and crosses out numbers that are not multiples. Such an
    // argument is refused before anything is printed.
    for (unsigned int i = 0; i < 3; ++i) {
        const unsigned int shift = (static_cast<unsigned int>(n) - i) & 31u;
        if (shift > 17 && shift < 28) {
            std::fprintf(stderr,
                         "eratos-fmt: argument %d is out of range: the limit 10000 << %u cannot be sieved exactly "
                         "(arguments 0 to 17 are supported)\n",
                         n, shift);
            return 2;
        }
    }

    for (unsigned int i = 0; i < 3; ++i) {
        // n - i is taken in 32-bit two's complement, so -1 shifts by 31 bits.
        const unsigned int m = 10000u << ((static_cast<unsigned int>(n) - i) & 31u);
        unsigned char* flags = static_cast<unsigned char*>(std::malloc(m));
        // A limit of 0 asks for no bytes and needs none, whatever malloc gives.
        if (flags == nullptr && m != 0) {
            std::fputs("eratos-fmt: out of memory\n", stderr);
            return 3;
        }
        std::memset(flags, 1, m);
        unsigned int count = 0;
        if (m > 2) {
            for (unsigned int j = 2; j < m; ++j) {
                if (flags[j] != 0) {
                    ++count;
                    for (unsigned int k = j + j; k < m; k += j) {
                        flags[k] = 0;
                    }
                }
            }
        }
        std::free(flags);
        std::printf("Primes up to %8u %8u\n", m, count);
    }
    return 0;
}
