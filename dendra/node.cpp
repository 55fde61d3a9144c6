#include "node.hpp"

namespace {

// Item arithmetic and check sums wrap like 32-bit two's-complement integers;
// unsigned arithmetic gives that without signed-overflow undefined behaviour.
std::int32_t wrap(std::uint32_t value) { return static_cast<std::int32_t>(value); }

}  // namespace

Node::~Node() {
    if (left != nullptr) {
        delete left;
    }
    if (right != nullptr) {
        delete right;
    }
}

std::int32_t Node::check() const {
    if (left == nullptr) {
        return item;
    }
    // The left subtree is folded before the right one; right is present
    // whenever left is, since every inner node has both children.
    const std::uint32_t left_check = static_cast<std::uint32_t>(left->check());
    const std::uint32_t with_item = left_check + static_cast<std::uint32_t>(item);
    return wrap(with_item - static_cast<std::uint32_t>(right->check()));
}

Node* make(std::int32_t item, std::int32_t depth) {
    if (depth == 0) {
        return new Node(nullptr, nullptr, item);
    }
    const std::uint32_t twice = 2u * static_cast<std::uint32_t>(item);
    // Two statements, not one constructor call: the subtrees must be allocated
    // before the parent, left before right.
    Node* left = make(wrap(twice - 1u), depth - 1);
    Node* right = make(wrap(twice), depth - 1);
    return new Node(left, right, item);
}
