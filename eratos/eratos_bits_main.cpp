// eratos-bits: validates its one integer argument n and counts the primes up
// to 10000 << n, then << n-1 and << n-2 while those exponents are not
// negative, over a bit set; each report line is flushed.
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include "bit_set_sieve.hpp"
#include "sieve_limits.hpp"
#include "suite/out_of_memory.hpp"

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

    const std::uint32_t runs = n >= 2 ? 3 : n >= 1 ? 2 : 1;
    if (!sieve_limits::runs_are_exact("eratos-bits", n, runs, sieve_limits::largest_signed_shift)) {
        return sieve_limits::refused_status;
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
