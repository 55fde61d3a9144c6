/*
 * Writes the report's sections for one group of runs as HTML fragments: header, warnings, summary
 * and one section per case. The ratios arrive already computed in Ratios and are only formatted
 * here. A configuration is known throughout by its index, which picks its name, its colour and its
 * place in the ratio and measure lists, so those lists must stay in step. Table cells are finished
 * HTML that table() inserts unchanged, so each builder escapes its text while making the cell.
 * case_section gathers a case's measures first, then fills its charts and table rows in one loop.
 */
#include "output/report_sections.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>

#include "model/json_text.hpp"
#include "model/summary_fields.hpp"
#include "model/text_escape.hpp"
#include "model/verification_status.hpp"
#include "output/measures.hpp"
#include "output/report_charts.hpp"
#include "output/report_explanations.hpp"
#include "output/report_conditions.hpp"
#include "output/text_table.hpp"

namespace suite {

namespace {

using nlohmann::json;

// A flag the runner may also write as null (commit_dirty without git):
// only true counts.
bool flag_set(const json& j, const char* field) { return j.is_object() && j.value(field, json()) == true; }

// A figure in the unit its measure has.
std::string format_figure(double v, const std::string& unit) {
    if (unit == "s") {
        return format_seconds(v);
    }
    // The measure is in bytes and format_kib is given KiB, rounded to the nearest: 1536 bytes
    // become 2.
    if (unit == "bytes") {
        return format_kib(std::lround(v / 1024.0));
    }
    return format_count(v);
}

std::string interval_text(const std::optional<RatioShown>& r) {
    if (!r) {
        return "";
    }
    // The qualifier is needed: inside this namespace the name finds the function being defined,
    // which hides the two-number one. Where no interval can be shown, the verdict's name stands in
    // its place and says why.
    return r->enough() ? suite::interval_text(r->ratio.low, r->ratio.high) : verdict_name(r->verdict);
}

// A configuration's bar: the baseline at 1, a ratio with its whisker when
// there were runs enough for one, or nothing.
BarRow ratio_bar(const Group& g, std::size_t c, const Ratios& r, const std::optional<RatioShown>& ratio,
                 bool has_figures) {
    // The dash and the empty values stay when neither branch below applies, so the configuration
    // keeps its line in the chart without a bar.
    BarRow bar{g.configurations[c], colour(c), {}, {}, {}, "–"};
    if (c == r.baseline && has_figures) {
        bar.value = 1.0;
        bar.text = "baseline";
    } else if (ratio) {
        bar.value = ratio->ratio.ratio;
        bar.text = fixed(ratio->ratio.ratio, 3);
        // A ratio from too few runs still gets its bar and figure, but no whisker that would
        // suggest a known interval.
        if (ratio->enough()) {
            bar.low = ratio->ratio.low;
            bar.high = ratio->ratio.high;
        }
    }
    return bar;
}

// The metric's figure as the strip chart's axis shows it.
std::string metric_figure(double v, Metric metric) {
    // Unlike format_figure, this does not divide by 1024: a memory metric has to arrive in KiB
    // already.
    return metric == Metric::rss ? format_kib(std::lround(v)) : format_seconds(v);
}

using Cells = std::vector<std::string>;

// Each cell carries its column's heading, which a narrow screen shows beside
// the value once the table is stacked into one block per row.
std::string table(const std::vector<std::string>& headers, const std::vector<Cells>& rows,
                  const std::string& cls = "") {
    std::string html =
        "<div class=\"scroll\"><table" + (cls.empty() ? "" : " class=\"" + cls + "\"") + "><thead><tr>";
    for (const auto& h : headers) {
        html += "<th>" + esc(h) + "</th>";
    }
    html += "</tr></thead><tbody>";
    for (const auto& cells : rows) {
        html += "<tr>";
        for (std::size_t i = 0; i < cells.size(); ++i) {
            // The heading is escaped here but the cell is not, since it may hold a swatch, a link
            // or a span. A cell beyond the last heading gets an empty label instead of reading
            // past the list.
            html += "<td data-label=\"" + esc(i < headers.size() ? headers[i] : "") + "\">" + cells[i] + "</td>";
        }
        html += "</tr>";
    }
    return html + "</tbody></table></div>";
}

// Text that may hold no space to wrap at (paths, flags, variables): it
// breaks anywhere rather than widen its column past the screen.
std::string long_text(const std::string& text) { return "<span class=\"long\">" + esc(text) + "</span>"; }

std::string swatch(std::size_t c) { return "<span class=\"swatch\" style=\"background:" + colour(c) + "\"></span>"; }

// A verdict as its word in a span whose class gives its colour: the word
// says it, the colour only repeats it.
std::string verdict_html(RatioVerdict v) {
    // Every verdict that is not a finding, such as too few runs, shares the class "none"; the word
    // itself still tells them apart.
    const char* kind = v == RatioVerdict::faster                  ? "faster"
                       : v == RatioVerdict::slower                ? "slower"
                       : v == RatioVerdict::no_significant_change ? "same"
                                                                  : "none";
    return "<span class=\"verdict v-" + std::string(kind) + "\">" + esc(verdict_name(v)) + "</span>";
}

// An entry without a configuration gives an empty object rather than null, so callers can look up
// fields with value(), which throws on null.
json build_of(const Entry& e) { return e.config != nullptr ? e.config->build : json::object(); }

// The cases a configuration is missing or did not verify.
void add_case_warnings(const Group& g, std::vector<std::string>& w) {
    for (const auto& key : g.cases) {
        for (std::size_t c = 0; c < g.configurations.size(); ++c) {
            const Entry* e = g.find(key, c);
            // The null test comes first because the next branch reads the result. A case that was
            // run but not verified gives its recorded failure, or a general phrase when that is
            // empty.
            if (e == nullptr) {
                w.push_back(key + ": not run in " + g.configurations[c] + ".");
            } else if (!e->result->verified) {
                w.push_back(key + " in " + g.configurations[c] + ": not verified: " +
                            (e->result->failure.empty() ? "no verified runs" : e->result->failure));
            }
        }
    }
}

std::vector<std::string> warnings_of(const Group& g, bool across) {
    std::vector<std::string> w;
    if (across) {
        w.push_back("Runs from different machines are compared with one another: differences include the machines'.");
    }
    std::set<std::string> sizes;
    for (const auto* run : g.runs) {
        const RunSettings& m = run->report.metadata;
        sizes.insert(setting_text(m.size, "?"));
        // A run that does not state its count becomes 0 and gets no warning, as nothing is known
        // to be too few.
        const long runs = m.runs.value_or(0);
        if (runs > 0 && runs < static_cast<int>(min_runs_for_verdict)) {
            w.push_back(run->origin + ": " + counted(runs, "counted run") + " per case, too few for an interval.");
        }
    }
    for (std::size_t c = 0; c < g.configurations.size(); ++c) {
        // The build is taken from the configuration's first entry, so each configuration warns at
        // most once per flag however many cases it has.
        const json build = build_of(*g.first_of[c]);
        if (flag_set(build, "sanitized")) {
            w.push_back(g.configurations[c] + ": a sanitizer build; its times say little about a normal build.");
        }
        if (flag_set(build, "commit_dirty")) {
            w.push_back(g.configurations[c] + ": built from a source tree with uncommitted changes.");
        }
    }
    // The set holds each size once, and a run without a size counts as "?". One run at "small" and
    // one with no size therefore give this warning.
    if (sizes.size() > 1) {
        std::vector<std::string> list(sizes.begin(), sizes.end());
        w.push_back("The runs were made at different sizes: " + joined(list, ", ") + ".");
    }
    add_case_warnings(g, w);
    return w;
}

}  // namespace

namespace {

// Each machine the runs ran on, once.
std::string machines_html(const Group& g) {
    std::string machines;
    std::set<std::string> seen;
    for (const auto* run : g.runs) {
        const RunSettings& m = run->report.metadata;
        const std::string line = setting_text(m.host, "unknown host") + ": " + setting_text(m.cpu_model, "unknown CPU") +
                                 ", " + setting_text(m.logical_cpus, "?") + " logical CPUs, " +
                                 setting_text(m.kernel, "unknown kernel");
        // The whole line is the key: two runs on one host share an item, but a different kernel on
        // that host gives a second one.
        if (seen.insert(line).second) {
            machines += "<li>" + esc(line) + "</li>";
        }
    }
    return "<h3>Machine</h3><ul class=\"facts\">" + machines + "</ul>";
}

std::string configurations_html(const Group& g) {
    std::vector<Cells> builds;
    for (std::size_t c = 0; c < g.configurations.size(); ++c) {
        // Date, size, run counts and file in this row come from the run of the configuration's
        // first entry.
        const Entry& e = *g.first_of[c];
        const RunSettings& m = e.run->report.metadata;
        const json build = build_of(e);
        // The type is checked before get, which throws on null; a build without a commit in text
        // form reads "unknown". A long hash is cut to 12 characters.
        const std::string commit = build.contains("commit") && build["commit"].is_string()
                                       ? truncated(build["commit"].get<std::string>(), 12) +
                                             (flag_set(build, "commit_dirty") ? " (modified)" : "")
                                       : "unknown";
        const std::string env = e.config != nullptr ? joined(e.config->env, " ") : "";
        // An empty control name means that the run had none. Without that test, a configuration
        // with an empty name would match it.
        const bool control = e.config != nullptr && !e.run->report.control.empty() &&
                             e.config->name == e.run->report.control;
        builds.push_back({swatch(c) + esc(g.configurations[c]) + (c == 0 ? " <em>(baseline)</em>" : "") +
                              (control ? " <em>(control)</em>" : ""),
                          long_text(value_text(build.value("compiler", json("?")))),
                          long_text(value_text(build.value("flags", json("")))), esc(commit),
                          env.empty() ? "none" : long_text(env), esc(setting_text(m.size, "?")),
                          esc(setting_text(m.runs, "?") + " + " + setting_text(m.warmups, "?")),
                          esc(setting_text(m.date_utc, "?")), long_text(e.run->origin)});
    }
    return "<h3>Configurations</h3>" + table({"configuration", "compiler", "flags", "commit", "environment", "size",
                                              "runs + warm-ups", "date (UTC)", "file"},
                                             builds);
}

// Every other condition of each run, one named row each; the file only
// when there are several. Nothing when there are none.
std::string conditions_html(const Group& g) {
    const bool several = g.runs.size() > 1;
    std::vector<Cells> rows;
    for (const auto* run : g.runs) {
        for (const auto& c : named_conditions(run->report.metadata)) {
            rows.push_back({esc(c.name), long_text(c.value)});
            if (several) {
                // The file goes in front, to line up with the three-column headings chosen below
                // by the same flag.
                rows.back().insert(rows.back().begin(), long_text(run->origin));
            }
        }
    }
    if (rows.empty()) {
        return "";
    }
    return "<h3>Conditions</h3>" + (several ? table({"file", "condition", "value"}, rows, "conditions")
                                            : table({"condition", "value"}, rows, "conditions"));
}

}  // namespace

// Read from the runs and their metadata alone, so this section needs no Ratios.
std::string header_section(const Group& g) { return machines_html(g) + configurations_html(g) + conditions_html(g); }

std::string warnings_section(const Group& g, bool across_machines) {
    // The list holds plain text and is escaped once, on output, because failure messages and file
    // names can contain markup characters.
    const auto warnings = warnings_of(g, across_machines);
    if (warnings.empty()) {
        return "<h3>Warnings</h3><p class=\"note\">None: every case verified in every configuration.</p>";
    }
    std::string html = "<h3>Warnings</h3><ul class=\"warnings\">";
    for (const auto& w : warnings) {
        html += "<li>" + esc(w) + "</li>";
    }
    return html + "</ul>";
}

namespace {

// The geometric mean of each configuration, with its verdict.
std::string geometric_table(const Group& g, const Ratios& r) {
    std::vector<Cells> body;
    for (std::size_t c = 0; c < g.configurations.size(); ++c) {
        // Empty when the configuration has no case to average. The row is still written, with a
        // dash and the verdict for nothing to compare.
        const auto& gm = r.geometric_mean[c];
        const bool baseline = c == r.baseline;
        body.push_back({swatch(c) + esc(g.configurations[c]), baseline || !gm ? "" : std::to_string(gm->n),
                        baseline ? "1" : gm ? fixed(gm->ratio.ratio, 3) : "–", baseline ? "" : interval_text(gm),
                        baseline ? "baseline" : verdict_html(gm ? gm->verdict : RatioVerdict::nothing_to_compare)});
    }
    return table({"configuration", "cases", "geometric mean", "95% interval", "verdict"}, body);
}

// A case and configuration whose ratio has a verdict of change.
struct Change {
    // Indices into the group's cases and configurations. The pointer refers into the Ratios the
    // list was made from, which must outlive it.
    std::size_t k, c;
    const RatioShown* ratio;
};

// The changes of every case, the largest (furthest from 1, either way) first.
std::vector<Change> changes_of(const Group& g, const Ratios& r) {
    std::vector<Change> changes;
    for (std::size_t k = 0; k < g.cases.size(); ++k) {
        for (std::size_t c = 0; c < g.configurations.size(); ++c) {
            const auto& x = r.per_case[k][c];
            // The baseline is passed over, as are cases without a ratio and those whose verdict is
            // not a change, however far their ratio lies from 1.
            if (c != r.baseline && x && (x->verdict == RatioVerdict::faster || x->verdict == RatioVerdict::slower)) {
                changes.push_back({k, c, &*x});
            }
        }
    }
    std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) {
        // The logarithm makes both directions count alike: 0.5 and 2 are equally far from 1, and
        // 0.8 (0.223) comes before 1.2 (0.182). Equal distances keep the report's case order,
        // because the sort is stable.
        return std::fabs(std::log(a.ratio->ratio.ratio)) > std::fabs(std::log(b.ratio->ratio.ratio));
    });
    return changes;
}

