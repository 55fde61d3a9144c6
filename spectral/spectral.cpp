// spectral: estimates the largest singular value of the leading N x N section
// of the infinite matrix A by ten steps of power iteration on A^T A, and
// prints it with 10 significant digits.
//
// A(i, j) = 1 / ((i+j)(i+j+1)/2 + i + 1), rows and columns numbered from 0,
// which numbers the cells 1, 2, 3, ... along the anti-diagonals, row 0 first:
// A(0,0) = 1, A(0,1) = 1/2, A(1,0) = 1/3, A(0,2) = 1/4, ... A is not symmetric.
// A is never stored: every element is recomputed from its indices.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <vector>

#include "suite/out_of_memory.hpp"

// The denominator is 32-bit signed arithmetic, so (i+j)(i+j+1) must stay at
// most 2^31 - 1. A product of order n reaches i+j = 2n-2, so every element is
// exact up to the order n with (2n-2)(2n-1) <= 2^31 - 1.
constexpr bool order_has_exact_denominators(std::int64_t n) {
    const std::int64_t top = 2 * n - 2;
    return n <= 1 || top * (top + 1) <= INT32_MAX;
}

constexpr std::int32_t largest_exact_order = 23171;
static_assert(order_has_exact_denominators(largest_exact_order) &&
                  !order_has_exact_denominators(largest_exact_order + 1),
              "largest_exact_order is the last order whose denominators fit 32 bits");

double eval_A(int i, int j) {
    const int t = i + j;
    const int d = t * (t + 1) / 2 + i + 1;
    return 1.0 / static_cast<double>(d);
}

// Each product ADDS onto its output: Au[i] keeps its value from before the
// call and every term is added into it as it is computed, columns in
// increasing order, one output element finished before the next. The order
// is u.size(); the output must hold at least as many elements and be a
// different vector from u.

// Au[i] += sum over j of A(i, j) * u[j]
void eval_A_times_u(const std::vector<double>& u, std::vector<double>& Au) {
    const int n = static_cast<int>(u.size());
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            Au[i] += eval_A(i, j) * u[j];
        }
    }
}

// Atu[i] += sum over j of A(j, i) * u[j]  (the transpose)
void eval_At_times_u(const std::vector<double>& u, std::vector<double>& Atu) {
    const int n = static_cast<int>(u.size());
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            Atu[i] += eval_A(j, i) * u[j];
        }
    }
}

// AtAu[i] += (A^T (A u))[i], through a temporary of n doubles that lives only
// for the call.
void eval_AtA_times_u(const std::vector<double>& u, std::vector<double>& AtAu) {
    std::vector<double> temporary(u.size(), 0.0);
    eval_A_times_u(u, temporary);
    eval_At_times_u(temporary, AtAu);
}

#ifndef SUITE_TEST_BUILD

constexpr std::int32_t default_order = 2000;
constexpr int iterations = 10;
constexpr int refused_status = 2;

int main(int argc, char** argv) {
    suite_common::exit_on_out_of_memory("spectral");

    std::int32_t n = default_order;
    if (argc == 2) {
        // strtol's long is narrowed to 32 bits first, as every reader of this
        // kind in the suite does; the range is then checked on the order that
        // would run. Both refusals come before any allocation.
        n = static_cast<std::int32_t>(std::strtol(argv[1], nullptr, 10));
    }
    if (n < 0) {
        std::cerr << "spectral: order " << n << " is negative\n";
        return refused_status;
    }
    if (n > largest_exact_order) {
        std::cerr << "spectral: order " << n << " is too large: above order " << largest_exact_order
                  << " the matrix elements overflow their 32-bit denominators\n";
        return refused_status;
    }

    std::vector<double> u(static_cast<std::size_t>(n));
    std::vector<double> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        u[i] = 1.0;
    }

    // The products add onto their output, so each vector is cleared before
    // the product written into it.
    for (int k = 0; k < iterations; ++k) {
        for (int i = 0; i < n; ++i) {
            v[i] = 0.0;
        }
        eval_AtA_times_u(u, v);
        for (int i = 0; i < n; ++i) {
            u[i] = 0.0;
        }
        eval_AtA_times_u(v, u);
    }

    // u = A^T A v now, so vBv / vv is the Rayleigh quotient of the final v.
    double vBv = 0.0;
    double vv = 0.0;
    for (int i = 0; i < n; ++i) {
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

#endif
