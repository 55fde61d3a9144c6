// The HTML report's explanation of a case: for each configuration whose
// result and the baseline's keep a profile (`suite run --explain`), a bar
// chart of the per-function differences, beside the case's ratio.
#pragma once

#include <string>

#include "model/explanation.hpp"
#include "output/report_groups.hpp"

namespace suite {

// Figures to go among the case's charts; empty when nothing is kept.
std::string explanation_figures(const Group& g, const std::string& key, std::size_t baseline);

// One explanation as an SVG bar chart: a row per function, its name above
// a bar of its difference from a zero line, the figure and share at the end.
std::string explanation_chart(const Explanation& e, const std::string& colour);

}  // namespace suite