// The cases with a verdict of change, each linking to its section.
std::string changes_table(const Group& g, const Ratios& r) {
    const std::vector<Change> changes = changes_of(g, r);
    if (changes.empty()) {
        return "<p class=\"note\">No case changed: no configuration's ratio to the baseline has a verdict of "
               "faster or slower.</p>";
    }
    std::vector<Cells> body;
    for (const auto& x : changes) {
        const std::string& key = g.cases[x.k];
        // The link target is the case's key, which case_section uses as its section's id; the two
        // must be built the same way or the links lead nowhere.
        body.push_back({"<a href=\"#" + esc(key) + "\">" + esc(key) + "</a>", swatch(x.c) + esc(g.configurations[x.c]),
                        fixed(x.ratio->ratio.ratio, 3), interval_text(std::optional<RatioShown>(*x.ratio)),
                        std::to_string(x.ratio->n), verdict_html(x.ratio->verdict)});
    }
    return "<h3>Cases that changed, largest first</h3>" +
           table({"case", "configuration", "ratio", "95% interval", "n", "verdict"}, body, "numbers changes");
}

}  // namespace

std::string summary_section(const Group& g, const Ratios& r) {
    std::vector<BarRow> bars;
    for (std::size_t c = 0; c < g.configurations.size(); ++c) {
        // Passing true draws the baseline at 1 without checking for figures. The other
        // configurations get a bar only if they have a geometric mean.
        bars.push_back(ratio_bar(g, c, r, r.geometric_mean[c], true));
    }
    return "<h3>What changed: the geometric mean of the ratios to the baseline</h3>" + geometric_table(g, r) +
           changes_table(g, r) +
           ratio_chart(bars, "geometric mean of each configuration's ratio to the baseline") +
           (r.no_ratio.empty() ? ""
                               : "<p>Left out of the geometric mean, with no ratio (a figure of zero to divide by "
                                 "or into): " + esc(joined(r.no_ratio, ", ")) + ".</p>");
}

