// The infinite matrix A whose largest singular value (its spectral norm) the
// program estimates, and its products with a vector. A is never stored:
// every element is recomputed from its indices.
//
// A(i, j) = 1 / ((i+j)(i+j+1)/2 + i + 1), rows and columns numbered from 0,
// which numbers the cells 1, 2, 3, ... along the anti-diagonals, row 0 first:
// A(0,0) = 1, A(0,1) = 1/2, A(1,0) = 1/3, A(0,2) = 1/4, ... A is not symmetric.
#pragma once

#include <cstdint>
#include <vector>

// The denominator is 32-bit signed arithmetic, so (i+j)(i+j+1) must stay at
// most 2^31 - 1. A product of order n reaches i+j = 2n-2, so every element is
// exact up to the order n with (2n-2)(2n-1) <= 2^31 - 1. Callers must not use
// a larger order: the product would overflow.
constexpr bool order_has_exact_denominators(std::int64_t n) {
    const std::int64_t top = 2 * n - 2;
    return n <= 1 || top * (top + 1) <= INT32_MAX;
}

constexpr std::int32_t largest_exact_order = 23171;
static_assert(order_has_exact_denominators(largest_exact_order) &&
                  !order_has_exact_denominators(largest_exact_order + 1),
              "largest_exact_order is the last order whose denominators fit 32 bits");

// A(i, j) as a double, i and j within the range above.
double eval_A(int i, int j);

// Each product ADDS onto its output: output[i] keeps its value from before the
// call and the n terms are summed into it in increasing column order, one
// output element finished before the next. n is u.size(); the output must hold
// at least n elements and be a different vector from u.

// Au[i] += sum over j of A(i, j) * u[j]
void eval_A_times_u(const std::vector<double>& u, std::vector<double>& Au);

// Atu[i] += sum over j of A(j, i) * u[j]  (the transpose)
void eval_At_times_u(const std::vector<double>& u, std::vector<double>& Atu);

// AtAu[i] += (A^T (A u))[i], through a temporary of n doubles that lives only
// for the call. Its allocation is the only way these functions can fail
// (std::bad_alloc); the output is untouched then.
void eval_AtA_times_u(const std::vector<double>& u, std::vector<double>& AtAu);
