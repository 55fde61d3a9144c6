// Shape, numbering and check values of the trees that make() builds.
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dendra.cpp"

namespace {

// Deleting the root releases every node below it, so a Tree must hold a root and never a child of
// another tree.
struct TreeDeleter {
    void operator()(Node* root) const { delete root; }
};
using Tree = std::unique_ptr<Node, TreeDeleter>;

// Items at one distance below the root, left to right.
void collect_level(const Node* node, int distance, std::vector<std::int32_t>& out) {
    if (distance == 0) {
        out.push_back(node->item);
        return;
    }
    // A fatal assertion returns from this call only; the callers above carry on, so out may end up
    // short. It also needs a void function, which is why the items come back through out.
    ASSERT_NE(node->left, nullptr);
    ASSERT_NE(node->right, nullptr);
    collect_level(node->left, distance - 1, out);
    collect_level(node->right, distance - 1, out);
}

int depth_of(const Node* node) {
    if (node->left == nullptr) {
        EXPECT_EQ(node->right, nullptr) << "a node has both children or none";
        return 0;
    }
    const int l = depth_of(node->left);
    const int r = depth_of(node->right);
    // Non-fatal, since a function returning int cannot use ASSERT_EQ. After a mismatch the result
    // still follows the left side.
    EXPECT_EQ(l, r) << "all leaves lie at the same depth";
    return l + 1;
}

struct ShapeCase {
    std::int32_t item;
    std::int32_t depth;
    std::vector<std::int32_t> leaves;
    std::int32_t check;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter when a
// case fails.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << "make(" << c.item << ", " << c.depth << ")"; }

class TreeShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(TreeShape, LeavesNumberedLeftToRightAndCheckValue) {
    const ShapeCase& c = GetParam();
    Tree tree(make(c.item, c.depth));
    EXPECT_EQ(tree->item, c.item);
    EXPECT_EQ(depth_of(tree.get()), c.depth);
    std::vector<std::int32_t> leaves;
    // The children of i are 2i - 1 and 2i, so for make(-5, 3) the leftmost path is -5, -11, -23,
    // -47.
    collect_level(tree.get(), c.depth, leaves);
    EXPECT_EQ(leaves, c.leaves);
    EXPECT_EQ(tree->check(), c.check);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, TreeShape,
    ::testing::Values(ShapeCase{7, 0, {7}, 7},                        // a single leaf checks to its item
                      ShapeCase{0, 1, {-1, 0}, -1},                   // root 0, leaves -1 and 0
                      ShapeCase{-1, 2, {-7, -6, -5, -4}, -2},         // negative items follow the same rules
                      ShapeCase{3, 2, {9, 10, 11, 12}, 2},
                      ShapeCase{-5, 3, {-47, -46, -45, -44, -43, -42, -41, -40}, -6}),
    [](const ::testing::TestParamInfo<ShapeCase>& param_info) {
        // Test names may hold only letters, digits and underscores, so the sign is spelled out: -5
        // at depth 3 gives make_minus5_depth_3.
        const auto number = [](std::int32_t v) { return (v < 0 ? "minus" : "") + std::to_string(v < 0 ? -v : v); };
        return "make_" + number(param_info.param.item) + "_depth_" + std::to_string(param_info.param.depth);
    });

TEST(TreeShape, MiddleLevelOfDepthTwo) {
    Tree tree(make(-1, 2));
    std::vector<std::int32_t> children;
    collect_level(tree.get(), 1, children);
    EXPECT_EQ(children, (std::vector<std::int32_t>{-3, -2}));
}

// Starts at depth 1 because a lone leaf checks to its item itself, not to item - 1.
TEST(TreeCheck, EveryDepthAboveZeroChecksToItemMinusOne) {
    for (std::int32_t depth = 1; depth <= 12; ++depth) {
        for (std::int32_t item : {0, 1, 2, 17, 1000, -1, -17, -1000}) {
            Tree tree(make(item, depth));
            EXPECT_EQ(tree->check(), item - 1) << "make(" << item << ", " << depth << ")";
        }
    }
}

// The root's children, 2^31 + 9 and 2^31 + 10, already exceed the signed 32-bit range.
TEST(TreeCheck, WrappingItemsLeaveTheCheckValueUnchanged) {
    // Below a root near 2^31 the items wrap around; the check value must
    // still come out as item - 1 since the wrapped sums cancel.
    const std::int32_t item = (std::int32_t{1} << 30) + 5;
    Tree tree(make(item, 3));
    EXPECT_EQ(tree->check(), item - 1);
}

}  // namespace
