#include "output/report_sections.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "model/json_text.hpp"
#include "model/text_escape.hpp"
#include "model/verification_status.hpp"
#include "output/measures.hpp"
#include "output/report_charts.hpp"
#include "output/text_table.hpp"

namespace suite {

namespace {

using nlohmann::json;

std::string text_of(const json& j) {
    if (j.is_string()) {
        return j.get<std::string>();
    }
    if (j.is_array()) {
        std::vector<std::string> parts;
        for (const auto& x : j) {
            parts.push_back(text_of(x));
        }
        return joined(parts, ", ");
    }
    return j.is_null() ? "none" : json_text(j);
}

// A flag the runner may also write as null (commit_dirty without git):
// only true counts.
bool flag_set(const json& j, const char* field) { return j.is_object() && j.value(field, json()) == true; }

// A figure in the unit its measure has.
std::string format_figure(double v, const std::string& unit) {
    if (unit == "s") {
        return format_seconds(v);
    }
    if (unit == "bytes") {
        return format_kib(std::lround(v / 1024.0));
    }
    return format_count(v);
}

std::string interval_text(const std::optional<RatioShown>& r) {
    if (!r) {
        return "";
    }
    return r->enough() ? "[" + fixed(r->ratio.low, 3) + ", " + fixed(r->ratio.high, 3) + "]" : verdict_name(r->verdict);
}

// A configuration's bar: the baseline at 1, a ratio with its whisker when
// there were runs enough for one, or nothing.
BarRow ratio_bar(const Group& g, std::size_t c, const Ratios& r, const std::optional<RatioShown>& ratio,
                 bool has_figures) {
    BarRow bar{g.configurations[c], colour(c), {}, {}, {}, "–"};
    if (c == r.baseline && has_figures) {
        bar.value = 1.0;
        bar.text = "baseline";
    } else if (ratio) {
        bar.value = ratio->ratio.ratio;
        bar.text = fixed(ratio->ratio.ratio, 3);
        if (ratio->enough()) {
            bar.low = ratio->ratio.low;
            bar.high = ratio->ratio.high;
        }
    }
    return bar;
}

// The metric's figure as the strip chart's axis shows it.
std::string metric_figure(double v, Metric metric) {
    return metric == Metric::rss ? format_kib(std::lround(v)) : format_seconds(v);
}

std::string row(const std::vector<std::string>& cells, const char* tag = "td") {
    std::string html = "<tr>";
    for (const auto& c : cells) {
        html += std::string("<") + tag + ">" + c + "</" + tag + ">";
    }
    return html + "</tr>";
}

std::string table(const std::vector<std::string>& headers, const std::string& body, const std::string& cls = "") {
    return "<div class=\"scroll\"><table" + (cls.empty() ? "" : " class=\"" + cls + "\"") + "><thead>" +
           row(headers, "th") + "</thead><tbody>" + body + "</tbody></table></div>";
}

std::string swatch(std::size_t c) { return "<span class=\"swatch\" style=\"background:" + colour(c) + "\"></span>"; }

// The metadata fields shown in their own places; every other one is a
// condition of the run and listed as it is.
bool shown_elsewhere(const std::string& field) {
    static const std::set<std::string> fields{"date_utc", "host", "cpu_model", "logical_cpus", "kernel",
                                              "size",     "runs", "warmups",   "build",        "env",
                                              "commit",   "commit_dirty"};
    return fields.count(field) != 0;
}

json build_of(const Entry& e) { return e.config != nullptr ? e.config->build : json::object(); }

// The cases a configuration is missing or did not verify.
void add_case_warnings(const Group& g, std::vector<std::string>& w) {
    for (const auto& key : g.cases) {
        for (std::size_t c = 0; c < g.configurations.size(); ++c) {
            const Entry* e = g.find(key, c);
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
        const json& m = run->report.metadata;
        sizes.insert(text_of(m.value("size", json("?"))));
        const int runs = m.contains("runs") && m["runs"].is_number_integer() ? m["runs"].get<int>() : 0;
        if (runs > 0 && runs < static_cast<int>(min_runs_for_verdict)) {
            w.push_back(run->origin + ": " + counted(runs, "counted run") + " per case, too few for an interval.");
        }
    }
    for (std::size_t c = 0; c < g.configurations.size(); ++c) {
        const json build = build_of(*g.first_of[c]);
        if (flag_set(build, "sanitized")) {
            w.push_back(g.configurations[c] + ": a sanitizer build; its times say little about a normal build.");
        }
        if (flag_set(build, "commit_dirty")) {
            w.push_back(g.configurations[c] + ": built from a source tree with uncommitted changes.");
        }
    }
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
        const json& m = run->report.metadata;
        const std::string line = text_of(m.value("host", json("unknown host"))) + ": " +
                                 text_of(m.value("cpu_model", json("unknown CPU"))) + ", " +
                                 text_of(m.value("logical_cpus", json("?"))) + " logical CPUs, " +
                                 text_of(m.value("kernel", json("unknown kernel")));
        if (seen.insert(line).second) {
            machines += "<li>" + esc(line) + "</li>";
        }
    }
    return "<h3>Machine</h3><ul class=\"facts\">" + machines + "</ul>";
}

std::string configurations_html(const Group& g) {
    std::string builds;
    for (std::size_t c = 0; c < g.configurations.size(); ++c) {
        const Entry& e = *g.first_of[c];
        const json& m = e.run->report.metadata;
        const json build = build_of(e);
        const std::string commit = build.contains("commit") && build["commit"].is_string()
                                       ? truncated(build["commit"].get<std::string>(), 12) +
                                             (flag_set(build, "commit_dirty") ? " (modified)" : "")
                                       : "unknown";
        builds += row({swatch(c) + esc(g.configurations[c]) + (c == 0 ? " <em>(baseline)</em>" : ""),
                       esc(text_of(build.value("compiler", json("?")))), esc(text_of(build.value("flags", json("")))),
                       esc(commit), esc(e.config != nullptr ? joined(e.config->env, " ") : ""),
                       esc(text_of(m.value("size", json("?")))),
                       esc(text_of(m.value("runs", json("?"))) + " + " + text_of(m.value("warmups", json("?")))),
                       esc(text_of(m.value("date_utc", json("?")))), esc(e.run->origin)});
    }
    return "<h3>Configurations</h3>" + table({"configuration", "compiler", "flags", "commit", "environment", "size",
                                              "runs + warm-ups", "date (UTC)", "file"},
                                             builds);
}

// Every other metadata field of each run; nothing when there are none.
std::string conditions_html(const Group& g) {
    std::string conditions;
    for (const auto* run : g.runs) {
        for (const auto& item : run->report.metadata.items()) {
            if (!shown_elsewhere(item.key())) {
                conditions += row({esc(run->origin), esc(item.key()), esc(text_of(item.value()))});
            }
        }
    }
    return conditions.empty() ? "" : "<h3>Conditions</h3>" + table({"file", "condition", "value"}, conditions);
}

}  // namespace

std::string header_section(const Group& g) { return machines_html(g) + configurations_html(g) + conditions_html(g); }

std::string warnings_section(const Group& g, bool across_machines) {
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

std::string summary_section(const Group& g, const Ratios& r) {
    std::vector<BarRow> bars;
    std::string body;
    for (std::size_t c = 0; c < g.configurations.size(); ++c) {
        const auto& gm = r.geometric_mean[c];
        const bool baseline = c == r.baseline;
        bars.push_back(ratio_bar(g, c, r, gm, true));
        body += row({swatch(c) + esc(g.configurations[c]), baseline || !gm ? "" : std::to_string(gm->n),
                     baseline ? "1" : gm ? fixed(gm->ratio.ratio, 3) : "–", baseline ? "" : interval_text(gm),
                     esc(baseline ? "baseline" : verdict_name(gm ? gm->verdict : RatioVerdict::nothing_to_compare))});
    }
    return "<h3>Geometric mean of the ratios to the baseline</h3>" +
           ratio_chart(bars, "geometric mean of each configuration's ratio to the baseline") +
           table({"configuration", "cases", "geometric mean", "95% interval", "verdict"}, body) +
           (r.no_ratio.empty() ? ""
                               : "<p>Left out of the geometric mean, with no ratio (a figure of zero to divide by "
                                 "or into): " + esc(joined(r.no_ratio, ", ")) + ".</p>");
}

namespace {

// The case's arguments, from the first configuration that ran it.
std::string args_of(const Group& g, const std::string& key) {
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
    std::vector<std::vector<Measure>> of;  // [configuration]; empty without figures
    std::vector<std::string> extra;
};

CaseMeasures case_measures(const Group& g, const std::string& key) {
    CaseMeasures m;
    m.of.resize(g.configurations.size());
    for (std::size_t c = 0; c < g.configurations.size(); ++c) {
        const Entry* e = g.find(key, c);
        if (usable(e)) {
            m.of[c] = measures_of(*e->result);
            for (std::size_t i = 3; i < m.of[c].size(); ++i) {
                if (std::find(m.extra.begin(), m.extra.end(), m.of[c][i].name) == m.extra.end()) {
                    m.extra.push_back(m.of[c][i].name);
                }
            }
        }
    }
    return m;
}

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
        cells.push_back(e == nullptr || case_state(*e->result) == CaseState::not_run ? "not run" : "FAILED");
        cells.resize(11 + m.extra.size(), "–");
        return cells;
    }
    cells.insert(cells.end(), {esc(format_seconds(ms[0].median)), esc("±" + format_seconds(ms[0].mad)),
                               esc(format_seconds(ms[0].min) + " – " + format_seconds(ms[0].max)),
                               esc(format_seconds(ms[1].median)), esc(format_figure(ms[2].max, "bytes")),
                               std::to_string(ms[0].values.size()),
                               baseline ? "1" : ratio ? fixed(ratio->ratio.ratio, 3) : "–",
                               baseline ? "" : interval_text(ratio), baseline || !ratio ? "" : std::to_string(ratio->n),
                               esc(baseline ? "baseline" : ratio ? verdict_name(ratio->verdict) : "")});
    for (const auto& name : m.extra) {
        auto x = std::find_if(ms.begin(), ms.end(), [&](const Measure& y) { return y.name == name; });
        cells.push_back(x == ms.end() ? "–" : esc(format_figure(x->median, x->unit)));
    }
    return cells;
}

std::vector<std::string> case_headers(const CaseMeasures& m, Metric metric) {
    std::vector<std::string> headers{"configuration", "median wall", "MAD",           "min – max", "median CPU", "peak RSS",
                                     "runs",          esc(metric_name(metric)) + " ratio", "95% interval", "n", "verdict"};
    for (const auto& name : m.extra) {
        headers.push_back(esc(name) + " (median)");
    }
    return headers;
}

// The case's three charts: ratios, every run in run order, peak memory.
struct CaseCharts {
    std::vector<BarRow> ratios, memory;
    std::vector<RunSeries> runs;

