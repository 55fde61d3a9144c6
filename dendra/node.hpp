// Tree node and builder: every node is a heap object of its own, allocated in
// post-order by make() and released in post-order through the root.
#pragma once

#include <cstdint>

class Node {
public:
    Node* left;
    Node* right;
    std::int32_t item;

    Node(Node* left_child, Node* right_child, std::int32_t node_item)
        : left(left_child), right(right_child), item(node_item) {}

    // Releases both subtrees, left first; the node itself is released by the
    // delete expression that runs this destructor.
    ~Node();

    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    std::int32_t check() const;
};

// Builds a perfect tree of the given depth (0 or more) whose root holds item.
// The children are built completely before their parent is allocated.
Node* make(std::int32_t item, std::int32_t depth);
