// eratos-bits-fmt's argument reader on arbitrary argument vectors. Without an
// argument the first limit is 20000; with one or more, the first is read like
// strtol and narrowed to 32 bits, and a shift n mod 32 in 18 ... 27 is refused
// with status 2 (the later limits halve the first). Otherwise the program is
// cut at its one allocation, the malloc of limit / 8 + 4 bytes.
#include "suite/fuzzed_program.hpp"

#include "limit_model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Arguments arguments("eratos-bits-fmt", data, size);
    Rule rule;
    rule.cut_at_allocation = true;
    const Run result = run(program_main, arguments, rule);
    const Check check(arguments, result);
    if (arguments.argc() < 2) {
        check.cut_at_allocation(2504, Form::c_malloc);
        return 0;
    }
    const std::int32_t n = strtol_narrowed(arguments[1]);
    if (limit_model::first_refused_run(n, 1, 18) == 0) {
        check.refused(2, limit_model::refusal("eratos-bits-fmt", n, limit_model::shift(n, 0)));
    } else {
        check.cut_at_allocation(limit_model::limit(limit_model::shift(n, 0)) / 8 + 4, Form::c_malloc);
    }
    return 0;
}
