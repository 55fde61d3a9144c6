/*
 * Writes benchmark results in four shapes, three of JSON and one of CSV. export_results finds the
 * format's row in export_formats, turns the loaded runs into entries and hands both to the row's
 * writer with a sink. The JSON writers take their entries from named, which filters and names
 * them, and pass the finished document on in one call. csv takes the entries unfiltered and walks
 * their runs twice, first for the columns and then for the rows, which it passes on in parts.
 */
#include "output/exporters.hpp"

#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>

#include "model/json_text.hpp"
#include "model/text_escape.hpp"
#include "output/measures.hpp"
#include "model/sample_json.hpp"
#include "output/text_table.hpp"
#include "model/verification_status.hpp"

namespace suite {

namespace {

// Keys in the order written, so that a name comes before its figures.
using ordered_json = nlohmann::ordered_json;

// A figure in text: "0.75", "1048576", no trailing zeros.
std::string figure(double v) {
    // Fifteen significant digits are few enough that 0.1 does not show its binary tail; the
    // longest result, with sign and exponent, fits the buffer easily. From 1e15 on the exponent
    // form is used.
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}

// The verified entries, each with the name it is exported under.
std::vector<std::pair<std::string, const Entry*>> named(const std::vector<Entry>& entries) {
    // Counted over all entries, including those left out below, so that a name does not depend on
    // which cases were verified.
    std::set<std::string> configurations;
    for (const auto& e : entries) {
        configurations.insert(e.configuration);
    }
    // The pairs point into `entries`, which must stay alive and unchanged while they are used.
    std::vector<std::pair<std::string, const Entry*>> out;
    for (const auto& e : entries) {
        // A verified result may still hold no counted runs, and then has nothing to take a median
        // of.
        if (e.result->verified && !e.result->samples.empty()) {
            out.emplace_back(configurations.size() > 1 ? e.key() + "@" + e.configuration : e.key(), &e);
        }
    }
    return out;
}

// The object is keyed by name, so a second entry of the same name would replace the first; the
// suffix from named keeps configurations apart.
std::string bmf(const std::vector<Entry>& entries) {
    ordered_json doc = ordered_json::object();
    for (const auto& [name, e] : named(entries)) {
        ordered_json measures = ordered_json::object();
        for (const auto& m : measures_of(*e->result)) {
            measures[m.name] = {{"value", m.median}, {"lower_value", m.min}, {"upper_value", m.max}};
        }
        doc[name] = measures;
    }
    return json_text(doc, 2) + "\n";
}

std::string custom_smaller(const std::vector<Entry>& entries) {
    ordered_json list = ordered_json::array();
    for (const auto& [name, e] : named(entries)) {
        const std::string runs = std::to_string(e->result->samples.size()) +
                                 (e->result->samples.size() == 1 ? " run" : " runs");
        for (const auto& m : measures_of(*e->result)) {
            // A measure without a unit is labelled "count", so that the field is not empty.
            const std::string unit = m.unit.empty() ? "count" : m.unit;
            // The value is a number but the range is text: a MAD of 0.25 becomes "±0.25".
            list.push_back({{"name", name + " " + m.name},
                            {"unit", unit},
                            {"value", m.median},
                            {"range", "±" + figure(m.mad)},
                            {"extra", runs + ", min " + figure(m.min) + ", max " + figure(m.max) +
                                          (e->result->args.empty() ? "" : ", arguments: " + joined(e->result->args)) +
                                          ", on " + e->machine}});
        }
    }
    return json_text(list, 2) + "\n";
}

// The context describes only the first run and its first configuration, while the rows come from
// all runs; without runs it stays an empty object.
std::string gbench(const std::vector<LoadedRun>& runs, const std::vector<Entry>& entries) {
    ordered_json context = ordered_json::object();
    if (!runs.empty()) {
        const RunSettings& m = runs.front().report.metadata;
        const auto& configurations = runs.front().report.configurations;
        // The fallback is an empty object because value(), called on it below, throws for JSON
        // that is not an object.
        const nlohmann::json build = configurations.empty() ? nlohmann::json::object() : configurations.front().build;
        // A missing "sanitized" yields null, which does not equal true, so the build type is then
        // "release".
        context = {{"date", m.date_utc.value_or("")},
                   {"host_name", m.host.value_or("")},
                   {"executable", "suite"},
                   {"num_cpus", m.logical_cpus.value_or(0)},
                   {"cpu_model", m.cpu_model.value_or("")},
                   {"library_build_type", build.value("sanitized", nlohmann::json()) == true ? "debug" : "release"}};
    }
    ordered_json rows = ordered_json::array();
    for (const auto& [name, e] : named(entries)) {
        // The first two measures are taken by position as real and CPU time in seconds, so the
        // order in measures_of matters here: 0.25 becomes 250 ms.
        const auto measures = measures_of(*e->result);
        rows.push_back({{"name", name},
                        {"run_name", name},
                        {"run_type", "iteration"},
                        {"iterations", 1},
                        {"real_time", measures[0].median * 1e3},
                        {"cpu_time", measures[1].median * 1e3},
                        {"time_unit", "ms"}});
    }
    return json_text(ordered_json{{"context", context}, {"benchmarks", rows}}, 2) + "\n";
}

// A run's figures as "field" -> text, nested objects flattened to "field.inner".
void flatten(const nlohmann::json& j, const std::string& prefix, std::vector<std::pair<std::string, std::string>>& out) {
    for (const auto& item : j.items()) {
        const std::string name = prefix.empty() ? item.key() : prefix + "." + item.key();
        // {"a": {"b": 1}} gives "a.b" with "1". Only objects are opened: an array stays one value,
        // as its JSON text, and an empty object adds nothing.
        if (item.value().is_object()) {
            flatten(item.value(), name, out);
        } else {
            out.emplace_back(name, item.value().is_string() ? csv_text(item.value().get<std::string>())
                                                            : json_text(item.value()));
        }
    }
}

// A run's figures as "field" -> text: the time and memory columns first, as
// the result file has them; probes' after. Memory is in bytes, as in every
// other shape and in the heap counter's figures, so the peak the result file
// keeps in KiB is converted, and its column named for it.
std::vector<std::pair<std::string, std::string>> figures_of(const Sample& s) {
    std::vector<std::pair<std::string, std::string>> figures;
    flatten(to_json(s), "", figures);
    // Renamed before the sort, which knows this column by its new name. The value is computed from
    // the sample: 2048 KiB becomes 2097152.
    for (auto& f : figures) {
        if (f.first == "max_rss_kb") {
            f = {"max_rss_bytes", std::to_string(s.max_rss_kb * 1024L)};
        }
    }
    static const std::vector<std::string> first{"wall_s", "user_s", "sys_s", "max_rss_bytes"};
    // A name outside the list ranks 4, behind the four listed; such names tie, and the stable sort
    // leaves them in the order flatten found them.
    auto rank = [&](const std::string& name) { return std::find(first.begin(), first.end(), name) - first.begin(); };
    std::stable_sort(figures.begin(), figures.end(),
                     [&](const auto& x, const auto& y) { return rank(x.first) < rank(y.first); });
    return figures;
}

// Every run of every entry, warm-ups first, with its kind and number.
template <typename Visit>
void each_run(const std::vector<Entry>& entries, Visit visit) {
    // The index starts again at 0 for the counted runs, so a run is identified only by its kind
    // and number together.
    for (const auto& e : entries) {
        for (std::size_t i = 0; i < e.result->warmups.size(); ++i) {
            visit(e, "warm-up", i, e.result->warmups[i]);
        }
        for (std::size_t i = 0; i < e.result->samples.size(); ++i) {
            visit(e, "counted", i, e.result->samples[i]);
        }
    }
}

// Two passes over the runs, the columns first, so that a file of a million
// runs is never held as a million rows of cells, nor as its whole text: the
// rows go to the sink a part of about a megabyte at a time.
void csv(const std::vector<Entry>& entries, const TextSink& sink) {
    constexpr std::size_t part_size = 1 << 20;
    std::vector<std::string> columns;  // figure columns, in the order first seen
    // Runs may differ in the figures they have, and the header must be complete before the first
    // row is written.
    each_run(entries, [&](const Entry&, const char*, std::size_t, const Sample& s) {
        for (const auto& f : figures_of(s)) {
            if (std::find(columns.begin(), columns.end(), f.first) == columns.end()) {
                columns.push_back(f.first);
            }
        }
    });
    std::vector<std::string> header{"machine", "configuration", "program", "case",
                                    "arguments", "verified", "kind", "run"};
    header.insert(header.end(), columns.begin(), columns.end());
    std::string out = csv_row(header);
    each_run(entries, [&](const Entry& e, const char* kind, std::size_t index, const Sample& s) {
        const CaseResult& r = *e.result;
        // An unverified entry keeps its rows and has "no" in the verified column.
        std::vector<std::string> cells{csv_text(e.machine), csv_text(e.configuration), csv_text(r.program),
                                       csv_text(r.case_name), csv_text(joined(r.args)),
                                       r.verified ? verified_status(r) : std::string("no"), std::string(kind),
                                       std::to_string(index + 1)};
        // Worked out a second time rather than kept from the first pass, which would hold every
        // run's cells in memory.
        const auto figures = figures_of(s);
        // Filled by column, so a run without a figure gets an empty cell and the cells after it
        // stay under their headers.
        for (const auto& c : columns) {
            std::string value;
            for (const auto& f : figures) {
                if (f.first == c) {
                    value = f.second;
                }
            }
            cells.push_back(value);
        }
        out += csv_row(cells);
        // Tested after a whole row, so a part ends where a row does and may exceed part_size by
        // less than one row.
        if (out.size() >= part_size) {
            sink(out);
            out.clear();
        }
    });
    // Sends what is left: the header alone when there were no runs, or an empty part when the last
    // row had just completed one.
    sink(out);
}

}  // namespace

// Built on the first call and kept until the program ends, so the reference stays valid. The
// lambdas capture nothing, as only such lambdas convert to the plain function pointer
// ResultsWriter.
const FormatTable<ResultsWriter>& export_formats() {
    static const FormatTable<ResultsWriter> formats{
        {"bmf", "per case and measure the median and the lowest and highest run, as JSON",
         [](const std::vector<LoadedRun>&, const std::vector<Entry>& entries, const TextSink& sink) {
             sink(bmf(entries));
         }},
        {"custom-smaller", "a JSON list, per case and measure, of the median with its MAD as the range",
         [](const std::vector<LoadedRun>&, const std::vector<Entry>& entries, const TextSink& sink) {
             sink(custom_smaller(entries));
         }},
        {"gbench", "JSON of the run's context and a row per case, times in ms",
         [](const std::vector<LoadedRun>& runs, const std::vector<Entry>& entries, const TextSink& sink) {
             sink(gbench(runs, entries));
         }},
        {"csv", "a row per run, warm-ups too, with every figure it measured",
         [](const std::vector<LoadedRun>&, const std::vector<Entry>& entries, const TextSink& sink) {
             csv(entries, sink);
         }},
    };
    return formats;
}

void export_results(const std::vector<LoadedRun>& runs, const std::string& format, const TextSink& sink) {
    // Looked up first, so that an unknown name throws before anything reaches the sink.
    const ResultsWriter write = find_format(export_formats(), format).write;
    write(runs, entries_of(runs), sink);
}

// Gathers the parts into one string, so here even csv is held whole.
std::string export_results(const std::vector<LoadedRun>& runs, const std::string& format) {
    std::string text;
    export_results(runs, format, [&text](const std::string& part) { text += part; });
    return text;
}

}  // namespace suite
