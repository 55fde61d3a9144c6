// eratos-bits's validated reader on arbitrary argument vectors. It takes
// exactly one argument that is wholly a signed 32-bit integer: optional white
// space, an optional sign, digits and nothing after them; otherwise the usage
// text and status 1. Runs n, n-1 (when n >= 1) and n-2 (when n >= 2) follow;
// one whose shift (mod 32) lies in 17 ... 27 is refused with status 2.
// Otherwise the program is cut at its first allocation after reading, the
// bit set of (m / 32) + 1 words for the first limit. The reader's copies of an
// argument too long to be held inside a string object (16 characters or more:
// the string and the stream's own copy, each its length + 1 bytes) are let
// through.
#include "suite/fuzzed_program.hpp"

#include "limit_model.hpp"

SUITE_FUZZ_WARM_UP("eratos-bits", {"0"})

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Arguments arguments("eratos-bits", data, size);
    Rule rule;
    rule.cut_at_allocation = true;
    if (arguments.argc() == 2 && arguments[1].size() >= 16) {
        rule.size_let_through = arguments[1].size() + 1;
    }
    const Run result = run(program_main, arguments, rule);
    const Check check(arguments, result);
    WholeInteger value;
    if (arguments.argc() != 2) {
        check.refused_exactly(1, "usage: eratos <n>\n");
    } else if (!whole_integer(arguments[1], value) ||
               value.magnitude > (value.negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1)) {
        check.refused_exactly(1, "usage: eratos <n>\n   n must be an integer\n");
    } else {
        const std::int32_t n = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(value.negative ? 0 - value.magnitude : value.magnitude));
        const std::uint32_t runs = n >= 2 ? 3 : n >= 1 ? 2 : 1;
        const int refused = limit_model::first_refused_run(n, runs, 17);
        if (refused >= 0) {
            check.refused(2, limit_model::refusal("eratos-bits", n, limit_model::shift(n, static_cast<std::uint32_t>(refused))));
        } else {
            const std::int32_t m = static_cast<std::int32_t>(limit_model::limit(limit_model::shift(n, 0)));
            check.cut_at_allocation(static_cast<std::size_t>(m / 32 + 1) * 4, Form::single);
        }
    }
    return 0;
}
