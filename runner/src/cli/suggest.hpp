// "Did you mean ...?" for mistyped commands and options.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace suite {

// The candidate closest to `word` in edits (insert, delete, replace, swap of
// neighbours), when it is close enough to be a slip of the keyboard.
std::optional<std::string> nearest(const std::string& word, const std::vector<std::string>& candidates);

// " (did you mean 'NEAREST'?)", or empty when no candidate is close.
std::string did_you_mean(const std::string& word, const std::vector<std::string>& candidates);

}  // namespace suite
