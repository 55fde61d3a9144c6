// The HTML report's charts, as inline SVG, and the small pieces of HTML text
// they and the report's sections share.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace suite {

// Text made safe inside HTML elements and attributes; control characters and
// bytes that are not UTF-8 are shown as escapes (see html_text).
std::string esc(const std::string& text);
// The colour of the i-th configuration: distinguishable for the colour-blind
// too; configurations beyond eight repeat.
std::string colour(std::size_t i);

// One bar: a configuration's value, with its whisker when there is one.
struct BarRow {
    std::string label;
    std::string colour;
    std::optional<double> value;      // none: nothing to draw
    std::optional<double> low, high;  // the whisker
    std::string text;                 // shown right of the plot
};

// Ratios on a log scale symmetric about 1, so that twice as fast and twice
// as slow are bars of the same length.
std::string ratio_chart(const std::vector<BarRow>& rows, const std::string& title);

// Peak memory in bytes, from zero, so that the bars compare as the amounts do.
std::string memory_chart(const std::vector<BarRow>& rows, const std::string& title);

// One configuration's figures in the order its runs were made.
struct RunSeries {
    std::string colour;
    std::vector<double> warmups;
    std::vector<double> counted;
};

// Every run of every configuration in run order, warm-ups hollow: a trend
// across the runs shows as a slope. `label` writes a figure for the axis.
// Empty when there are no runs.
std::string strip_chart(const std::vector<RunSeries>& series, const std::string& title,
                        const std::function<std::string(double)>& label);

}  // namespace suite
