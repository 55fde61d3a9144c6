// spectral's matrix operators, compiled from the program's own source: the
// element formula, the orientation of the products, and how each product adds
// onto its output in a fixed order.
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "spectral.cpp"

namespace {

using Vector = std::vector<double>;
using Product = void (*)(const Vector&, Vector&);

const double two_54 = std::ldexp(1.0, 54);

TEST(EvalA, NumbersCellsAlongAntiDiagonalsRowZeroFirst) {
    struct Cell {
        int i;
        int j;
        int denominator;
    };
    const Cell cells[] = {{0, 0, 1}, {0, 1, 2}, {1, 0, 3}, {0, 2, 4},  {1, 1, 5},
                          {2, 0, 6}, {0, 3, 7}, {1, 2, 8}, {2, 1, 9}, {3, 0, 10}};
    for (const Cell& c : cells) {
        EXPECT_EQ(eval_A(c.i, c.j), 1.0 / c.denominator) << "A(" << c.i << ", " << c.j << ")";
    }
}

// The largest index sum of an order-23171 product is 46340. The denominator
// must come out exact there (an intermediate that doubles t(t+1)/2 before
// halving, or adds i first, would overflow and the sanitizer build fails).
TEST(EvalA, ExactAtTheTopOfTheLargestSupportedOrder) {
    const std::int64_t top = 2 * std::int64_t{largest_exact_order} - 2;
    ASSERT_LE(top * (top + 1), std::int64_t{INT32_MAX});
    ASSERT_GT((top + 2) * (top + 3), std::int64_t{INT32_MAX}) << "the next order's top sum overflows";

    const int last = largest_exact_order - 1;
    const std::int64_t diagonal_start = top * (top + 1) / 2;
    EXPECT_EQ(eval_A(last, last), 1.0 / static_cast<double>(diagonal_start + last + 1));
    EXPECT_EQ(eval_A(0, static_cast<int>(top)), 1.0 / static_cast<double>(diagonal_start + 1));
    EXPECT_EQ(eval_A(static_cast<int>(top), 0), 1.0 / static_cast<double>(diagonal_start + top + 1));
}

TEST(Products, UnitVectorPicksColumnZeroOrRowZero) {
    const Vector e0{1.0, 0.0, 0.0, 0.0, 0.0};
    const double untouched = 42.0;  // the output may be longer than the input

    Vector Au(6, 0.0);
    Au[5] = untouched;
    eval_A_times_u(e0, Au);
    EXPECT_EQ(Au, (Vector{1.0, 1.0 / 3, 1.0 / 6, 1.0 / 10, 1.0 / 15, untouched}));

    Vector Atu(6, 0.0);
    Atu[5] = untouched;
    eval_At_times_u(e0, Atu);
    EXPECT_EQ(Atu, (Vector{1.0, 1.0 / 2, 1.0 / 4, 1.0 / 7, 1.0 / 11, untouched}));
}

TEST(Products, AddOntoWhatTheOutputHolds) {
    const Vector e0{1.0, 0.0, 0.0};
    const Vector before{10.0, -20.0, 0.5};

    Vector Au = before;
    eval_A_times_u(e0, Au);
    EXPECT_EQ(Au, (Vector{10.0 + 1.0, -20.0 + 1.0 / 3, 0.5 + 1.0 / 6}));

    Vector Atu = before;
    eval_At_times_u(e0, Atu);
    EXPECT_EQ(Atu, (Vector{10.0 + 1.0, -20.0 + 1.0 / 2, 0.5 + 1.0 / 4}));
}

// A = [[1, 1/2], [1/3, 1/5]]: A e0 = (1, 1/3), then A^T of that is
// (1 + 1/9, 1/2 + 1/15). Applying A^T first would give (5/4, 13/30).
TEST(Products, AtAAppliesAFirstThenItsTranspose) {
    Vector out(2, 0.0);
    eval_AtA_times_u(Vector{1.0, 0.0}, out);
    EXPECT_DOUBLE_EQ(out[0], 10.0 / 9);
    EXPECT_DOUBLE_EQ(out[1], 17.0 / 30);
}

TEST(Products, AtATwiceOnTheSameOutputGivesTwiceTheProduct) {
    const Vector u{1.0, -2.0, 0.25, 3.0, 7.5};
    Vector once(u.size(), 0.0);
    eval_AtA_times_u(u, once);
    Vector twice(u.size(), 0.0);
    eval_AtA_times_u(u, twice);
    eval_AtA_times_u(u, twice);
    for (std::size_t i = 0; i < u.size(); ++i) {
        EXPECT_NEAR(twice[i], 2 * once[i], 1e-14 * std::fabs(once[i])) << "element " << i;
    }
}

struct EdgeCase {
    const char* name;
    Product product;
};

const EdgeCase all_products[] = {{"A", eval_A_times_u}, {"At", eval_At_times_u}, {"AtA", eval_AtA_times_u}};

TEST(Products, OrderOneAddsTheInput) {
    for (const EdgeCase& c : all_products) {
        Vector out{5.0, 9.0};
        c.product(Vector{3.0}, out);
        EXPECT_EQ(out, (Vector{8.0, 9.0})) << c.name;
    }
}

TEST(Products, EmptyInputLeavesTheOutputAlone) {
    for (const EdgeCase& c : all_products) {
        Vector out{7.0, 8.0};
        c.product(Vector{}, out);
        EXPECT_EQ(out, (Vector{7.0, 8.0})) << c.name;
        Vector none;
        c.product(Vector{}, none);
        EXPECT_TRUE(none.empty()) << c.name;
    }
}

// Terms of 2^54 cancel each other, and a small value survives only when it is
// added after them: 2^54 + 0.25 rounds back to 2^54. Each case therefore pins
// down that a row starts from the output's old value and takes its terms in
// increasing column order.
struct OrderCase {
    const char* name;
    Product product;
    double before;  // old value of out[row]
    Vector u;
    std::size_t row;
    double expected;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class SummationOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(SummationOrder, OldValueFirstThenColumnsAscending) {
    const OrderCase& c = GetParam();
    Vector out(c.u.size(), 0.0);
    out[c.row] = c.before;
    c.product(c.u, out);
    EXPECT_EQ(out[c.row], c.expected);
}

// Row 0 of A is 1, 1/2, 1/4; row 2 of A^T (column 2 of A) is 1/4, 1/8, 1/13.
INSTANTIATE_TEST_SUITE_P(
    Rows, SummationOrder,
    ::testing::Values(OrderCase{"A_columns", eval_A_times_u, 0.0, {two_54, -2 * two_54, 1.0}, 0, 0.25},
                      OrderCase{"A_old_value", eval_A_times_u, two_54, {-two_54, 0.5, 0.0}, 0, 0.25},
                      OrderCase{"At_columns", eval_At_times_u, 0.0, {4 * two_54, -8 * two_54, 13.0}, 2,
                                (1.0 / 13) * 13.0},
                      OrderCase{"At_old_value", eval_At_times_u, two_54, {-4 * two_54, 2.0, 0.0}, 2, 0.25}),
    [](const ::testing::TestParamInfo<OrderCase>& param_info) { return std::string(param_info.param.name); });

}  // namespace
