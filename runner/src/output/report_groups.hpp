// What the HTML report shows for each machine: its runs, configurations and
// cases in order, and every configuration's ratio to the baseline, computed
// exactly as `suite compare` computes it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/compare.hpp"
#include "model/result_set.hpp"

namespace suite {

// The runs of one machine (or of all, when compared across machines) with
// their configurations and cases in order of first appearance.
struct Group {
    std::string title;
    std::vector<const LoadedRun*> runs;
    std::vector<std::string> configurations;
    std::vector<const Entry*> first_of;  // an entry of each configuration: its run and build
    std::vector<std::string> cases;      // "program/case"
    std::map<std::pair<std::string, std::string>, const Entry*> at;  // (case, configuration)

    const Entry* find(const std::string& key, std::size_t configuration) const;
};

std::vector<Group> group_entries(const std::vector<Entry>& entries, bool across_machines);

// One configuration against the baseline, for a case or over all cases.
struct RatioShown {
    RatioEstimate ratio;
    std::size_t n = 0;         // rounds (or runs, or cases for the geometric mean) behind it
    bool interleaved = false;  // paired round by round with the baseline
    RatioVerdict verdict = RatioVerdict::none;
    // An interval to show: runs enough for one, and a drift that something bounds.
    bool enough() const { return verdict != RatioVerdict::too_few_runs && verdict != RatioVerdict::not_interleaved; }
};

struct Ratios {
    std::size_t baseline = 0;  // the configuration the others are compared with
    std::vector<std::vector<std::optional<RatioShown>>> per_case;  // [case][configuration]
    std::vector<std::optional<RatioShown>> geometric_mean;         // [configuration]
    std::vector<std::string> no_ratio;  // cases with a figure of zero, left out of the geometric mean
};

// The group's runs compared as `compare` does with the same files: the first
// run's first configuration is the baseline; configurations of its run are
// paired round by round, those of other runs are not.
Ratios ratios_of(const Group& g, CompareOptions options);

// Usable for figures: verified and with counted runs.
bool usable(const Entry* e);

}  // namespace suite
