// dendra: builds, folds and releases perfect binary trees of many depths while
// one long-lived tree stays allocated; one report line per phase.
//
// Every node is a heap object of its own, allocated in post-order by make()
// and released in post-order through the root: that allocation traffic is the
// workload.
#include <cstdint>
#include <cstdlib>
#include <iostream>

#include "suite/out_of_memory.hpp"

class Node {
public:
    Node* left;
    Node* right;
    std::int32_t item;

    Node(Node* left_child, Node* right_child, std::int32_t node_item)
        : left(left_child), right(right_child), item(node_item) {}

    // Releases both subtrees, left first; the node itself is released by the
    // delete expression that runs this destructor.
    ~Node() {
        if (left != nullptr) {
            delete left;
        }
        if (right != nullptr) {
            delete right;
        }
    }

    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // Item arithmetic and check sums wrap like 32-bit two's-complement
    // integers (items reach 2^31 in the deepest trees); unsigned arithmetic
    // gives that without signed-overflow undefined behaviour. The left
    // subtree is folded before the right one; right is present whenever left
    // is, since every inner node has both children.
    std::int32_t check() const {
        if (left == nullptr) {
            return item;
        }
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(left->check()) +
                                         static_cast<std::uint32_t>(item) -
                                         static_cast<std::uint32_t>(right->check()));
    }
};

// Builds a perfect tree of the given depth (0 or more) whose root holds item.
Node* make(std::int32_t item, std::int32_t depth) {
    if (depth == 0) {
        return new Node(nullptr, nullptr, item);
    }
    // Two statements, not one constructor call: the subtrees must be allocated
    // before the parent, left before right.
    Node* left = make(static_cast<std::int32_t>(2u * static_cast<std::uint32_t>(item) - 1u), depth - 1);
    Node* right = make(static_cast<std::int32_t>(2u * static_cast<std::uint32_t>(item)), depth - 1);
    return new Node(left, right, item);
}

#ifndef SUITE_TEST_BUILD

int main(int argc, char** argv) {
    suite_common::exit_on_out_of_memory("dendra");

    const std::int32_t min_depth = 4;
    // The first band builds 2^(max_depth + 1) trees; that count must fit a
    // signed 32-bit integer, which it does only up to this depth.
    const std::int32_t largest_depth = 29;

    std::int32_t requested = 10;
    if (argc == 2) {
        // Narrowed to 32 bits first; everything below sees the narrowed value.
        requested = static_cast<std::int32_t>(std::strtol(argv[1], nullptr, 10));
    }
    const std::int32_t max_depth = requested > min_depth + 2 ? requested : min_depth + 2;
    if (max_depth > largest_depth) {
        std::cerr << "dendra: depth " << max_depth << " is too large: the tree counts of depths above "
                  << largest_depth << " do not fit a 32-bit integer\n";
        return 2;
    }

    const std::int32_t stretch_depth = max_depth + 1;
    Node* stretch_tree = make(0, stretch_depth);
    std::cout << "stretch tree of depth " << stretch_depth << "\t " << "check: " << stretch_tree->check()
              << std::endl;
    delete stretch_tree;

    Node* long_lived_tree = make(0, max_depth);

    for (std::int32_t d = min_depth; d <= max_depth; d += 2) {
        const std::int32_t iterations = std::int32_t{1} << (max_depth - d + min_depth);
        std::int32_t band_check = 0;
        for (std::int32_t i = 1; i <= iterations; ++i) {
            Node* a = make(i, d);
            Node* b = make(-i, d);
            // a's value first: the order is part of the workload.
            const std::int32_t a_check = a->check();
            band_check += a_check + b->check();
            delete a;
            delete b;
        }
        std::cout << iterations * 2 << "\t trees of depth " << d << "\t " << "check: " << band_check << std::endl;
    }

    std::cout << "long lived tree of depth " << max_depth << "\t " << "check: " << long_lived_tree->check()
              << "\n";
    delete long_lived_tree;
    return 0;
}

#endif
