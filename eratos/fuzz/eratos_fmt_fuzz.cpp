// eratos-fmt's argument reader on arbitrary argument vectors. The first
// argument is read like strtol and narrowed to 32 bits; further ones are
// ignored. Without an argument, or when one of the three shifts n, n-1, n-2
// (mod 32) lies in 18 ... 27, the program is refused with status 2.
// Otherwise it is cut at its first allocation, the malloc of m bytes for the
// first limit.
#include "suite/fuzzed_program.hpp"

#include "limit_model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Arguments arguments("eratos-fmt", data, size);
    Rule rule;
    rule.cut_at_allocation = true;
    const Run result = run(program_main, arguments, rule);
    const Check check(arguments, result);
    if (arguments.argc() < 2) {
        check.refused_exactly(2, "eratos-fmt: missing argument (usage: eratos-fmt <n>)\n");
        return 0;
    }
    const std::int32_t n = strtol_narrowed(arguments[1]);
    const int refused = limit_model::first_refused_run(n, 3, 18);
    if (refused >= 0) {
        check.refused(2, limit_model::refusal("eratos-fmt", n, limit_model::shift(n, static_cast<std::uint32_t>(refused))));
    } else {
        check.cut_at_allocation(limit_model::limit(limit_model::shift(n, 0)), Form::c_malloc);
    }
    return 0;
}
