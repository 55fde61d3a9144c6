// ancak's argument reader on arbitrary argument vectors. With at least one
// argument the count is the first one read like strtol and narrowed to 32
// bits; further arguments are ignored. Without an argument, or with a count
// of 0 or less, the program returns -1 (status 255) with no output at all.
// Otherwise it is cut at its first allocation, the scratch array of n 32-bit
// integers.
#include "suite/fuzzed_program.hpp"

SUITE_FUZZ_WARM_UP("ancak", {"3"})

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Arguments arguments("ancak", data, size);
    const std::int32_t n = arguments.argc() >= 2 ? strtol_narrowed(arguments[1]) : 0;

    Rule rule;
    rule.cut_at_allocation = true;
    const Run result = run(program_main, arguments, rule);
    const Check check(arguments, result);
    if (n <= 0) {
        check.refused_exactly(255, "");
    } else {
        check.cut_at_allocation(static_cast<std::size_t>(n) * 4, Form::array);
    }
    return 0;
}
