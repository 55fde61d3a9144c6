// gravisim-strict's argument reader on arbitrary argument vectors. It takes
// exactly one argument that is wholly an unsigned 32-bit count: optional
// white space, an optional plus sign, digits and nothing after them; a minus
// sign is refused. A refusal writes the usage text and ends with status 1.
// An accepted count of at most full_run_steps is run to the end and must
// print what the count written plainly in decimal prints; a larger one is
// cut at the first output, which comes before the first step.
#include "suite/fuzzed_program.hpp"

#include <cstring>
#include <map>

namespace {

constexpr std::uint64_t full_run_steps = 1000;

// The table is static and each run moves it: every run starts from the
// initial table, as a fresh process would.
Run run_from_initial_table(Arguments& arguments, const Rule& rule) {
    std::memcpy(Bodies::bodies, initial_bodies, sizeof Bodies::bodies);
    return run(program_main, arguments, rule);
}

const std::string& output_for_steps(std::uint64_t steps) {
    static std::map<std::uint64_t, std::string> outputs;
    auto found = outputs.find(steps);
    if (found == outputs.end()) {
        Arguments plain("gravisim-strict", {std::to_string(steps)});
        found = outputs.emplace(steps, run_from_initial_table(plain, Rule{}).out).first;
    }
    return found->second;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)output_for_steps(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Arguments arguments("gravisim-strict", data, size);
    WholeInteger count;
    const bool one_argument = arguments.argc() == 2;
    const bool accepted = one_argument && whole_integer(arguments[1], count) && !count.negative &&
                          count.magnitude <= UINT32_MAX;

    Rule rule;
    rule.cut_at_output = accepted && count.magnitude > full_run_steps;
    const Run result = run_from_initial_table(arguments, rule);
    const Check check(arguments, result);
    if (!one_argument) {
        check.refused_exactly(1, "usage: gravisim <n>\n");
    } else if (!accepted) {
        check.refused_exactly(1, "usage: gravisim <n>\n   n must be an integer\n");
    } else if (rule.cut_at_output) {
        check.cut_at_output();
    } else {
        check.completed(output_for_steps(count.magnitude), "the run takes " + std::to_string(count.magnitude) + " steps");
    }
    return 0;
}
