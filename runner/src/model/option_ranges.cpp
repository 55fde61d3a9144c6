/*
 * Turns a range into the wording users read and refuses values outside it; check_within builds its
 * message from needs() and bound_text only after holds() has failed.
 */
#include "model/option_ranges.hpp"

#include <cstdio>
#include <stdexcept>

namespace suite {

std::string bound_text(double value) {
    char text[32];
    // The longest result, such as -1.23456789012345e-308, has 22 characters, so the buffer holds
    // it with its terminator.
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

std::string OptionRange::label() const {
    const std::string inside = bound_text(low) + " - " + bound_text(high);
    return open ? "(" + inside + ")" : "[" + inside + "]";
}

std::string OptionRange::needs() const {
    if (open) {
        return "a number above " + bound_text(low) + " and below " + bound_text(high);
    }
    return std::string(whole ? "a whole number" : "a number") + " from " + bound_text(low) + " to " + bound_text(high);
}

void check_within(const OptionRange& range, double value) {
    // NaN fails both comparisons in holds(), so it is refused too.
    if (!range.holds(value)) {
        throw std::invalid_argument(std::string(range.option) + " must be " + range.needs() + ", not " +
                                    bound_text(value));
    }
}

}  // namespace suite
