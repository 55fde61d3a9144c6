// A comparison as the console or a Markdown page shows it: the sides, the
// table of ratios and verdicts, and the notes that explain them.
#pragma once

#include <ostream>
#include <vector>

#include "analysis/compare.hpp"

namespace suite {

// The table fits in text_width columns unless `markdown`; `faults` adds the
// table of page faults and context switches. Throws std::invalid_argument
// when a file has no configuration of that name.
void print_comparison(const Comparison& c, const std::vector<NamedReport>& files, bool markdown, std::ostream& out,
                      bool faults = false);

}  // namespace suite
