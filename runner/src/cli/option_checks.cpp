/*
 * Builds the checks the command-line parser runs on option values, and the help text for options
 * that take a fixed set of words. The checks all go through one wrapper, which turns a yes-or-no
 * test into a validator and stores its wording as the validator's name. The error reporting later
 * reads that name back to say what an option needs. Lists of choices feed both the help and the
 * check, so the two offer the same words.
 */
#include "cli/option_checks.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "measure/tolerant_match.hpp"
#include "model/number_format.hpp"
#include "model/timeouts.hpp"

namespace suite {

CLI::Validator needs(const std::string& what, const std::function<bool(const std::string&)>& accepts,
                     const std::string& label) {
    // The captures are copies, because the parser calls the check long after the arguments of this
    // call are gone.
    return CLI::Validator(
        [what, accepts](std::string& text) -> std::string {
            // To the parser an empty result means accepted, and any other text is the error. It
            // puts the option's name in front, which option_refusal cuts off again.
            return accepts(text) ? "" : "needs " + what + ", not '" + text + "'";
        },
        label, what);
}

std::string what_it_needs(CLI::Option& option) {
    // The parser has no way to ask whether an option has a check but this.
    try {
        // Index 0 is the check added first, so a check from here must be attached before any other
        // for its wording to be found.
        return option.get_validator(0)->get_name();
    } catch (const CLI::OptionNotFound&) {
        return "";
    }
}

CLI::Validator one_of(const std::vector<std::string>& values) {
    return needs(
        "one of " + joined(values, ", "),
        [values](const std::string& text) { return std::find(values.begin(), values.end(), text) != values.end(); },
        "{" + joined(values, ",") + "}");
}

CLI::Validator within(const OptionRange& range) {
    return needs(
        range.needs(),
        [range](const std::string& text) {
            // A whole range parses as an integer, so 2.5 is refused even when it lies between the
            // bounds. The range is consulted only once the parse succeeds.
            if (range.whole) {
                long long value = 0;
                return CLI::detail::lexical_cast(text, value) && range.holds(static_cast<double>(value));
            }
            double value = 0;
            return CLI::detail::lexical_cast(text, value) && range.holds(value);
        },
        range.label());
}

CLI::Validator nonempty(const std::string& what) {
    return needs(what, [](const std::string& text) { return !text.empty(); }, "");
}

CLI::Validator timeout_seconds() {
    // The limit in the message follows max_timeout_s, but "a week" is fixed text and has to change
    // with it.
    return needs("a number of seconds above 0 and at most " + bound_text(max_timeout_s) + " (a week)",
                 [](const std::string& text) {
                     double seconds = 0;
                     return CLI::detail::lexical_cast(text, seconds) && valid_timeout(seconds);
                 },
                 "SECONDS");
}

CLI::Validator relative_threshold() {
    return within(option_ranges::threshold);
}

CLI::Validator relative_tolerance() {
    return needs("a relative difference of at least 0 and below 1 (1e-9: one part in a billion)",
                 [](const std::string& text) {
                     double value = 0;
                     if (!CLI::detail::lexical_cast(text, value)) {
                         return false;
                     }
                     // check_tolerance reports a bad value by throwing. The validator needs a yes
                     // or no, so that one exception type becomes a refusal.
                     try {
                         check_tolerance(value);
                     } catch (const std::invalid_argument&) {
                         return false;
                     }
                     return true;
                 },
                 "REL");
}

CLI::Validator seed_number() {
    return needs("a whole number from 0 to " + std::to_string(UINT64_MAX),
                 [](const std::string& text) {
                     std::uint64_t value = 0;
                     if (text.find('-') != std::string::npos || !CLI::detail::lexical_cast(text, value)) {
                         return false;
                     }
                     // The parser reads a number beyond 64 bits as the largest one.
                     errno = 0;
                     // Only errno matters here, not the result: strtoull sets ERANGE on overflow
                     // but never clears it on success, hence the reset before the call.
                     std::strtoull(text.c_str(), nullptr, 0);
                     return errno != ERANGE;
                 },
                 "");
}

std::string choices_help(const std::string& intro, const std::vector<Choice>& choices) {
    std::string text = intro + ": ";
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (i > 0) {
            // With three choices, i = 1 adds a comma and i = 2, the last, adds "or", giving "a, b
            // or c"; two give "a or b".
            text += i + 1 == choices.size() ? " or " : ", ";
        }
        text += choices[i].name + (choices[i].gloss.empty() ? "" : " (" + choices[i].gloss + ")");
    }
    return text;
}

std::vector<std::string> choice_names(const std::vector<Choice>& choices) {
    std::vector<std::string> names;
    for (const auto& c : choices) {
        names.push_back(c.name);
    }
    return names;
}

std::vector<Choice> metric_choices(const std::vector<std::string>& names) {
    static const std::vector<Choice> metrics{{"wall", ""},
                                             {"cpu", "user+sys"},
                                             {"rss", ""},
                                             {"instructions", "recorded with --measure instructions"},
                                             {"cycles", "recorded with --measure counters"}};
    std::vector<Choice> chosen;
    for (const auto& name : names) {
        const auto row = std::find_if(metrics.begin(), metrics.end(), [&](const Choice& c) { return c.name == name; });
        if (row == metrics.end()) {
            // A name without a row throws rather than being skipped, so a metric cannot silently
            // vanish from both help and check.
            throw std::logic_error("no metric '" + name + "' to offer");
        }
        chosen.push_back(*row);
    }
    return chosen;
}

std::vector<Choice> gate_choices(const std::vector<GateName>& names) {
    std::vector<Choice> choices;
    for (const auto& n : names) {
        choices.push_back({n.name, n.help});
    }
    return choices;
}

}  // namespace suite
