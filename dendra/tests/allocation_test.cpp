// The allocation pattern is the workload: one heap object per node, allocated
// in post-order by make() and released in post-order through the root. This
// binary replaces the global operator new and delete to watch it happen.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "dendra.cpp"
#include "suite/allocation_log.hpp"

using namespace allocation_log;

namespace {

void post_order(const Node* node, std::vector<const Node*>& out) {
    if (node->left != nullptr) {
        post_order(node->left, out);
        post_order(node->right, out);
    }
    out.push_back(node);
}

TEST(Allocation, MakeAllocatesEachNodeOnItsOwnInPostOrder) {
    for (std::int32_t depth = 0; depth <= 6; ++depth) {
        start_recording();
        Node* root = make(3, depth);
        recording = false;

        std::vector<const Node*> expected;
        post_order(root, expected);
        const std::size_t nodes = (std::size_t{1} << (depth + 1)) - 1;
        ASSERT_EQ(expected.size(), nodes);
        ASSERT_EQ(allocation_count, nodes) << "one allocation per node, depth " << depth;
        EXPECT_EQ(allocations[nodes - 1].size, sizeof(Node));
        for (std::size_t i = 0; i < nodes; ++i) {
            EXPECT_EQ(allocations[i].pointer, expected[i]) << "allocation " << i << " at depth " << depth;
        }
        delete root;
    }
}

TEST(Allocation, SmallTreeAllocatesLeavesBeforeTheirParent) {
    start_recording();
    Node* root = make(5, 1);
    recording = false;
    ASSERT_EQ(allocation_count, 3u);
    // make(i, 1): leaf 2i - 1, then leaf 2i, then the root i.
    EXPECT_EQ(static_cast<Node*>(allocations[0].pointer)->item, 9);
    EXPECT_EQ(static_cast<Node*>(allocations[1].pointer)->item, 10);
    EXPECT_EQ(static_cast<Node*>(allocations[2].pointer)->item, 5);
    delete root;
}

TEST(Allocation, DeletingTheRootReleasesEveryNodeInPostOrder) {
    for (std::int32_t depth = 0; depth <= 6; ++depth) {
        Node* root = make(-2, depth);
        std::vector<const Node*> expected;
        post_order(root, expected);

        start_recording();
        delete root;
        recording = false;

        ASSERT_EQ(release_count, expected.size()) << "depth " << depth;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(releases[i].pointer, expected[i]) << "release " << i << " at depth " << depth;
        }
    }
}

TEST(Allocation, CheckAllocatesNothing) {
    Node* root = make(1, 8);
    start_recording();
    EXPECT_EQ(root->check(), 0);
    recording = false;
    EXPECT_EQ(allocation_count, 0u);
    EXPECT_EQ(release_count, 0u);
    delete root;
}

}  // namespace