namespace {

// The case's arguments, from the first configuration that ran it.
std::string args_of(const Group& g, const std::string& key) {
    // A failed entry serves too, since only its arguments are read. If no configuration has the
    // case, the result is an empty text, shown as "no arguments".
    for (std::size_t c = 0; c < g.configurations.size(); ++c) {
        if (const Entry* e = g.find(key, c)) {
            return joined(e->result->args);
        }
    }
    return "";
}

// The measures of each configuration with figures, and the names of those
// beyond time and memory that any of them has, in order.
struct CaseMeasures {
    // Other functions read "empty" as "no usable figures", so a configuration that failed or is
    // missing must keep its empty list here.
    std::vector<std::vector<Measure>> of;  // [configuration]; empty without figures
    std::vector<std::string> extra;
};

CaseMeasures case_measures(const Group& g, const std::string& key) {
    CaseMeasures m;
    // Sized for all configurations before the loop, so that the index also holds for those skipped
    // as unusable.
    m.of.resize(g.configurations.size());
    for (std::size_t c = 0; c < g.configurations.size(); ++c) {
        const Entry* e = g.find(key, c);
        if (usable(e)) {
            m.of[c] = measures_of(*e->result);
            // The exported measures come first in each list, so whatever follows them is an extra.
            // Each name is added the first time it is met, which keeps the columns in order
            // without repeats.
            for (std::size_t i = std::size(exported_measures); i < m.of[c].size(); ++i) {
                if (std::find(m.extra.begin(), m.extra.end(), m.of[c][i].name) == m.extra.end()) {
                    m.extra.push_back(m.of[c][i].name);
                }
            }
        }
    }
    return m;
}

// Warm-ups and counted runs stay in separate lists, each in the order the result holds them, so
// the chart can draw them differently.
RunSeries run_series(const CaseResult& result, std::size_t c, Metric metric) {
    RunSeries series{colour(c), {}, {}};
    for (const auto& s : result.warmups) {
        series.warmups.push_back(metric_value(s, metric));
    }
    for (const auto& s : result.samples) {
        series.counted.push_back(metric_value(s, metric));
    }
    return series;
}

// A configuration's row of the case's table. Without figures it says why:
// the case was not run (or is missing), or it failed.
std::vector<std::string> case_cells(const Group& g, std::size_t c, const Entry* e, const CaseMeasures& m,
                                    const std::optional<RatioShown>& ratio, bool baseline) {
    std::vector<std::string> cells{swatch(c) + esc(g.configurations[c])};
    const auto& ms = m.of[c];
    if (ms.empty()) {
        // The null test guards the call to case_state. Any state other than "not run" is shown as
        // a failure when there are no figures.
        cells.push_back(e == nullptr || case_state(*e->result) == CaseState::not_run ? "not run" : "FAILED");
        // Padded to the full row: the name, six figures and four cells about the ratio make 11,
        // the same number as in case_headers. A new column has to be added in all three places.
        cells.resize(11, "–");
        return cells;
    }
    // Measures are taken by position: 0 is wall time, 1 CPU time and 2 peak memory. A change to
    // that order would put figures under the wrong headings without an error.
    cells.insert(cells.end(), {esc(format_seconds(ms[0].median)), esc("±" + format_seconds(ms[0].mad)),
                               esc(format_seconds(ms[0].min) + " – " + format_seconds(ms[0].max)),
                               esc(format_seconds(ms[1].median)), esc(format_figure(ms[2].max, "bytes")),
                               std::to_string(ms[0].values.size()),
                               baseline ? "1" : ratio ? fixed(ratio->ratio.ratio, 3) : "–",
                               baseline ? "" : interval_text(ratio), baseline || !ratio ? "" : std::to_string(ratio->n),
                               baseline ? "baseline" : ratio ? verdict_html(ratio->verdict) : ""});
    return cells;
}

// The medians of the counts the probes and the resource usage added, in a
// table of their own: beside the figures above, they would push the verdict
// off a laptop's screen.
std::string extra_table(const Group& g, const CaseMeasures& m) {
    if (m.extra.empty()) {
        return "";
    }
    std::vector<std::string> headers{"configuration"};
    for (const auto& name : m.extra) {
        headers.push_back(name + " (median)");
    }
    std::vector<Cells> rows;
    for (std::size_t c = 0; c < g.configurations.size(); ++c) {
        const auto& ms = m.of[c];
        rows.push_back({swatch(c) + esc(g.configurations[c])});
        for (const auto& name : m.extra) {
            // Looked up by name, because configurations may have different extras and so hold the
            // same one at different positions. One that lacks it gets a dash.
            auto x = std::find_if(ms.begin(), ms.end(), [&](const Measure& y) { return y.name == name; });
            rows.back().push_back(x == ms.end() ? "–" : esc(format_figure(x->median, x->unit)));
        }
    }
    return table(headers, rows, "numbers");
}

// The order must match the cells case_cells writes. Only the ratio's heading depends on the
// metric; the other columns are the same for each.
std::vector<std::string> case_headers(Metric metric) {
    return {"configuration", "median wall", "MAD",        "min – max", "median CPU", "peak RSS",
            "runs",          metric_name(metric) + " ratio", "95% interval", "n", "verdict"};
}

// The case's three charts: ratios, every run in run order, peak memory.
struct CaseCharts {
    std::vector<BarRow> ratios, memory;
    std::vector<RunSeries> runs;
    std::string explanations;  // kept by suite run --explain, when there are any

