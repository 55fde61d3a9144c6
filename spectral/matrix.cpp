#include "matrix.hpp"

#include <cstddef>

double eval_A(int i, int j) {
    const int t = i + j;
    const int d = t * (t + 1) / 2 + i + 1;
    return 1.0 / static_cast<double>(d);
}

namespace {

// out[i] += sum over j of element(i, j) * u[j], rows in order, each row's terms
// in increasing j. A local running sum keeps that order without the compiler
// having to assume out may alias u; it rounds exactly like adding each term
// into out[i].
template <typename Element>
void add_product(const std::vector<double>& u, std::vector<double>& out, Element element) {
    const int n = static_cast<int>(u.size());
    for (int i = 0; i < n; ++i) {
        double sum = out[static_cast<std::size_t>(i)];
        for (int j = 0; j < n; ++j) {
            sum += element(i, j) * u[static_cast<std::size_t>(j)];
        }
        out[static_cast<std::size_t>(i)] = sum;
    }
}

}  // namespace

void eval_A_times_u(const std::vector<double>& u, std::vector<double>& Au) {
    add_product(u, Au, [](int i, int j) { return eval_A(i, j); });
}

void eval_At_times_u(const std::vector<double>& u, std::vector<double>& Atu) {
    add_product(u, Atu, [](int i, int j) { return eval_A(j, i); });
}

void eval_AtA_times_u(const std::vector<double>& u, std::vector<double>& AtAu) {
    std::vector<double> temporary(u.size(), 0.0);
    eval_A_times_u(u, temporary);
    eval_At_times_u(temporary, AtAu);
}
