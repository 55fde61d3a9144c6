// An explanation as text: the profile it shows and what that profile can
// and cannot say, then the functions carrying the difference, "everything
// else", and the totals the rows add up to.
#pragma once

#include <string>
#include <vector>

#include "model/explanation.hpp"

namespace suite {

// For a terminal (escaped for it), or as Markdown.
std::string explanation_text(const Explanation& e, bool markdown = false);

// The explanations a result file keeps (`suite run --explain`), under a
// heading saying they come from the file; empty when there are none.
std::string kept_explanations_text(const std::vector<Explanation>& explanations, bool markdown = false);

// What the profile is, in one sentence, for every place that shows one.
std::string profile_caption(const Explanation& e);

}  // namespace suite
