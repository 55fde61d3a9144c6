/*
 * Sorts entries into groups, one per machine or a single one for all, and works out each group's
 * ratios to its baseline. group_entries fills a group's lists and its map, and find and ratios_of
 * read them by position, so an index into configurations or cases also serves for the Ratios made
 * from that group. compare_reports counts in files and sides instead, and configurations_of_sides
 * translates those back. Groups hold pointers into the vector of entries, which must outlive them
 * and stay unmoved.
 */
#include "output/report_groups.hpp"

#include <algorithm>

namespace suite {

// Null means the case has no entry in that configuration. The index is not checked and must be
// below configurations.size().
const Entry* Group::find(const std::string& key, std::size_t configuration) const {
    const auto it = at.find({key, configurations[configuration]});
    return it == at.end() ? nullptr : it->second;
}

bool usable(const Entry* e) { return e != nullptr && e->result->verified && !e->result->samples.empty(); }

std::vector<Group> group_entries(const std::vector<Entry>& entries, bool across_machines) {
    std::vector<Group> groups;
    for (const auto& e : entries) {
        const std::string title = across_machines ? "all machines" : e.machine;
        auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return x.title == title; });
        if (g == groups.end()) {
            groups.push_back({title, {}, {}, {}, {}, {}});
            // push_back may have moved the groups, so the iterator is taken anew.
            g = groups.end() - 1;
        }
        // The machine's name keeps configurations of the same name apart once all machines share
        // one group.
        const std::string configuration = across_machines ? e.configuration + " on " + e.machine : e.configuration;
        if (std::find(g->runs.begin(), g->runs.end(), e.run) == g->runs.end()) {
            g->runs.push_back(e.run);
        }
        if (std::find(g->configurations.begin(), g->configurations.end(), configuration) == g->configurations.end()) {
            g->configurations.push_back(configuration);
            // Grows only together with configurations, so both share one index.
            g->first_of.push_back(&e);
        }
        if (std::find(g->cases.begin(), g->cases.end(), e.key()) == g->cases.end()) {
            g->cases.push_back(e.key());
        }
        // A later entry for the same case and configuration replaces the earlier one here, while
        // first_of keeps the first.
        g->at[{e.key(), configuration}] = &e;
    }
    return groups;
}

namespace {

// The group's configuration that each side of the comparison is.
std::vector<std::optional<std::size_t>> configurations_of_sides(const Group& g, const Comparison& c) {
    std::vector<std::optional<std::size_t>> configuration_of(c.sides.size());
    for (std::size_t k = 0; k < g.configurations.size(); ++k) {
        const Entry& e = *g.first_of[k];
        // The run's position in g.runs equals its file number in the comparison, because ratios_of
        // passes the files in that order.
        const auto file = static_cast<std::size_t>(std::find(g.runs.begin(), g.runs.end(), e.run) - g.runs.begin());
        for (std::size_t s = 0; s < c.sides.size(); ++s) {
            // Compares the name in the result, not the group's label, which may end in " on" and a
            // machine. A side nothing matches stays empty.
            if (c.sides[s].file == file && c.sides[s].configuration == e.result->configuration) {
                configuration_of[s] = k;
            }
        }
    }
    return configuration_of;
}

}  // namespace

Ratios ratios_of(const Group& g, CompareOptions options) {
    const std::size_t nc = g.configurations.size();
    Ratios r;
    // Sized before the early return, so callers may index by case and configuration even when
    // nothing was compared.
    r.per_case.assign(g.cases.size(), std::vector<std::optional<RatioShown>>(nc));
    r.geometric_mean.assign(nc, std::nullopt);
    if (g.runs.empty() || g.runs.front()->report.configurations.empty()) {
        return r;
    }
    std::vector<NamedReport> files;
    for (const auto* run : g.runs) {
        files.push_back({&run->report, run->origin});
    }
    // Failures are the report's to show, not a reason to refuse.
    options.refuse_unverified = false;
    const Comparison c = compare_reports(files, options);

    const auto configuration_of = configurations_of_sides(g, c);
    // Side 0 is taken as the baseline; without a match the group's first configuration stands in.
    r.baseline = configuration_of[0].value_or(0);
    r.no_ratio = c.no_ratio;
    for (const auto& row : c.rows) {
        const auto k = std::find(g.cases.begin(), g.cases.end(), row.program + "/" + row.case_name);
        const auto configuration = configuration_of[row.side];
        // Whatever is passed over here keeps its empty optional, which the report shows as a dash.
        if (row.baseline || row.failed || row.no_ratio || row.verdict == RatioVerdict::not_compared ||
            k == g.cases.end() || !configuration) {
            continue;
        }
        r.per_case[static_cast<std::size_t>(k - g.cases.begin())][*configuration] =
            RatioShown{row.ratio, row.pairs, c.sides[row.side].interleaved, row.verdict};
    }
    for (const auto& geo : c.geometric) {
        if (geo.cases > 0 && configuration_of[geo.side]) {
            r.geometric_mean[*configuration_of[geo.side]] =
                RatioShown{geo.ratio, geo.cases, c.sides[geo.side].interleaved, geo.verdict};
        }
    }
    return r;
}

}  // namespace suite