    std::string html(const std::string& key, Metric metric) const {
        const std::string metric_text = metric_description(metric);
        return "<div class=\"charts\"><figure><figcaption>ratio of " + esc(metric_text) +
               " to the baseline (log scale, 95% interval)</figcaption>" +
               ratio_chart(ratios, key + ": ratio to the baseline") + "</figure><figure><figcaption>" +
               esc(metric_text) + " of every run, in run order</figcaption>" +
               strip_chart(runs, key + ": " + metric_text + " of every run, in run order",
                           [metric](double v) { return metric_figure(v, metric); }) +
               "</figure><figure><figcaption>peak resident memory</figcaption>" +
               memory_chart(memory, key + ": peak resident memory") + "</figure></div>";
    }
};

}  // namespace

std::string case_section(const Group& g, std::size_t k, const Ratios& r, Metric metric) {
    const std::string& key = g.cases[k];
    const std::string args = args_of(g, key);
    std::string html = "<section class=\"case\" id=\"" + esc(key) + "\"><h3>" + esc(key) + "</h3><p class=\"args\">" +
                       (args.empty() ? "no arguments" : "arguments: <code>" + esc(args) + "</code>") + "</p>";
    const CaseMeasures m = case_measures(g, key);
    CaseCharts charts;
    std::string body;
    for (std::size_t c = 0; c < g.configurations.size(); ++c) {
        const auto& ms = m.of[c];
        charts.ratios.push_back(ratio_bar(g, c, r, r.per_case[k][c], !ms.empty()));
        BarRow memory{g.configurations[c], colour(c), {}, {}, {}, "–"};
        if (!ms.empty()) {
            memory.value = ms[2].max;
            memory.text = format_figure(ms[2].max, "bytes");
        }
        charts.memory.push_back(memory);
        const Entry* e = g.find(key, c);
        if (e != nullptr) {
            charts.runs.push_back(run_series(*e->result, c, metric));
        }
        body += row(case_cells(g, c, e, m, r.per_case[k][c], c == r.baseline));
    }
    html += charts.html(key, metric);
    html += table(case_headers(m, metric), body, "numbers");
    return html + "</section>";
}

}  // namespace suite
