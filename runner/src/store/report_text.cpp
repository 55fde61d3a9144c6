/*
 * Turns reports into text by walking a JSON tree in which the sample lists were left empty, while
 * a record of the current place is kept. At each value the walk first asks a callback, which
 * writes a sample list straight from the model, converting one sample at a time. A report and a
 * merged file share this walk and differ only in how deep their results lie.
 */
#include "store/report_text.hpp"

#include <functional>

#include "model/json_text.hpp"
#include "model/json_fields.hpp"
#include "store/result_file.hpp"

namespace suite {

namespace {

using nlohmann::json;

// Writes the value at `place` itself and returns true, or leaves it to the
// generic writer.
using Fill = std::function<bool(const JsonPlace& place, int indent, std::string& out)>;

void pad(std::string& out, int indent) { out.append(static_cast<std::size_t>(indent), ' '); }

// The layout of nlohmann's dump(2): one member or element a line, two more
// spaces a level, "{}" and "[]" when empty.
void write_json(const json& value, int indent, JsonPlace& place, const Fill& fill, std::string& out) {
    // Asked before the value is looked at, because the lists to fill are empty arrays here and
    // would otherwise come out as "[]".
    if (fill && fill(place, indent, out)) {
        return;
    }
    if (!value.is_structured() || value.empty()) {
        out += json_text(value);
        return;
    }
    const bool array = value.is_array();
    out += array ? "[\n" : "{\n";
    place.push_back({array, 0, {}});
    std::size_t left = value.size();
    // place.back() is looked up afresh each time, since the recursion pushes onto the same vector
    // and may move its elements.
    for (auto it = value.begin(); it != value.end(); ++it, ++place.back().index) {
        pad(out, indent + 2);
        if (!array) {
            place.back().key = it.key();
            out += json_text(json(it.key())) + ": ";
        }
        write_json(*it, indent + 2, place, fill, out);
        out += --left == 0 ? "\n" : ",\n";
    }
    place.pop_back();
    pad(out, indent);
    out += array ? "]" : "}";
}

void write_samples(const std::vector<Sample>& samples, int indent, std::string& out) {
    JsonPlace place;
    if (samples.empty()) {
        out += "[]";
        return;
    }
    out += "[\n";
    for (std::size_t i = 0; i < samples.size(); ++i) {
        pad(out, indent + 2);
        write_json(to_json(samples[i]), indent + 2, place, {}, out);
        out += i + 1 == samples.size() ? "\n" : ",\n";
    }
    pad(out, indent);
    out += "]";
}

// Fills in the samples that to_json(report, false) left out, at
// results[i].samples and results[i].warmups below `depth` steps of `place`.
bool fill_samples(const RunReport& report, const JsonPlace& place, std::size_t depth, int indent, std::string& out) {
    // With depth 0 the path results, 4, samples has 3 steps; in a merged file runs, 1, result come
    // before it, so depth is 3 and the size 6.
    if (place.size() != depth + 3 || place[depth].key != "results" || !place[depth + 1].in_array) {
        return false;
    }
    const std::string& list = place[depth + 2].key;
    if (list != "samples" && list != "warmups") {
        return false;
    }
    const CaseResult& r = report.results.at(place[depth + 1].index);
    write_samples(list == "samples" ? r.samples : r.warmups, indent, out);
    return true;
}

}  // namespace

std::string report_text(const RunReport& report) {
    std::string out;
    JsonPlace place;
    write_json(to_json(report, false), 0, place,
               [&](const JsonPlace& p, int indent, std::string& o) { return fill_samples(report, p, 0, indent, o); },
               out);
    out += "\n";
    return out;
}

std::string merged_text(const std::vector<LoadedRun>& runs) {
    json list = json::array();
    for (const auto& r : runs) {
        list.push_back({{"source", r.origin}, {"result", to_json(r.report, false)}});
    }
    const json doc = {{"format", merged_format}, {"format_version", merged_format_version}, {"runs", list}};
    std::string out;
    JsonPlace place;
    write_json(doc, 0, place,
               [&](const JsonPlace& p, int indent, std::string& o) {
                   // The size test comes first, as it makes p[0] to p[2] valid to read. p[1].index
                   // picks the run because the list was built in the order of runs.
                   return p.size() > 3 && p[0].key == "runs" && p[2].key == "result" &&
                          fill_samples(runs.at(p[1].index).report, p, 3, indent, o);
               },
               out);
    out += "\n";
    return out;
}

}  // namespace suite
