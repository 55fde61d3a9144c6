// dendra: builds, folds and releases perfect binary trees of many depths while
// one long-lived tree stays allocated; one report line per phase.
#include <cstdint>
#include <cstdlib>
#include <iostream>

#include "node.hpp"
#include "suite/out_of_memory.hpp"

namespace {

constexpr std::int32_t min_depth = 4;
constexpr std::int32_t default_depth = 10;

// The first band builds 2^(max_depth + 1) trees; that count must fit a signed
// 32-bit integer, which it does only up to this depth.
constexpr std::int32_t largest_depth = 29;

}  // namespace

int main(int argc, char** argv) {
    suite_common::exit_on_out_of_memory("dendra");

    std::int32_t requested = default_depth;
    if (argc == 2) {
        requested = static_cast<std::int32_t>(std::strtol(argv[1], nullptr, 10));
    }
    const std::int32_t max_depth = requested > min_depth + 2 ? requested : min_depth + 2;
    if (max_depth > largest_depth) {
        std::cerr << "dendra: depth " << max_depth << " is too large: the tree counts of depths above "
                  << largest_depth << " do not fit a 32-bit integer\n";
        return 2;
    }

    const std::int32_t stretch_depth = max_depth + 1;
    {
        Node* stretch_tree = make(0, stretch_depth);
        std::cout << "stretch tree of depth " << stretch_depth << "\t " << "check: " << stretch_tree->check()
                  << std::endl;
        delete stretch_tree;
    }

    Node* long_lived_tree = make(0, max_depth);

    for (std::int32_t d = min_depth; d <= max_depth; d += 2) {
        const std::int32_t iterations = std::int32_t{1} << (max_depth - d + min_depth);
        std::int32_t band_check = 0;
        for (std::int32_t i = 1; i <= iterations; ++i) {
            Node* a = make(i, d);
            Node* b = make(-i, d);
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
