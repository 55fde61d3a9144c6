#include "analysis/compare.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>

#include "analysis/summary.hpp"
#include "model/text_escape.hpp"

namespace suite {

namespace {

std::string key_of(const CaseResult& r) { return r.program + "/" + r.case_name; }

std::vector<double> metric_values(const CaseResult& r, Metric metric) {
    std::vector<double> values;
    for (const auto& s : r.samples) {
        values.push_back(metric_value(s, metric));
    }
    return values;
}

// Every ratio of a count of one side to a count of the other: for exact
// counts of runs that were not interleaved.
std::vector<double> cross_ratios(const std::vector<double>& baseline, const std::vector<double>& other) {
    std::vector<double> ratios;
    for (double b : baseline) {
        for (double o : other) {
            if (b > 0 && o > 0) {
                ratios.push_back(o / b);
            }
        }
    }
    return ratios;
}

// Whether the two sides' figures can be divided: the ratio of a figure of
// zero is inf or nan. Paired rounds and exact counts leave out the pairs
// with a zero and need one pair left; an unpaired bootstrap may draw any
// run, so it needs every figure above zero.
bool has_ratio(const CaseResult& baseline, const CaseResult& other, Metric metric, bool interleaved) {
    if (interleaved) {
        return !paired_ratios(baseline.samples, other.samples, metric).empty();
    }
    const auto a = metric_values(baseline, metric), b = metric_values(other, metric);
    if (is_exact_count(metric)) {
        return !cross_ratios(a, b).empty();
    }
    const auto positive = [](double v) { return v > 0; };
    return std::all_of(a.begin(), a.end(), positive) && std::all_of(b.begin(), b.end(), positive);
}

// A verdict on a count needs it in every run compared; throws naming the
// cases without it.
void require_counts(const std::vector<std::pair<const CaseResult*, std::string>>& compared, Metric metric) {
    std::vector<std::string> missing;
    for (const auto& [result, where] : compared) {
        const bool all = std::all_of(result->samples.begin(), result->samples.end(),
                                     [&](const Sample& s) { return metric_figure(s, metric).has_value(); });
        if (!all) {
            missing.push_back(where);
        }
    }
    if (missing.empty()) {
        return;
    }
    std::string list = missing.front();
    for (std::size_t i = 1; i < missing.size() && i < 3; ++i) {
        list += ", " + missing[i];
    }
    if (missing.size() > 3) {
        list += " and " + std::to_string(missing.size() - 3) + " more";
    }
    throw std::invalid_argument("--metric " + metric_name(metric) + " needs the count in every run compared; " +
                                "these have none: " + list + " (record it with " + metric_source(metric) + ")");
}

// The configuration's name when no other side has it; otherwise the file's
// name (without folder and .json), with the configuration when the file has several.
std::vector<Side> sides_of(const std::vector<NamedReport>& files) {
    std::vector<Side> sides;
    std::map<std::string, int> uses;
    for (std::size_t f = 0; f < files.size(); ++f) {
        for (const auto& c : files[f].report->configurations) {
            sides.push_back({c.name, f, c.name, f == 0});
            ++uses[c.name];
        }
    }
    std::set<std::string> taken;
    for (auto& s : sides) {
        if (uses[s.configuration] > 1) {
            const std::string stem = std::filesystem::path(files[s.file].name).stem().string();
            s.label = files[s.file].report->configurations.size() > 1 ? stem + ":" + s.configuration : stem;
        }
        while (!taken.insert(s.label).second) {
            s.label += "'";
        }
    }
    return sides;
}

const CaseResult* find_case(const RunReport& r, const std::string& configuration, const std::string& key) {
    for (const auto& c : r.results) {
        if (c.configuration == configuration && key_of(c) == key) {
            return &c;
        }
    }
    return nullptr;
}

CaseRow row_of(const CaseResult& r, std::size_t side) {
    CaseRow row;
    row.program = r.program;
    row.case_name = r.case_name;
    row.side = side;
    row.failed = !r.verified || r.samples.empty();
    if (row.failed) {
        return row;
    }
    const CaseSummary s = summarize(r.samples);
    copy_usage(usage_summary_of(row), usage_summary_of(s));
    row.median_cpu_s = s.median_cpu_s;
    row.within_tolerance = r.within_tolerance;
    row.largest_difference = r.largest_difference;
    return row;
}

}  // namespace

Comparison compare_reports(const std::vector<NamedReport>& files, const CompareOptions& options) {
    if (files.empty() || files[0].report->configurations.empty()) {
        throw std::invalid_argument("nothing to compare");
    }
    if (options.refuse_unverified) {
        std::string unverified;
        for (const auto& f : files) {
            for (const auto& r : f.report->results) {
                if (!r.verified || r.samples.empty()) {
                    // One line each, whatever the names and the reason hold.
                    const std::string where =
                        f.name + ": " + key_of(r) +
                        (f.report->configurations.size() > 1 ? " [" + r.configuration + "]" : "");
                    unverified += "\n  " + terminal_line(where + ": " +
                                                         (r.failure.empty() ? "no verified samples" : r.failure));
                }
            }
        }
        if (!unverified.empty()) {
            throw std::invalid_argument("refusing to compare unverified runs:" + unverified);
        }
    }

    Comparison c;
    c.options = options;
    c.sides = sides_of(files);
    const Side& base = c.sides[0];
    const RunReport& base_report = *files[0].report;

    // Rows per baseline case; the estimates per side come after, all cases
    // of a side at once (for the geometric mean).
    struct Match {
        std::size_t row;
        const CaseResult* baseline;
        const CaseResult* other;
    };
    std::vector<std::vector<Match>> matches(c.sides.size());
    std::set<std::pair<std::size_t, std::string>> used;  // (side, case key)
    for (const auto& r : base_report.results) {
        if (r.configuration != base.configuration) {
            continue;
        }
        c.rows.push_back(row_of(r, 0));
        c.rows.back().baseline = true;
        const bool base_failed = c.rows.back().failed;
        used.insert({0, key_of(r)});
        for (std::size_t s = 1; s < c.sides.size(); ++s) {
            const Side& side = c.sides[s];
            const CaseResult* other = find_case(*files[side.file].report, side.configuration, key_of(r));
            if (other == nullptr) {
                c.unmatched.push_back(key_of(r) + ": not in " + side.label);
                continue;
            }
            used.insert({s, key_of(r)});
            if (other->args != r.args) {
                c.unmatched.push_back(key_of(r) + ": arguments differ in " + side.label);
                continue;
            }
            c.rows.push_back(row_of(*other, s));
            if (!c.rows.back().failed && !base_failed) {
                matches[s].push_back({c.rows.size() - 1, &r, other});
            } else {
                c.rows.back().verdict = "-";
            }
        }
    }
    for (std::size_t s = 1; s < c.sides.size(); ++s) {
        for (const auto& r : files[c.sides[s].file].report->results) {
            if (r.configuration == c.sides[s].configuration && used.count({s, key_of(r)}) == 0) {
                c.unmatched.push_back(key_of(r) + ": only in " + c.sides[s].label);
            }
        }
    }

    if (is_count(options.metric)) {
        std::vector<std::pair<const CaseResult*, std::string>> compared;
        for (std::size_t s = 1; s < c.sides.size(); ++s) {
            for (const auto& x : matches[s]) {
                const std::string key = key_of(*x.baseline);
                compared.emplace_back(x.baseline, files[0].name + ": " + key + " [" + base.label + "]");
                compared.emplace_back(x.other, files[c.sides[s].file].name + ": " + key + " [" + c.sides[s].label + "]");
            }
        }
        require_counts(compared, options.metric);
    }
    const bool exact = is_exact_count(options.metric);

    for (std::size_t s = 1; s < c.sides.size(); ++s) {
        std::vector<Match> m;
        for (const auto& x : matches[s]) {
            if (has_ratio(*x.baseline, *x.other, options.metric, c.sides[s].interleaved)) {
                m.push_back(x);
                continue;
            }
            c.rows[x.row].no_ratio = true;
            c.rows[x.row].verdict = "no ratio";
            c.no_ratio.push_back(key_of(*x.baseline) + " [" + c.sides[s].label + "]");
        }
        GeometricRow geo;
        geo.side = s;
        geo.cases = m.size();
        if (m.empty()) {
            geo.verdict = "nothing to compare";
            c.geometric.push_back(geo);
            continue;
        }
        VerdictRule rule;
        rule.threshold = options.threshold;
        BootstrapResult estimates;
        std::vector<std::size_t> counts;
        if (exact) {
            // The same count every run: the range of the ratios, no
            // allowance for a machine that changed in between.
            std::vector<std::vector<double>> sets;
            for (const auto& x : m) {
                sets.push_back(c.sides[s].interleaved
                                   ? paired_ratios(x.baseline->samples, x.other->samples, options.metric)
                                   : cross_ratios(metric_values(*x.baseline, options.metric),
                                                  metric_values(*x.other, options.metric)));
                counts.push_back(c.sides[s].interleaved
                                     ? sets.back().size()
                                     : std::min(x.baseline->samples.size(), x.other->samples.size()));
                if (sets.back().empty()) {
                    sets.back().push_back(1.0);  // no pair at all: shown as too few runs
                }
            }
            estimates = range_estimates(sets);
        } else if (c.sides[s].interleaved) {
            std::vector<std::vector<double>> sets;
            for (const auto& x : m) {
                sets.push_back(paired_ratios(x.baseline->samples, x.other->samples, options.metric));
                counts.push_back(sets.back().size());
                if (sets.back().empty()) {
                    sets.back().push_back(1.0);  // no pair at all: shown as too few runs
                }
            }
            estimates = paired_estimates(sets);
        } else {
            rule.allowance = not_interleaved_allowance;
            std::vector<std::pair<std::vector<double>, std::vector<double>>> pairs;
            for (const auto& x : m) {
                pairs.emplace_back(metric_values(*x.baseline, options.metric), metric_values(*x.other, options.metric));
                counts.push_back(std::min(pairs.back().first.size(), pairs.back().second.size()));
            }
            estimates = bootstrap_ratios(pairs);
        }
        const std::size_t needed = exact                     ? 1
                                   : c.sides[s].interleaved ? min_pairs_for_verdict
                                                            : min_runs_for_unpaired_verdict;
        bool all_enough = true;
        for (std::size_t i = 0; i < m.size(); ++i) {
            CaseRow& row = c.rows[m[i].row];
            const bool enough = counts[i] >= needed;
            all_enough = all_enough && enough;
            row.pairs = counts[i];
            row.ratio = widened(estimates.ratios[i], rule);
            row.verdict = verdict_for(estimates.ratios[i], enough, rule);
        }
        geo.ratio = widened(estimates.geometric_mean, rule);
        geo.verdict = verdict_for(estimates.geometric_mean, all_enough, rule);
        c.geometric.push_back(geo);
    }
    return c;
}

}  // namespace suite
