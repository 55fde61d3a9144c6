// spectral: estimates the largest singular value of the leading N x N section
// of the matrix A (see matrix.hpp) by ten steps of power iteration on A^T A,
// and prints it with 10 significant digits.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <vector>

#include "matrix.hpp"
#include "suite/out_of_memory.hpp"

namespace {

constexpr std::int32_t default_order = 2000;
constexpr int iterations = 10;

}  // namespace

int main(int argc, char** argv) {
    suite_common::exit_on_out_of_memory("spectral");

    long requested = default_order;
    if (argc == 2) {
        requested = std::strtol(argv[1], nullptr, 10);
    }
    // The range is checked on strtol's own value, before it is narrowed to 32
    // bits, so that a huge argument cannot wrap around to a small order and
    // print that order's result. Both refusals come before any allocation.
    if (requested < 0) {
        std::cerr << "spectral: order " << requested << " is negative\n";
        return 2;
    }
    if (requested > largest_exact_order) {
        std::cerr << "spectral: order " << requested << " is too large: above order " << largest_exact_order
                  << " the matrix elements overflow their 32-bit denominators\n";
        return 2;
    }
    const std::int32_t n = static_cast<std::int32_t>(requested);

    std::vector<double> u(static_cast<std::size_t>(n));
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& x : u) {
        x = 1.0;
    }

    // The products add onto their output, so each vector is cleared before
    // the product written into it.
    for (int k = 0; k < iterations; ++k) {
        for (double& x : v) {
            x = 0.0;
        }
        eval_AtA_times_u(u, v);
        for (double& x : u) {
            x = 0.0;
        }
        eval_AtA_times_u(v, u);
    }

    // u = A^T A v now, so vBv / vv is the Rayleigh quotient of the final v.
    double vBv = 0.0;
    double vv = 0.0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        vBv += u[i] * v[i];
        vv += v[i] * v[i];
    }

    double result = std::sqrt(vBv / vv);
    // Order 0 leaves both sums 0.0, and 0/0 is a NaN whose sign bit depends on
    // where it is formed: the x86-64 divider sets it, a compiler that folds the
    // constant on the empty path (Clang does) does not. Pin it to the divider's
    // NaN so that every build prints the same text, "-nan".
    if (std::isnan(result)) {
        result = std::copysign(std::numeric_limits<double>::quiet_NaN(), -1.0);
    }

    std::cout.precision(10);
    std::cout << result << std::endl;
    return 0;
}