    // The captions and titles are escaped or handed to the chart functions as plain text, while
    // `explanations` is already HTML and goes in as it is. When that is empty, the block simply
    // ends after the memory chart.
    std::string html(const std::string& key, Metric metric) const {
        const std::string metric_text = metric_description(metric);
        return "<div class=\"charts\"><figure><figcaption>ratio of " + esc(metric_text) +
               " to the baseline (log scale, 95% interval)</figcaption>" +
               ratio_chart(ratios, key + ": ratio to the baseline") + "</figure><figure><figcaption>" +
               esc(metric_text) + " of every run, in run order</figcaption>" +
               strip_chart(runs, key + ": " + metric_text + " of every run, in run order",
                           [metric](double v) { return metric_figure(v, metric); }) +
               "</figure><figure><figcaption>peak resident memory</figcaption>" +
               memory_chart(memory, key + ": peak resident memory") + "</figure>" + explanations + "</div>";
    }
};

}  // namespace

std::string case_section(const Group& g, std::size_t k, const Ratios& r, Metric metric) {
    const std::string& key = g.cases[k];
    const std::string args = args_of(g, key);
    // The key serves as the anchor for the links from the table of changed cases.
    std::string html = "<section class=\"case\" id=\"" + esc(key) + "\"><h3>" + esc(key) + "</h3><p class=\"args\">" +
                       (args.empty() ? "no arguments" : "arguments: <code>" + esc(args) + "</code>") + "</p>";
    const CaseMeasures m = case_measures(g, key);
    CaseCharts charts;
    std::vector<Cells> body;
    for (std::size_t c = 0; c < g.configurations.size(); ++c) {
        const auto& ms = m.of[c];
        // A baseline without figures for this case gets no bar at 1, which would otherwise look
        // like a measured result.
        charts.ratios.push_back(ratio_bar(g, c, r, r.per_case[k][c], !ms.empty()));
        BarRow memory{g.configurations[c], colour(c), {}, {}, {}, "–"};
        if (!ms.empty()) {
            // The highest peak over the runs, not the median, so that the chart agrees with the
            // table's peak RSS column.
            memory.value = ms[2].max;
            memory.text = format_figure(ms[2].max, "bytes");
        }
        charts.memory.push_back(memory);
        const Entry* e = g.find(key, c);
        // An entry that failed still has its recorded runs drawn; only a missing one is skipped.
        // The series can thus be fewer than the configurations, and each carries its own colour
        // instead of relying on its position.
        if (e != nullptr) {
            charts.runs.push_back(run_series(*e->result, c, metric));
        }
        body.push_back(case_cells(g, c, e, m, r.per_case[k][c], c == r.baseline));
    }
    // Has to be set before charts.html is called, which places these figures after the other
    // three.
    charts.explanations = explanation_figures(g, key, r.baseline);
    html += charts.html(key, metric);
    html += table(case_headers(metric), body, "numbers") + extra_table(g, m);
    return html + "</section>";
}

}  // namespace suite
