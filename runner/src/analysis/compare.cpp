#include "analysis/compare.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>

#include "analysis/drift.hpp"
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
// name (without folder and .json; a merged run's origin), with the
// configuration when the file has several.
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
            const NamedReport& file = files[s.file];
            const std::string& written = file.origin.empty() ? file.name : file.origin;
            const std::string stem = std::filesystem::path(written).stem().string();
            s.label = file.report->configurations.size() > 1 ? stem + ":" + s.configuration : stem;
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
    row.summary = summarize_case(r.samples);
    row.within_tolerance = r.within_tolerance;
    row.largest_difference = r.largest_difference;
    return row;
}

// A failed run has no timings worth comparing: throws listing every
// unverified case of any file, one line each, whatever the names and the
// reason hold.
void refuse_unverified(const std::vector<NamedReport>& files) {
    std::string unverified;
    for (const auto& f : files) {
        for (const auto& r : f.report->results) {
            if (!r.verified || r.samples.empty()) {
                const std::string where = f.name + ": " + key_of(r) +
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

// A case that the baseline and a side both ran and verified: the side's row
// takes a ratio and a verdict.
struct Match {
    std::size_t row;
    const CaseResult* baseline;
    const CaseResult* other;
};
using Matches = std::vector<std::vector<Match>>;                   // per side
using SeenCases = std::set<std::pair<std::size_t, std::string>>;  // (side, case key)

// The rows of one baseline case: the baseline's, then the row of each side
// that ran it with the same arguments; the others are noted as unmatched.
void add_rows_of(const CaseResult& r, const std::vector<NamedReport>& files, Comparison& c, Matches& matches,
                 SeenCases& seen) {
    c.rows.push_back(row_of(r, 0));
    c.rows.back().baseline = true;
    const bool base_failed = c.rows.back().failed;
    for (std::size_t s = 1; s < c.sides.size(); ++s) {
        const Side& side = c.sides[s];
        const CaseResult* other = find_case(*files[side.file].report, side.configuration, key_of(r));
        if (other == nullptr) {
            c.unmatched.push_back(key_of(r) + ": not in " + side.label);
            continue;
        }
        seen.insert({s, key_of(r)});
        if (other->args != r.args) {
            c.unmatched.push_back(key_of(r) + ": arguments differ in " + side.label);
            continue;
        }
        c.rows.push_back(row_of(*other, s));
        if (!c.rows.back().failed && !base_failed) {
            matches[s].push_back({c.rows.size() - 1, &r, other});
        } else {
            c.rows.back().verdict = RatioVerdict::not_compared;
        }
    }
}

// Rows per baseline case, in the baseline's order, then the cases that only
// other sides ran.
Matches match_cases(const std::vector<NamedReport>& files, Comparison& c) {
    Matches matches(c.sides.size());
    SeenCases seen;
    for (const auto& r : files[0].report->results) {
        if (r.configuration == c.sides[0].configuration) {
            add_rows_of(r, files, c, matches, seen);
        }
    }
    for (std::size_t s = 1; s < c.sides.size(); ++s) {
        for (const auto& r : files[c.sides[s].file].report->results) {
            if (r.configuration == c.sides[s].configuration && seen.count({s, key_of(r)}) == 0) {
                c.unmatched.push_back(key_of(r) + ": only in " + c.sides[s].label);
            }
        }
    }
    return matches;
}

// Both results of every match, named as the messages name them.
std::vector<std::pair<const CaseResult*, std::string>> compared_results(const std::vector<NamedReport>& files,
                                                                        const Comparison& c, const Matches& matches) {
    std::vector<std::pair<const CaseResult*, std::string>> compared;
    for (std::size_t s = 1; s < c.sides.size(); ++s) {
        for (const auto& x : matches[s]) {
            const std::string key = key_of(*x.baseline);
            compared.emplace_back(x.baseline, files[0].name + ": " + key + " [" + c.sides[0].label + "]");
            compared.emplace_back(x.other, files[c.sides[s].file].name + ": " + key + " [" + c.sides[s].label + "]");
        }
    }
    return compared;
}

// The side's matches that have a ratio; the others are marked as having none.
std::vector<Match> with_ratio(const std::vector<Match>& matches, std::size_t s, Comparison& c) {
    std::vector<Match> kept;
    for (const auto& x : matches) {
        if (has_ratio(*x.baseline, *x.other, c.options.metric, c.sides[s].interleaved)) {
            kept.push_back(x);
            continue;
        }
        c.rows[x.row].no_ratio = true;
        c.rows[x.row].verdict = RatioVerdict::no_ratio;
        c.no_ratio.push_back(key_of(*x.baseline) + " [" + c.sides[s].label + "]");
    }
    return kept;
}

// The ratios of a case's rounds (interleaved) or of every run against every
// run (exact counts recorded apart), and how many rounds, or runs of the
// smaller side, stand behind them.
struct CaseRatios {
    std::vector<double> ratios;
    std::size_t count = 0;
};

CaseRatios case_ratios(const Match& x, Metric metric, bool interleaved) {
    CaseRatios r;
    if (interleaved) {
        r.ratios = paired_ratios(x.baseline->samples, x.other->samples, metric);
        r.count = r.ratios.size();
    } else {
        r.ratios = cross_ratios(metric_values(*x.baseline, metric), metric_values(*x.other, metric));
        r.count = std::min(x.baseline->samples.size(), x.other->samples.size());
    }
    if (r.ratios.empty()) {
        r.ratios.push_back(1.0);  // no pair at all: an estimate all the same, shown as too few runs
    }
    return r;
}

// A case's values with the block each came from: (block, value).
using BlockValues = std::vector<std::pair<int, double>>;
using Blocked = std::map<int, std::vector<double>>;  // values by block number

Blocked blocked(const BlockValues& values) {
    Blocked b;
    for (const auto& v : values) {
        b[v.first].push_back(v.second);
    }
    return b;
}

BlockSets sets_of(const Blocked& b) {
    BlockSets sets;
    for (const auto& block : b) {
        sets.push_back(block.second);
    }
    return sets;
}

std::vector<double> flat(const BlockValues& values) {
    std::vector<double> v;
    for (const auto& x : values) {
        v.push_back(x.second);
    }
    return v;
}

// other / baseline for every round both ran, with the block of the round.
BlockValues paired_by_block(const CaseResult& baseline, const CaseResult& other, Metric metric) {
    std::map<int, double> base;
    for (const auto& s : baseline.samples) {
        base[s.round] = metric_value(s, metric);
    }
    BlockValues ratios;
    for (const auto& s : other.samples) {
        const auto it = base.find(s.round);
        if (it != base.end() && it->second > 0 && metric_value(s, metric) > 0) {
            ratios.emplace_back(s.block, metric_value(s, metric) / it->second);
        }
    }
    return ratios;
}

// A result's own figures (no control), or its ratios to the control of its
// file round by round (the control itself: 1 in every round).
BlockValues series_of(const CaseResult& r, const CaseResult* control, Metric metric) {
    if (control != nullptr) {
        return paired_by_block(*control, r, metric);
    }
    BlockValues v;
    for (const auto& s : r.samples) {
        v.emplace_back(s.block, metric_value(s, metric));
    }
    return v;
}

// Per block number, the mean over the cases of the log of their block
// medians: the blocks of a geometric mean. Blocks are numbered alike in
// every case of a file, and each ran all its cases in one pass.
std::vector<double> geometric_blocks(const std::vector<Blocked>& cases) {
    std::map<int, std::pair<double, int>> sums;
    for (const auto& c : cases) {
        for (const auto& block : c) {
            auto& sum = sums[block.first];
            sum.first += std::log(median(block.second));
            ++sum.second;
        }
    }
    std::vector<double> logs;
    for (const auto& s : sums) {
        logs.push_back(s.second.first / s.second.second);
    }
    return logs;
}

// The confidence of a file's intervals: that of each look when it stopped
// cases by precision (see look_plan), the default otherwise.
double confidence_of(const RunReport& r) {
    const PrecisionPlan* precision = r.metadata.precision.get();
    return precision != nullptr ? precision->confidence_per_look.value_or(default_confidence) : default_confidence;
}

// A side's estimates, case by case and for the geometric mean, with the
// rule for its verdicts and the rounds or runs a verdict needs.
struct SideEstimates {
    BootstrapResult estimates;
    std::vector<std::size_t> counts;  // per case
    std::vector<bool> order_drawn;    // per case: its bootstrap drew medians as order statistics
    VerdictRule rule;
    std::size_t needed = 0;
    bool over_blocks = false;
};

// Interleaved rounds, and exact counts anywhere. With blocks, the interval
// must also hold over the blocks' medians.
SideEstimates estimate_paired(const std::vector<Match>& matches, const Side& side, const Comparison& c,
                              double confidence) {
    SideEstimates e;
    e.rule.threshold = c.options.threshold;
    const bool exact = is_exact_count(c.options.metric);
    std::vector<std::vector<double>> sets;
    std::vector<Blocked> blocks;
    for (const auto& x : matches) {
        CaseRatios r = case_ratios(x, c.options.metric, side.interleaved);
        sets.push_back(std::move(r.ratios));
        e.counts.push_back(r.count);
        e.order_drawn.push_back(!exact && draws_order_statistics(sets.back().size()));
        if (!exact) {
            blocks.push_back(blocked(paired_by_block(*x.baseline, *x.other, c.options.metric)));
        }
    }
    e.estimates = exact ? range_estimates(sets) : paired_estimates(sets, default_bootstrap_rounds, confidence);
    e.needed = exact ? 1 : min_pairs_for_verdict;
    bool all_blocked = !blocks.empty();
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        all_blocked = all_blocked && blocks[i].size() >= 2;
        e.over_blocks = e.over_blocks || blocks[i].size() >= 2;
        if (blocks[i].size() >= 2) {
            const RatioEstimate over = mean_log_interval(log_block_medians(sets_of(blocks[i])), confidence);
            e.estimates.ratios[i] = hull(e.estimates.ratios[i], over);
        }
    }
    if (all_blocked) {
        e.estimates.geometric_mean =
            hull(e.estimates.geometric_mean, mean_log_interval(geometric_blocks(blocks), confidence));
    }
    return e;
}

// Files recorded apart: each case's series in the baseline's file and in
// the side's, as its own figures or as ratios to the file's control.
struct ApartSeries {
    std::vector<BlockValues> before, after;  // per match
};

ApartSeries apart_series(const std::vector<Match>& matches, const std::vector<NamedReport>& files, const Side& side,
                         const Comparison& c, bool to_control) {
    ApartSeries s;
    const RunReport& a = *files[0].report;
    const RunReport& b = *files[side.file].report;
    for (const auto& x : matches) {
        const std::string key = key_of(*x.baseline);
        const CaseResult* ca = to_control ? find_case(a, a.control, key) : nullptr;
        const CaseResult* cb = to_control ? find_case(b, b.control, key) : nullptr;
        s.before.push_back(series_of(*x.baseline, ca, c.options.metric));
        s.after.push_back(series_of(*x.other, cb, c.options.metric));
    }
    return s;
}

// Both files name a control that ran and was verified in every case
// compared, and the side is not that control itself (which compared with
// its own control would be 1 by construction).
bool controls_usable(const std::vector<Match>& matches, const std::vector<NamedReport>& files, const Side& side) {
    const RunReport& a = *files[0].report;
    const RunReport& b = *files[side.file].report;
    if (a.control.empty() || b.control.empty() || side.configuration == b.control) {
        return false;
    }
    return std::all_of(matches.begin(), matches.end(), [&](const Match& x) {
        const CaseResult* ca = find_case(a, a.control, key_of(*x.baseline));
        const CaseResult* cb = find_case(b, b.control, key_of(*x.baseline));
        return ca != nullptr && cb != nullptr && ca->verified && cb->verified;
    });
}

bool in_blocks(const std::vector<BlockValues>& series) {
    return std::all_of(series.begin(), series.end(), [](const BlockValues& v) { return blocked(v).size() >= 2; });
}

// The bound of a side recorded apart: the controls, over the blocks of both
// files when every case has them; else the user's drift; else none. Blocks
// without a control do not bound it: on this machine the time of the same
// build moved more between two files ten minutes apart (by 1.4x) than
// between the blocks of either file, and gave false verdicts on 2 of 5
// cases (see docs/comparing-over-time.md).
DriftBound apart_bound(const ApartSeries& s, bool controls, const CompareOptions& options) {
    if (controls) {
        return in_blocks(s.before) && in_blocks(s.after) ? DriftBound::blocks : DriftBound::control;
    }
    return options.drift ? DriftBound::allowance : DriftBound::unbounded;
}

// Files recorded apart: the ratio of the medians with a bootstrap over the
// runs (of the ratios to the control, with one), and over blocks the
// difference of the files' block medians against their spread.
SideEstimates estimate_apart(const std::vector<Match>& matches, const std::vector<NamedReport>& files, Side& side,
                             const Comparison& c, double confidence) {
    SideEstimates e;
    e.rule.threshold = c.options.threshold;
    e.needed = min_runs_for_unpaired_verdict;
    const bool controls = controls_usable(matches, files, side);
    const ApartSeries s = apart_series(matches, files, side, c, controls);
    side.bound = apart_bound(s, controls, c.options);
    side.on_control = controls;
    std::vector<std::pair<std::vector<double>, std::vector<double>>> pairs;
    for (std::size_t i = 0; i < matches.size(); ++i) {
        pairs.emplace_back(flat(s.before[i]), flat(s.after[i]));
        const std::size_t a = pairs.back().first.size(), b = pairs.back().second.size();
        e.counts.push_back(std::min(a, b));
        e.order_drawn.push_back(draws_order_statistics(std::max(a, b)));
    }
    e.estimates = bootstrap_ratios(pairs, default_bootstrap_rounds, confidence);
    if (side.bound == DriftBound::allowance) {
        e.rule.allowance = *c.options.drift;
    }
    if (side.bound != DriftBound::blocks) {
        return e;
    }
    e.over_blocks = true;
    std::vector<Blocked> before, after;
    for (std::size_t i = 0; i < matches.size(); ++i) {
        before.push_back(blocked(s.before[i]));
        after.push_back(blocked(s.after[i]));
        const RatioEstimate d = difference_interval(log_block_medians(sets_of(before.back())),
                                                    log_block_medians(sets_of(after.back())), confidence);
        e.estimates.ratios[i] = hull(d, e.estimates.ratios[i]);
    }
    const RatioEstimate d = difference_interval(geometric_blocks(before), geometric_blocks(after), confidence);
    e.estimates.geometric_mean = hull(d, e.estimates.geometric_mean);
    return e;
}

// The ratio of the instructions the two sides executed in the same runs
// (paired by round when interleaved, of the medians otherwise), when every
// run counted them; nothing otherwise.
std::optional<double> instruction_ratio(const Match& x, bool interleaved) {
    const auto counted = [](const CaseResult& r) {
        return !r.samples.empty() && std::all_of(r.samples.begin(), r.samples.end(),
                                                 [](const Sample& s) { return s.instructions.has_value(); });
    };
    if (!counted(*x.baseline) || !counted(*x.other)) {
        return std::nullopt;
    }
    if (interleaved) {
        const auto ratios = paired_ratios(x.baseline->samples, x.other->samples, Metric::instructions);
        return ratios.empty() ? std::nullopt : std::optional<double>(median(ratios));
    }
    const double base = median(metric_values(*x.baseline, Metric::instructions));
    return base > 0 ? std::optional<double>(median(metric_values(*x.other, Metric::instructions)) / base)
                    : std::nullopt;
}

// Instructions that point the other way than a time's verdict, by more
// than the interval's half width: a fact beside the verdict (fewer
// instructions can run slower, as more can run faster), never a verdict.
std::optional<double> instructions_against(const Match& x, const CaseRow& row, Metric metric, bool interleaved) {
    if (is_count(metric) || (row.verdict != RatioVerdict::faster && row.verdict != RatioVerdict::slower)) {
        return std::nullopt;
    }
    const auto ratio = instruction_ratio(x, interleaved);
    if (!ratio) {
        return std::nullopt;
    }
    const double half = (row.ratio.high - row.ratio.low) / 2;
    const bool against = row.verdict == RatioVerdict::slower ? *ratio < 1 - half : *ratio > 1 + half;
    return against ? ratio : std::nullopt;
}

// The verdict of an estimate under the side's bound.
RatioVerdict verdict_of(const RatioEstimate& r, bool enough, const SideEstimates& e, const Side& side) {
    if (side.bound == DriftBound::unbounded) {
        return enough ? RatioVerdict::not_interleaved : RatioVerdict::too_few_runs;
    }
    return verdict_for(r, enough, e.rule);
}

// One side against the baseline: the ratio and verdict of each of its rows,
// and its geometric mean, which has a verdict only when every case has one.
GeometricRow compare_side(std::size_t s, const std::vector<Match>& matches, const std::vector<NamedReport>& files,
                          Comparison& c) {
    GeometricRow geo;
    geo.side = s;
    const std::vector<Match> m = with_ratio(matches, s, c);
    geo.cases = m.size();
    if (m.empty()) {
        geo.verdict = RatioVerdict::nothing_to_compare;
        return geo;
    }
    Side& side = c.sides[s];
    const double confidence = std::min(confidence_of(*files[0].report), confidence_of(*files[side.file].report));
    const bool paired = side.interleaved || is_exact_count(c.options.metric);
    if (!side.interleaved && paired) {
        side.bound = DriftBound::exact;
    }
    const SideEstimates e = paired ? estimate_paired(m, side, c, confidence) : estimate_apart(m, files, side, c, confidence);
    c.over_blocks = c.over_blocks || e.over_blocks;
    c.at_looks = c.at_looks || confidence < default_confidence;
    bool all_enough = true;
    for (std::size_t i = 0; i < m.size(); ++i) {
        CaseRow& row = c.rows[m[i].row];
        const bool enough = e.counts[i] >= e.needed;
        all_enough = all_enough && enough;
        row.pairs = e.counts[i];
        row.order_drawn = e.order_drawn[i];
        row.ratio = widened(e.estimates.ratios[i], e.rule);
        row.verdict = verdict_of(e.estimates.ratios[i], enough, e, side);
        row.instructions_against = instructions_against(m[i], row, c.options.metric, side.interleaved);
    }
    geo.ratio = widened(e.estimates.geometric_mean, e.rule);
    geo.verdict = verdict_of(e.estimates.geometric_mean, all_enough, e, side);
    return geo;
}

}  // namespace

Comparison compare_reports(const std::vector<NamedReport>& files, const CompareOptions& options) {
    if (files.empty() || files[0].report->configurations.empty()) {
        throw std::invalid_argument("nothing to compare");
    }
    if (options.refuse_unverified) {
        refuse_unverified(files);
    }
    Comparison c;
    c.options = options;
    c.sides = sides_of(files);
    // Rows first; the estimates of a side come after, all its cases at once
    // (for the geometric mean).
    const Matches matches = match_cases(files, c);
    if (is_count(options.metric)) {
        require_counts(compared_results(files, c, matches), options.metric);
    }
    for (std::size_t s = 1; s < c.sides.size(); ++s) {
        c.geometric.push_back(compare_side(s, matches[s], files, c));
    }
    return c;
}

}  // namespace suite
