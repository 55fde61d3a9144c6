// A case's figures as exporters and the report show them: one entry per
// measure, each reduced over the counted runs. The measures of
// exported_measures (model/summary_fields.hpp) come first; any other number
// a probe adds to the samples follows under its own field name, so new
// probes show up without changes here.
#pragma once

#include <string>
#include <vector>

#include "model/result_model.hpp"

namespace suite {

struct Measure {
    std::string name;  // an exported measure's name, or a probe's field
    std::string unit;  // "s", "bytes", or "" for a count
    std::vector<double> values;  // one per counted run, in run order
    double median = 0;
    double min = 0;
    double max = 0;
    double mad = 0;  // median absolute deviation from the median
};

// Empty for a case without counted runs.
std::vector<Measure> measures_of(const CaseResult& result);

}  // namespace suite
