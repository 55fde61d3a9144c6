/*
 * Converts a run report to its JSON document and back, checking each field on the way in so that
 * an error can name the file and the place. Reading tries the file as a journal first; otherwise a
 * collector takes the samples out while the document is parsed, and the conversion later fetches
 * them by result index and list. Writing goes through the report's text, for which the document is
 * built with empty sample lists. Files of version 1 are reshaped into the present model as they
 * are read.
 */
#include "store/result_file.hpp"

#include "analysis/summary.hpp"

#include <set>
#include <stdexcept>

#include "model/json_text.hpp"
#include "model/json_fields.hpp"
#include "model/usage.hpp"
#include "model/verification_status.hpp"
#include "store/file_output.hpp"
#include "store/journal.hpp"
#include "store/report_text.hpp"
#include "store/result_files.hpp"

namespace suite {

namespace {

using nlohmann::json;

json samples_json(const std::vector<Sample>& samples) {
    json list = json::array();
    for (const auto& s : samples) {
        list.push_back(to_json(s));
    }
    return list;
}

// The samples the stream reader already took out of the document, or those
// still in it.
std::vector<Sample> samples_from(const Field& j, TakenSamples* taken, std::size_t result, SampleList list) {
    std::vector<Sample> samples;
    const auto items = j.array();
    // A taken list is moved out and its entry erased, so it can be fetched once. Samples still in
    // the document are added after it and their positions count on from its size.
    if (taken != nullptr) {
        const auto it = taken->find({result, list});
        if (it != taken->end()) {
            samples = std::move(it->second);
            taken->erase(it);
        }
    }
    for (const Field& s : items) {
        samples.push_back(sample_from(s, static_cast<int>(samples.size())));
    }
    return samples;
}

// The fields of a build and of the metadata that readers show or act on:
// each of the type the runner writes, null only where it may write null (a
// commit where git is not on PATH), so that no reader meets a surprise.
void check_build(const Field& build) {
    // The values are read only for the check their accessors make, and the results are dropped. A
    // field that is absent is accepted.
    for (const char* name : {"build_dir", "source_dir", "compiler", "compiler_path", "build_type", "flags"}) {
        if (build.has(name)) {
            build[name].string();
        }
    }
    if (build.has("sanitized")) {
        build["sanitized"].boolean();
    }
    if (build.has("commit")) {
        build["commit"].optional_string();
    }
    if (build.has("commit_dirty")) {
        build["commit_dirty"].optional_boolean();
    }
}

void check_metadata(const Field& metadata) {
    metadata.object_of_any();
    for (const char* name : {"date_utc", "host", "cpu_model", "kernel", "size"}) {
        if (metadata.has(name)) {
            metadata[name].string();
        }
    }
    for (const char* name : {"logical_cpus", "runs", "warmups"}) {
        if (metadata.has(name)) {
            metadata[name].integer(0, 1 << 30);
        }
    }
    // These two may be null as well as absent, so null is let through before the number is
    // checked.
    for (const char* name : {"tolerance", "timeout_override_s"}) {
        if (metadata.has(name) && !metadata[name].value().is_null()) {
            metadata[name].number(0, true, 1e9);
        }
    }
}

// A case's summary over its counted runs, each figure under its name.
json summary_json(const CaseSummary& s) {
    json j = json::object();
    // The names come from the field list, so a figure added there is written without a change
    // here. The lambda is generic because figures may differ in type.
    for_each_summary_field([&](const SummaryField& field, const auto& figure) { j[field.name] = figure; }, s);
    return j;
}

json configuration_json(const Configuration& c) {
    json j = {{"name", c.name}, {"build_dir", c.build_dir}, {"env", c.env}, {"build", c.build}};
    if (c.recipe) {
        j["recipe"] = recipe_record_json(*c.recipe);
    }
    return j;
}

Configuration configuration_from(const Field& j) {
    Configuration c;
    c.name = j["name"].nonempty_string();
    c.build_dir = j["build_dir"].string();
    c.env = j["env"].strings();
    c.build = j["build"].object_of_any();
    check_build(j["build"]);
    if (j.has("recipe")) {
        // The recipe parser does not know where in the file it is reading, so its error is raised
        // again through the field, which adds the place.
        try {
            c.recipe = recipe_record_from_json(j["recipe"].object_of_any());
        } catch (const std::exception& e) {
            j["recipe"].fail(std::string("is no recipe record: ") + e.what());
        }
    }
    return c;
}

// A version-1 file ran one build with one environment; its build, commit
// and environment lived in the metadata. It becomes one configuration named
// after the build's folder.
Configuration configuration_of_version_1(json& metadata) {
    // The caller has checked the field types by now. That matters because value() falls back to
    // its default only for a missing key, and throws the JSON library's own error, without the
    // file's name, for a wrong type.
    Configuration c;
    c.build = metadata.value("build", json::object());
    c.env = metadata.value("env", std::vector<std::string>());
    c.build_dir = c.build.value("build_dir", std::string());
    c.name = configuration_name_for(c.build_dir);
    // A commit held in the metadata itself moves into the build, replacing one already there.
    // Erasing a key that is absent does nothing.
    for (const char* field : {"commit", "commit_dirty"}) {
        if (metadata.contains(field)) {
            c.build[field] = metadata[field];
        }
        metadata.erase(field);
    }
    metadata.erase("build");
    metadata.erase("env");
    return c;
}

}  // namespace


namespace {

// The lowest version whose readers read a file of these cases right (see
// report_format_version).
int format_version_for(const CaseCounts& counts) {
    // Cases not run are looked at first and outrank tolerance: a file with one case not run and
    // three within tolerance gets report_format_version, not the tolerance version.
    if (counts.not_run > 0) {
        return report_format_version;
    }
    return counts.within_tolerance > 0 ? tolerance_report_format_version : exact_report_format_version;
}

json profile_json(const Profile& p) {
    json functions = json::array();
    for (const auto& f : p.functions) {
        json entry = {{"function", f.function}, {"object", f.object}, {"count", f.count}};
        // Left out when empty, and profile_from takes a missing per_run as an empty list.
        if (!f.per_run.empty()) {
            entry["per_run"] = f.per_run;
        }
        functions.push_back(entry);
    }
    json j = {{"kind", profile_kind_name(p.kind)}, {"total", p.total}, {"functions", functions}};
    // The reader asks for these two members only when the kind is "time", so the condition here
    // and the one in profile_from must agree.
    if (p.kind == ProfileKind::time) {
        j["run_totals"] = p.run_totals;
        j["sample_period_ms"] = p.sample_period_ms;
    }
    return j;
}

std::vector<std::uint64_t> counts_of(const Field& list) {
    std::vector<std::uint64_t> counts;
    for (const Field& c : list.array()) {
        counts.push_back(c.count());
    }
    return counts;
}

// A kept profile, every function's count within its total.
Profile profile_from(const Field& j) {
    Profile p;
    const std::string kind = j["kind"].string();
    if (kind != "instructions" && kind != "time") {
        j["kind"].fail("is neither instructions nor time");
    }
    p.kind = kind == "time" ? ProfileKind::time : ProfileKind::instructions;
    p.total = j["total"].count();
    if (p.kind == ProfileKind::time) {
        p.run_totals = counts_of(j["run_totals"]);
        p.sample_period_ms = j["sample_period_ms"].number(0, false, 1e6);
    }
    std::uint64_t sum = 0;
    for (const Field& f : j["functions"].array()) {
        FunctionFigure figure{f["function"].string(), f["object"].string(), f["count"].count(), {}, {}};
        if (f.has("per_run")) {
            figure.per_run = counts_of(f["per_run"]);
        }
        sum += figure.count;
        p.functions.push_back(std::move(figure));
    }
    // It is the sum that is held to the total, not each count alone: with a total of 100, counts
    // of 60 and 50 are refused, while 60 and 30 pass and leave 10 under no listed function.
    if (sum > p.total) {
        j["functions"].fail("count more than the profile's total");
    }
    return p;
}

// One case under one configuration, with its summary when it has counted runs.
json result_json(const CaseResult& r, bool with_samples) {
    // Without samples both lists are still written as empty arrays, since report_text fills them
    // where it meets those keys. An empty failure becomes null, which case_result_from turns back
    // into an empty string.
    json entry = {{"program", r.program},
                  {"case", r.case_name},
                  {"configuration", r.configuration},
                  {"args", r.args},
                  {"verified", r.verified},
                  {"failure", r.failure.empty() ? json(nullptr) : json(r.failure)},
                  {"not_run", r.not_run},
                  {"warmups", with_samples ? samples_json(r.warmups) : json::array()},
                  {"samples", with_samples ? samples_json(r.samples) : json::array()}};
    // Written only when true; the reader takes absence as false and then does not look for the
    // difference.
    if (r.within_tolerance) {
        entry["within_tolerance"] = true;
        entry["largest_relative_difference"] = r.largest_difference;
    }
    if (r.profile) {
        entry["profile"] = profile_json(*r.profile);
    }
    // Computed from the model, so the summary is the same whether or not the samples themselves go
    // into the document. A case with warmups alone gets none.
    if (!r.samples.empty()) {
        entry["summary"] = summary_json(summarize_case(r.samples));
        if (const auto instructions = median_instructions(r)) {
            entry["summary"]["median_instructions"] = *instructions;
        }
    }
    return entry;
}

}  // namespace

json to_json(const RunReport& report, bool with_samples) {
    json results = json::array();
    int counted_runs = 0;
    for (const auto& r : report.results) {
        results.push_back(result_json(r, with_samples));
        counted_runs += static_cast<int>(r.samples.size());
    }
    json configurations = json::array();
    for (const auto& c : report.configurations) {
        configurations.push_back(configuration_json(c));
    }
    const CaseCounts counts = count_cases(report.results);
    json top = {{"format", report_format},
            {"format_version", format_version_for(counts)},
            {"metadata", settings_json(report.metadata)},
            {"configurations", configurations},
            {"results", results},
            {"summary",
             {{"cases", report.results.size()},
              {"verified", counts.all_verified()},
              {"failed", counts.failed},
              {"not_run", counts.not_run},
              {"counted_runs", counted_runs},
              {"elapsed_s", report.elapsed_s}}}};
    // Left out when empty, because report_from_json refuses an empty control name.
    if (!report.control.empty()) {
        top["control"] = report.control;
    }
    return top;
}

namespace {

// The file's format version, refused unless this runner reads it.
int format_version_of(const Field& top) {
    const Field version_field = top["format_version"];
    const json& v = version_field.value();
    // The type is tested before the range, so 2.0 or "2" is refused although it looks like a
    // supported version.
    if (!v.is_number_integer() || v < 1 || v > report_format_version) {
        version_field.fail("version " + json_text(v) + " is not supported (this runner reads versions 1 to " +
                           std::to_string(report_format_version) + ")");
    }
    return v.get<int>();
}

// A version-1 file describes its one build in its metadata, which gives up
// those fields to the configuration.
std::vector<Configuration> configurations_of(const Field& top, int version, json& metadata) {
    std::vector<Configuration> configurations;
    if (version == 1) {
        // The checks read the original document through top, while configuration_of_version_1
        // takes fields out of the caller's copy. They must come first, as that conversion trusts
        // the types.
        const Field m = top["metadata"];
        if (m.has("build")) {
            m["build"].object_of_any();
            check_build(m["build"]);
        }
        check_build(m);  // its commit and commit_dirty
        if (m.has("env")) {
            m["env"].strings();
        }
        configurations.push_back(configuration_of_version_1(metadata));
        return configurations;
    }
    // Results refer to a configuration by its name, so a name listed twice would make them
    // ambiguous.
    std::set<std::string> names;
    for (const Field& j : top["configurations"].array()) {
        configurations.push_back(configuration_from(j));
        if (!names.insert(configurations.back().name).second) {
            j["name"].fail("configuration '" + configurations.back().name + "' listed twice");
        }
    }
    if (configurations.empty()) {
        top["configurations"].fail("no configurations");
    }
    return configurations;
}

// One case of the file's results, the `index`th; its samples may have been
// taken while the file was read.
CaseResult case_result_from(const Field& j, const RunReport& report, int version, TakenSamples* taken,
                            std::size_t index) {
    CaseResult r;
    r.program = j["program"].nonempty_string();
    r.case_name = j["case"].string();
    // Version 1 results name no configuration. Its single one is already in the report, because
    // report_from_json fills the configurations before it reads a case.
    r.configuration = version == 1 ? report.configurations[0].name : j["configuration"].string();
    if (report.find_configuration(r.configuration) == nullptr) {
        j["configuration"].fail("names an unknown configuration '" + r.configuration + "'");
    }
    r.args = j["args"].strings();
    r.verified = j["verified"].boolean();
    if (!j["failure"].value().is_null()) {
        r.failure = j["failure"].string();
    }
    r.not_run = j.has("not_run") && j["not_run"].boolean();
    // The index must be the result's position in the file, which is the key the collector stored
    // its samples under.
    r.warmups = samples_from(j["warmups"], taken, index, SampleList::warmups);
    r.samples = samples_from(j["samples"], taken, index, SampleList::samples);
    // Tested on the joined lists, not on the document, where taken samples no longer appear.
    if (r.verified && (r.samples.empty() || !r.failure.empty())) {
        j["verified"].fail("a verified case needs samples and no failure");
    }
    r.within_tolerance = j.has("within_tolerance") && j["within_tolerance"].boolean();
    if (r.within_tolerance) {
        if (!r.verified) {
            j["within_tolerance"].fail("only a verified case can be within tolerance");
        }
        r.largest_difference = j["largest_relative_difference"].number(0, true, 1);
    }
    if (j.has("profile")) {
        r.profile = profile_from(j["profile"]);
    }
    return r;
}

}  // namespace

RunReport report_from_json(const json& doc, const std::string& origin, TakenSamples* taken) {
    // Each test guards the next: contains() is meant for an object, and reading a missing key of a
    // const document is undefined.
    if (!doc.is_object() || !doc.contains("format") || doc["format"] != report_format) {
        throw std::runtime_error(origin + ": not a suite run result file");
    }
    const Field top(doc, origin);
    const int version = format_version_of(top);
    RunReport report;
    json metadata = top["metadata"].object_of_any();
    check_metadata(top["metadata"]);
    const Field summary = top["summary"];
    if (summary.has("elapsed_s")) {
        report.elapsed_s = summary["elapsed_s"].number(0, true, 1e9);
    }
    // This goes before the metadata is converted, since for version 1 it removes the build, commit
    // and environment from the copy. Control and results come later because both are checked
    // against these configurations.
    report.configurations = configurations_of(top, version, metadata);
    report.metadata = settings_from_json(metadata);
    if (top.has("control")) {
        report.control = top["control"].nonempty_string();
        if (report.find_configuration(report.control) == nullptr) {
            top["control"].fail("names an unknown configuration '" + report.control + "'");
        }
    }
    std::set<std::string> seen;
    const auto results = top["results"].array();
    for (std::size_t i = 0; i < results.size(); ++i) {
        CaseResult r = case_result_from(results[i], report, version, taken, i);
        // The configuration is part of the key, so one case may appear under several
        // configurations but only once under each.
        const std::string key = r.program + "/" + r.case_name + " under " + r.configuration;
        if (!seen.insert(key).second) {
            results[i]["case"].fail(key + " appears twice");
        }
        report.results.push_back(std::move(r));
    }
    return report;
}

// A trailing slash leaves an empty last part, so "out/release/" first becomes "out/release" and
// yields "release". An empty path, or "/" alone, yields "baseline".
std::string configuration_name_for(const std::string& build_dir) {
    std::filesystem::path p(build_dir);
    if (p.filename().empty()) {
        p = p.parent_path();
    }
    const std::string name = p.filename().string();
    return name.empty() ? "baseline" : name;
}

// The full text is built before the writing starts, so an error while building it leaves an
// existing file untouched.
void write_report(const RunReport& report, const std::filesystem::path& path) {
    write_file_atomically(path, report_text(report));
}

SampleCollector::SampleCollector(std::string origin) : origin_(std::move(origin)) {}

// A sample sits at results[i].samples[j] (or warmups) of a result file, and
// at runs[k].result.results[i].samples[j] of a merged one. Samples are only
// taken once the document has said it is one of those: any other document is
// left whole, to be refused as such.
bool SampleCollector::take(const JsonPlace& place, const json& value) {
    // The format is noted but left in the document, where report_from_json checks it. Samples that
    // arrive before it are not taken; they stay in the document and samples_from reads them there.
    if (place.size() == 1 && place[0].key == "format" && value.is_string()) {
        format_ = value.get<std::string>();
        return false;
    }
    const std::size_t n = place.size();
    // Steps are counted from the end, so one test serves both layouts: results, 2, samples, 5 has
    // 4 steps, and runs, 1, result, results, 2, samples, 5 has 7. The n >= 4 test keeps the
    // subtractions from wrapping.
    const bool sample = n >= 4 && place[n - 1].in_array && !place[n - 2].in_array && place[n - 3].in_array &&
                        !place[n - 4].in_array && place[n - 4].key == "results" &&
                        (place[n - 2].key == "samples" || place[n - 2].key == "warmups");
    const bool in_run = n == 4 && format_ == report_format;
    const bool in_merged = n == 7 && format_ == merged_format && !place[0].in_array && place[0].key == "runs" &&
                           place[1].in_array && !place[2].in_array && place[2].key == "result";
    if (!sample || !(in_run || in_merged)) {
        return false;
    }
    const std::size_t run = in_merged ? place[1].index : 0;
    if (runs_.size() <= run) {
        runs_.resize(run + 1);
    }
    const SampleList list = place[n - 2].key == "samples" ? SampleList::samples : SampleList::warmups;
    // The sample is checked and converted at once. Its place is passed along because the value is
    // seen apart from its document, and an error could not name it otherwise.
    runs_[run][{place[n - 3].index, list}].push_back(
        sample_from(Field(value, origin_, place_text(place)), static_cast<int>(place[n - 1].index)));
    return true;
}

// The returned function holds a pointer to this collector, which must therefore stay alive and in
// place until parsing ends.
JsonTaker SampleCollector::taker() {
    return [this](const JsonPlace& place, const json& value) { return take(place, value); };
}

TakenSamples* SampleCollector::of_run(std::size_t run) {
    // A run with no samples taken may have no entry yet, so one is made and the caller gets an
    // empty set. The pointer leads into runs_; do not keep it across a call that may grow that
    // list.
    if (runs_.size() <= run) {
        runs_.resize(run + 1);
    }
    return &runs_[run];
}

RunReport read_report(const std::filesystem::path& path) {
    // Must come first: a journal is lines of JSON, not one document. A file that is no journal
    // gives nullopt and is read below as a result file.
    if (auto journal = read_journal_report(path)) {
        return std::move(*journal);  // the cases it holds
    }
    SampleCollector samples(path.string());
    const json doc = read_json_file(path, samples.taker());
    // A result file holds a single run, whose samples the collector keeps under index 0. They are
    // complete only once the parse above has finished.
    return report_from_json(doc, path.string(), samples.of_run(0));
}

}  // namespace suite
