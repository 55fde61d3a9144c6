// dendra's argument reader on arbitrary argument vectors. With exactly one
// argument the depth is that text read like strtol and narrowed to 32 bits,
// otherwise 10; depths of 6 or less become 6 and depths above 29 are refused.
// The run is cut at the second allocation, when the first node of the
// stretch tree exists: make() builds it first, as the leftmost leaf, whose
// item is 2i - 1 applied to 0 once per level, -(2^(max_depth + 1) - 1).
#include "suite/fuzzed_program.hpp"

SUITE_FUZZ_WARM_UP("dendra", {"1"})

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Arguments arguments("dendra", data, size);
    const std::int32_t requested = arguments.argc() == 2 ? strtol_narrowed(arguments[1]) : 10;
    const std::int32_t max_depth = requested > 6 ? requested : 6;

    Rule rule;
    rule.cut_at_allocation = true;
    rule.allocations_let_through = 1;
    const Run result = run(program_main, arguments, rule);
    const Check check(arguments, result);
    if (max_depth > 29) {
        check.refused(2, "dendra: depth " + std::to_string(max_depth) + " is too large");
        return 0;
    }
    check.cut_at_allocation(sizeof(Node), Form::single);
    std::uint32_t leftmost = 0;
    for (std::int32_t level = 0; level <= max_depth; ++level) {
        leftmost = 2 * leftmost - 1;
    }
    const Node* first = static_cast<const Node*>(result.first_block);
    check.that(first != nullptr && first->left == nullptr &&
                   first->item == static_cast<std::int32_t>(leftmost),
               "the stretch tree has depth " + std::to_string(max_depth + 1));
    return 0;
}
