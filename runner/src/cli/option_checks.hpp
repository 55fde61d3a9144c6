// Checks of the values given to options, refusing in the suite's own words:
// "needs one of test, default, large, heavy, not 'huge'".
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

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
// A whole number from `low` to `high`, read as the option itself reads it.
CLI::Validator whole_number(long long low, long long high);
// A number from `low` to `high`, read as the option itself reads it.
CLI::Validator number(double low, double high);
// A number above `low` and below `high`: a value that means something only
// when given (--precision 0 would mean none at all).
CLI::Validator number_between(double low, double high);
// Any text but the empty one, which would mean the option was not given.
CLI::Validator nonempty(const std::string& what);
// Seconds above 0 and at most a week: "nan", "inf", "-1" and "1e10" are
// refused rather than ignored or left to overflow a deadline.
CLI::Validator timeout_seconds();
// A relative difference of at least 0 and below 1.
CLI::Validator relative_tolerance();
// Any whole number of 64 bits without a sign, which a "-1" would wrap to;
// a larger one is refused rather than read as the largest.
CLI::Validator seed_number();

}  // namespace suite
