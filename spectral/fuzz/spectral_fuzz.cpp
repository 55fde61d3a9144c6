// spectral's argument reader on arbitrary argument vectors. With exactly one
// argument the order is that text read like strtol and narrowed to 32 bits,
// otherwise 2000. A negative order, or one whose matrix denominators
// (2n-2)(2n-1) exceed 2^31 - 1, is refused with status 2. Order 0 runs to the
// end and prints a NaN; any other order is cut at its first allocation, the
// vector u of n doubles.
#include "suite/fuzzed_program.hpp"

SUITE_FUZZ_WARM_UP("spectral", {"1"})

namespace {

// The largest order whose denominators fit a signed 32-bit integer, counted
// up from the formula rather than taken from the program.
std::int64_t largest_order() {
    std::int64_t n = 1;
    while ((2 * (n + 1) - 2) * (2 * (n + 1) - 1) <= INT32_MAX) {
        ++n;
    }
    return n;
}

}  // namespace


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::int64_t largest = largest_order();
    Arguments arguments("spectral", data, size);
    const std::int32_t n = arguments.argc() == 2 ? strtol_narrowed(arguments[1]) : 2000;

    Rule rule;
    rule.cut_at_allocation = true;
    const Run result = run(program_main, arguments, rule);
    const Check check(arguments, result);
    if (n < 0) {
        check.refused_exactly(2, "spectral: order " + std::to_string(n) + " is negative\n");
    } else if (n > largest) {
        check.refused(2, "spectral: order " + std::to_string(n) + " is too large");
    } else if (n == 0) {
        check.completed("-nan\n", "order 0 prints a NaN");
    } else {
        check.cut_at_allocation(static_cast<std::size_t>(n) * sizeof(double), Form::single);
    }
    return 0;
}
