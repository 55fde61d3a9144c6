/*
 * Scores how far a mistyped word is from each candidate and turns the closest into a hint to
 * append to a message. did_you_mean asks nearest, which measures the candidates with edits and
 * keeps the best one within a limit that grows with the word's length.
 */
#include "cli/suggest.hpp"

#include <algorithm>

namespace suite {

namespace {

std::size_t edits(const std::string& a, const std::string& b) {
    // Optimal string alignment distance.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Swapped neighbours cost one edit, not two replacements: "rnu" to "run" is 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string> nearest(const std::string& word, const std::vector<std::string>& candidates) {
    // One edit in three characters, at least one: "--sise" is "--size", "frobnicate" is nothing.
    const std::size_t allowed = std::max<std::size_t>(1, word.size() / 3);
    std::optional<std::string> best;
    // Starting one above the limit makes the strict comparison below refuse candidates that are
    // too far, and keep the earliest of equally close ones.
    std::size_t best_edits = allowed + 1;
    for (const auto& c : candidates) {
        const std::size_t e = edits(word, c);
        if (e < best_edits) {
            best = c;
            best_edits = e;
        }
    }
    return best;
}

std::string did_you_mean(const std::string& word, const std::vector<std::string>& candidates) {
    const auto near = nearest(word, candidates);
    return near ? " (did you mean '" + *near + "'?)" : "";
}

}  // namespace suite
