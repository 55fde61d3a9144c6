// eratos-bits-fmt: counts the primes up to a first limit (10000 << n, or 20000
// without an argument), its half and its quarter, with the sieve of
// Eratosthenes over one bit buffer taken once for all three runs; one printf
// report line per limit. The whole program is its entry point.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    std::uint32_t first_limit = 20000;
    std::uint32_t buffer_bytes = 2504;
    if (argc >= 2) {
        // Deliberately unchecked: leading blanks and a sign are taken,
        // reading stops at the first non-digit, no digits means 0. The long
        // is narrowed to 32 bits first; everything below looks at the
        // narrowed value only.
        const int n = static_cast<int>(std::strtol(argv[1], nullptr, 10));
        // Shift counts 18 to 27 give a first limit above 2^31, or one that
        // lost bits at the top; doubling a prime up to it wraps the unsigned
        // index below the limit and crosses out numbers that are not
        // multiples. The later runs halve the first limit, so only its shift
        // matters. Such an argument is refused before anything is printed.
        const unsigned int shift = static_cast<unsigned int>(n) & 31u;
        if (shift > 17 && shift < 28) {
            std::fprintf(stderr,
                         "eratos-bits-fmt: argument %d is out of range: the limit 10000 << %u cannot be sieved "
                         "exactly (arguments 0 to 17 are supported)\n",
                         n, shift);
            return 2;
        }
        first_limit = 10000u << shift;
        // The 4 bytes beyond limit / 8 keep the whole word that holds the
        // limit's own bit inside the buffer.
        buffer_bytes = first_limit / 8 + 4;
    }

    // Sized for the first and largest run; the smaller runs reuse it.
    std::uint32_t* words = static_cast<std::uint32_t*>(std::malloc(buffer_bytes));
    if (words == nullptr) {
        return 1;  // no memory: status 1 and no output at all
    }
    for (std::uint32_t i = 0; i < 3; ++i) {
        const std::uint32_t limit = first_limit >> i;
        // All bits set: every number the run can reach is a candidate, and
        // nothing an earlier run left is seen.
        std::memset(words, 0xFF, limit / 8 + 4);
        int count = 0;
        if (limit > 1) {
            for (std::uint32_t j = 2; j <= limit; ++j) {
                if ((words[j / 32] & (std::uint32_t{1} << (j % 32))) != 0) {
                    ++count;
                    for (std::uint32_t k = j + j; k <= limit; k += j) {
                        // Only a word whose bit changes is written back.
                        if ((words[k / 32] & (std::uint32_t{1} << (k % 32))) != 0) {
                            words[k / 32] &= ~(std::uint32_t{1} << (k % 32));
                        }
                    }
                }
            }
        }
        std::printf("Primes up to %8d %8d\n", static_cast<int>(limit), count);
    }
    std::free(words);
    return 0;
}
