#include "matrix.hpp"

#include <cstddef>

double eval_A(int i, int j) {
    const int t = i + j;
    const int d = t * (t + 1) / 2 + i + 1;
    return 1.0 / static_cast<double>(d);
}

void eval_A_times_u(const std::vector<double>& u, std::vector<double>& Au) {
    const int n = static_cast<int>(u.size());
    for (int i = 0; i < n; ++i) {
        // A local running sum keeps the terms in order without the compiler
        // having to assume Au may alias u; the rounding is the same as adding
        // each term into Au[i] directly.
        double sum = Au[static_cast<std::size_t>(i)];
        for (int j = 0; j < n; ++j) {
            sum += eval_A(i, j) * u[static_cast<std::size_t>(j)];
        }
        Au[static_cast<std::size_t>(i)] = sum;
    }
}

void eval_At_times_u(const std::vector<double>& u, std::vector<double>& Atu) {
    const int n = static_cast<int>(u.size());
    for (int i = 0; i < n; ++i) {
        double sum = Atu[static_cast<std::size_t>(i)];
        for (int j = 0; j < n; ++j) {
            sum += eval_A(j, i) * u[static_cast<std::size_t>(j)];
        }
        Atu[static_cast<std::size_t>(i)] = sum;
    }
}

void eval_AtA_times_u(const std::vector<double>& u, std::vector<double>& AtAu) {
    std::vector<double> temporary(u.size(), 0.0);
    eval_A_times_u(u, temporary);
    eval_At_times_u(temporary, AtAu);
}
