// gravisim-plain's free-form reader on arbitrary argument vectors. Only the
// first 8 characters of the first argument are read, filled up with blanks:
// after leading blanks, one item up to the next blank, comma or the end of
// the 8 characters, which must be an optional sign and at least one digit.
// Anything else (no argument, blanks only, a comma first, any other character
// in the item) stops the program with a read error, status 2. An accepted
// count of at most full_run_steps (negative counts take no step) is run to
// the end and must print what the count written plainly prints; a larger one
// is cut at the first output, which comes before the first step.
#include "suite/fuzzed_program.hpp"

#include <map>

namespace {

constexpr std::int64_t full_run_steps = 1000;

// The step count as the rules read it, or false for a read error.
bool free_form_count(const Arguments& arguments, std::int64_t& count) {
    std::string buffer = arguments.argc() > 1 ? arguments[1].substr(0, 8) : "";
    buffer.resize(8, ' ');
    std::size_t i = 0;
    while (i < buffer.size() && buffer[i] == ' ') {
        ++i;
    }
    bool negative = false;
    if (i < buffer.size() && (buffer[i] == '+' || buffer[i] == '-')) {
        negative = buffer[i] == '-';
        ++i;
    }
    const std::size_t digits_start = i;
    count = 0;
    for (; i < buffer.size() && buffer[i] >= '0' && buffer[i] <= '9'; ++i) {
        count = count * 10 + (buffer[i] - '0');
    }
    if (negative) {
        count = -count;
    }
    return i > digits_start && (i == buffer.size() || buffer[i] == ' ' || buffer[i] == ',');
}

const std::string& output_for_steps(std::int64_t steps) {
    static std::map<std::int64_t, std::string> outputs;
    auto found = outputs.find(steps);
    if (found == outputs.end()) {
        Arguments plain("gravisim-plain", {std::to_string(steps)});
        found = outputs.emplace(steps, run(program_main, plain, Rule{}).out).first;
    }
    return found->second;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)output_for_steps(0);
    warm_up(program_main, "gravisim-plain", {"x"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Arguments arguments("gravisim-plain", data, size);
    std::int64_t count = 0;
    const bool accepted = free_form_count(arguments, count);

    Rule rule;
    rule.cut_at_output = accepted && count > full_run_steps;
    const Run result = run(program_main, arguments, rule);
    const Check check(arguments, result);
    if (!accepted) {
        check.refused(2, "gravisim-plain: read error: ", Ending::exited);
        check.that(result.err.back() == '\n', "the read error ends with a line end");
    } else if (rule.cut_at_output) {
        check.cut_at_output();
    } else {
        const std::int64_t steps = count > 0 ? count : 0;
        check.completed(output_for_steps(steps), "the run takes " + std::to_string(steps) + " steps");
    }
    return 0;
}
