// eratos-bits: validates its one integer argument n and counts the primes up
// to 10000 << n, then << n-1 and << n-2 while those exponents are not
// negative, over a bit set; each report line is flushed.
#include <cstddef>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "suite/out_of_memory.hpp"

// Counts the primes p <= m (0 when m < 2) over a fresh bit set of
// (m / 32) + 1 words, a set bit marking a crossed-out number; writes nothing.
// Index arithmetic is signed 32-bit: exact for 0 <= m <= 2^30, where doubling
// a prime still fits an int.
int eratos(int m) {
    std::vector<std::uint32_t> bits(static_cast<std::size_t>(m / 32 + 1), 0);
    int count = 0;
    if (m > 1) {
        for (int i = 2; i <= m; ++i) {
            if ((bits[i / 32] & (std::uint32_t{1} << (i % 32))) == 0) {
                ++count;
                for (int j = i + i; j <= m; j += i) {
                    // Only a word whose bit changes is written back.
                    if ((bits[j / 32] & (std::uint32_t{1} << (j % 32))) == 0) {
                        bits[j / 32] |= std::uint32_t{1} << (j % 32);
                    }
                }
            }
        }
    }
    return count;
}

// One run for exponent k. The line is flushed so that whoever reads the
// output through a pipe sees it before the next run starts.
void test(int k) {
    const int m = static_cast<int>(10000u << (static_cast<unsigned int>(k) & 31u));
    const int count = eratos(m);
    std::cout << "Primes up to " << std::setw(8) << m << " " << std::setw(8) << count << std::endl;
}

#ifndef SUITE_TEST_BUILD

int main(int argc, char** argv) {
    suite_common::exit_on_out_of_memory("eratos-bits");

    if (argc != 2) {
        std::cerr << "usage: eratos <n>\n";
        return 1;
    }
    // The whole argument must be one int: a sign and leading blanks are
    // fine, anything after the digits (even a blank) is not.
    std::istringstream in(std::string(argv[1]), std::ios::in);
    int n = 0;
    in >> n;
    if (in.fail() || !in.eof()) {
        std::cerr << "usage: eratos <n>\n"
                  << "   n must be an integer\n";
        return 1;
    }

    // Shift counts 17 to 27 give limits above 2^30, negative ones, or ones
    // that lost bits at the top; doubling a prime up to such a limit
    // overflows the signed index. Such an argument is refused before
    // anything is printed.
    const int runs = n >= 2 ? 3 : n >= 1 ? 2 : 1;
    for (int k = 0; k < runs; ++k) {
        const unsigned int shift = (static_cast<unsigned int>(n) - static_cast<unsigned int>(k)) & 31u;
        if (shift > 16 && shift < 28) {
            std::cerr << "eratos-bits: argument " << n << " is out of range: the limit 10000 << " << shift
                      << " cannot be sieved exactly (arguments 0 to 16 are supported)\n";
            return 2;
        }
    }

    test(n);
    if (n >= 1) {
        test(n - 1);
    }
    if (n >= 2) {
        test(n - 2);
    }
    return 0;
}

#endif
