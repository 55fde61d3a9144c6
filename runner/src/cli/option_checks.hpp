// Checks of the values given to options, refusing in the suite's own words:
// "needs one of test, default, large, heavy, not 'huge'".
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "analysis/gate.hpp"
#include "model/option_ranges.hpp"

#include "output/format_table.hpp"

namespace suite {

// A check that takes what `accepts` takes and refuses anything else with
// "needs WHAT, not 'VALUE'". WHAT is also the check's name, so that an option
// given no value at all is told what it needs in the same words (see
// option_errors.hpp). `label` follows the type in --help ("INT:[1 - 100]").
CLI::Validator needs(const std::string& what, const std::function<bool(const std::string&)>& accepts,
                     const std::string& label);

// What the option's check says it needs ("one of cpu, wall"); empty when it
// has no check of this file.
std::string what_it_needs(CLI::Option& option);

// One of the words, as given.
CLI::Validator one_of(const std::vector<std::string>& values);
// A value within the option's range (model/option_ranges.hpp), read as the
// option itself reads it; its label in --help is the range.
CLI::Validator within(const OptionRange& range);
// Any text but the empty one, which would mean the option was not given.
CLI::Validator nonempty(const std::string& what);
// Seconds above 0 and at most a week: "nan", "inf", "-1" and "1e10" are
// refused rather than ignored or left to overflow a deadline.
CLI::Validator timeout_seconds();
// The smallest relative change a verdict or a change point may report: from
// 0 to 10 (a thousand per cent).
CLI::Validator relative_threshold();
// A relative difference of at least 0 and below 1.
CLI::Validator relative_tolerance();
// Any whole number of 64 bits without a sign, which a "-1" would wrap to;
// a larger one is refused rather than read as the largest.
CLI::Validator seed_number();

// A value an option may take, and what --help says of it ("user+sys"; may
// be empty).
struct Choice {
    std::string name;
    std::string gloss;
};

// "INTRO: a, b (gloss) or c": the option's help, from the list its check
// takes, so that the two name the same values.
std::string choices_help(const std::string& intro, const std::vector<Choice>& choices);
std::vector<std::string> choice_names(const std::vector<Choice>& choices);

// The option, its help and its check from one list of choices.
template <typename T>
CLI::Option* add_choice(CLI::App& cmd, const std::string& name, T& value, const std::string& intro,
                        const std::vector<Choice>& choices) {
    return cmd.add_option(name, value, choices_help(intro, choices))->check(one_of(choice_names(choices)));
}

// The metrics of the given names, in that order, as --help glosses them:
// each command takes those it can judge.
std::vector<Choice> metric_choices(const std::vector<std::string>& names);

// The gate's directions or scopes (analysis/gate.hpp) as choices.
std::vector<Choice> gate_choices(const std::vector<GateName>& names);

// The required --format of an export command, from the command's table of
// formats.
template <typename Write>
CLI::Option* add_format_option(CLI::App& cmd, std::string& format, const FormatTable<Write>& formats) {
    std::vector<Choice> choices;
    for (const auto& row : formats) {
        choices.push_back({row.name, row.help});
    }
    return add_choice(cmd, "--format", format, "The shape of the output", choices)->required();
}

}  // namespace suite
