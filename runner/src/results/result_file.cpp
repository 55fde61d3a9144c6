/*
 * Converts a RunReport to the JSON result file and back, checking on the way in what later code
 * relies on. Writing goes from write_report through to_json, which adds summaries computed from
 * the samples; reading goes from read_report through report_from_json, which takes back the raw
 * samples and leaves the per-case summaries unread. The paired helpers for samples, counters, heap
 * figures and configurations must agree on field names. Optional measurements are written only
 * when present, and version-1 files are reshaped into the current model as they are read.
 */
#include "results/result_file.hpp"

#include "analysis/summary.hpp"
#include "results/measure_tables.hpp"

#include <functional>
#include <set>
#include <stdexcept>

#include "model/json_text.hpp"
#include "plan/json_fields.hpp"
#include "results/file_output.hpp"
#include "results/journal.hpp"

namespace suite {

namespace {

using nlohmann::json;

// The calls, byte figures and histogram of one heap scope, by field name.
template <typename Visit>
void heap_fields(HeapTally& t, Visit visit) {
    // Both tally_json and tally_from go through this one list, so a field added here is written
    // and read alike. Reading demands every name, so a heap record written before the addition
    // would then be refused.
    visit("malloc", t.malloc);
    visit("calloc", t.calloc);
    visit("realloc", t.realloc);
    visit("free", t.free);
    visit("posix_memalign", t.posix_memalign);
    visit("aligned_alloc", t.aligned_alloc);
    visit("memalign", t.memalign);
    visit("bytes_requested", t.bytes_requested);
    visit("live_blocks", t.live_blocks);
    visit("live_bytes", t.live_bytes);
    visit("peak_live_bytes", t.peak_live_bytes);
    visit("largest_request", t.largest_request);
}

// Takes its tally by value because heap_fields hands out mutable references, which a const tally
// could not give.
json tally_json(HeapTally t) {
    json j = json::object();
    heap_fields(t, [&](const char* name, std::uint64_t& value) { j[name] = value; });
    json histogram = json::array();
    // A bucket is stored as a power of two but written as its size: bucket 5 becomes up_to_bytes
    // 32.
    for (const auto& [bucket, count] : t.histogram) {
        histogram.push_back({{"up_to_bytes", std::uint64_t{1} << bucket}, {"blocks", count}});
    }
    j["histogram"] = histogram;
    return j;
}

HeapTally tally_from(const json& j) {
    HeapTally t;
    heap_fields(t, [&](const char* name, std::uint64_t& value) { value = j.at(name).get<std::uint64_t>(); });
    for (const auto& bucket : j.at("histogram")) {
        const auto up_to = bucket.at("up_to_bytes").get<std::uint64_t>();
        // Undoes the power of two by finding the smallest k whose 2^k reaches up_to: 32 gives 5,
        // 33 gives 6, and 0 or 1 gives 0. The bound on k comes first in the condition because
        // shifting a 64-bit value by 64 is undefined.
        int k = 0;
        while (k < 64 && (std::uint64_t{1} << k) < up_to) {
            ++k;
        }
        t.histogram.emplace_back(k, bucket.at("blocks").get<std::uint64_t>());
    }
    return t;
}

json heap_json(const HeapTraffic& h) {
    json sizes = json::array();
    for (const auto& s : h.sizes) {
        sizes.push_back({{"size", s.size}, {"allocations", s.allocations}, {"releases", s.releases}});
    }
    return {{"main_seen", h.main_seen},   {"main_returned", h.main_returned}, {"incomplete", h.incomplete},
            {"run", tally_json(h.run)},   {"main", tally_json(h.main)},       {"main_sizes", sizes}};
}

// Every field is required here, and a missing or mistyped one throws a json exception, which
// sample_from catches and reports against the heap field.
HeapTraffic heap_from(const json& j) {
    HeapTraffic h;
    h.main_seen = j.at("main_seen").get<bool>();
    h.main_returned = j.at("main_returned").get<bool>();
    h.incomplete = j.at("incomplete").get<bool>();
    h.run = tally_from(j.at("run"));
    h.main = tally_from(j.at("main"));
    for (const auto& s : j.at("main_sizes")) {
        h.sizes.push_back({s.at("size").get<std::uint64_t>(), s.at("allocations").get<std::uint64_t>(),
                           s.at("releases").get<std::uint64_t>()});
    }
    return h;
}

json counter_json(const CounterReading& c) {
    // An unavailable counter is written with its reason and no value, so a reader cannot take a
    // placeholder zero for a measurement.
    if (!c.available) {
        return {{"name", c.name}, {"available", false}, {"unavailable", c.unavailable}};
    }
    return {{"name", c.name},
            {"available", true},
            {"value", c.value},
            {"enabled_ns", c.enabled_ns},
            {"running_ns", c.running_ns}};
}

CounterReading counter_from(const json& j) {
    CounterReading c;
    c.name = j.at("name").get<std::string>();
    c.available = j.at("available").get<bool>();
    // Mirrors counter_json: the figures are required only for an available counter, the reason
    // only for an unavailable one.
    if (c.available) {
        c.value = j.at("value").get<std::uint64_t>();
        c.enabled_ns = j.at("enabled_ns").get<std::uint64_t>();
        c.running_ns = j.at("running_ns").get<std::uint64_t>();
    } else {
        c.unavailable = j.at("unavailable").get<std::string>();
    }
    return c;
}


// The figures of a run as a reader may rely on them: a wall time above zero,
// CPU times and counts not below it, a peak of at least one KiB. Version 1
// had no rounds: each run was a round of its own.
Sample sample_from(const Field& j, int index) {
    constexpr double max_seconds = 1e9;
    // 2^53 is the limit up to which a double holds every whole number exactly.
    constexpr std::int64_t max_count = std::int64_t{1} << 53;
    Sample s;
    // The false leaves zero out of the allowed range; the CPU times below pass true because a
    // short run may well record none.
    s.wall_s = j["wall_s"].number(0, false, max_seconds);
    s.user_s = j["user_s"].number(0, true, max_seconds);
    s.sys_s = j["sys_s"].number(0, true, max_seconds);
    s.max_rss_kb = static_cast<long>(j["max_rss_kb"].integer(1, max_count));
    // Files written before these figures were recorded read as zero.
    long* counts[] = {&s.minor_faults, &s.major_faults, &s.voluntary_switches, &s.involuntary_switches};
    // The names must stay in the same order as the pointers in counts, since the loop pairs them
    // by index.
    const char* names[] = {"minor_faults", "major_faults", "voluntary_switches", "involuntary_switches"};
    for (int i = 0; i < 4; ++i) {
        *counts[i] = j.has(names[i]) ? static_cast<long>(j[names[i]].integer(0, max_count)) : 0;
    }
    // Without a recorded round the sample's position in its own list is used, so the third such
    // sample gets round 2. Warm-ups and counted samples are read as separate lists and each start
    // from 0.
    s.round = j.has("round") ? static_cast<int>(j["round"].integer(0, 1 << 30)) : index;
    // The opt-in measurements' figures, each read whole.
    const std::pair<const char*, std::function<void(const json&)>> optional[] = {
        {"counters",
         [&](const json& v) {
             for (const auto& c : v) {
                 s.counters.push_back(counter_from(c));
             }
         }},
        {"instructions", [&](const json& v) { s.instructions = v.get<std::uint64_t>(); }},
        {"heap", [&](const json& v) { s.heap = heap_from(v); }}};
    // An absent field leaves the sample's default, so a measurement that was not taken stays
    // distinct from one that came out as zero.
    for (const auto& [name, read] : optional) {
        if (j.has(name)) {
            // These readers use the json library directly, so its exceptions are handed to the
            // field's own fail, the route the other checks take.
            try {
                read(j[name].value());
            } catch (const json::exception& e) {
                j[name].fail(e.what());
            }
        }
    }
    return s;
}

json samples_json(const std::vector<Sample>& samples) {
    json list = json::array();
    for (const auto& s : samples) {
        list.push_back(to_json(s));
    }
    return list;
}

std::vector<Sample> samples_from(const Field& j) {
    std::vector<Sample> samples;
    for (const Field& s : j.array()) {
        // The size before the push is the index of the sample being read.
        samples.push_back(sample_from(s, static_cast<int>(samples.size())));
    }
    return samples;
}

json configuration_json(const Configuration& c) {
    return {{"name", c.name}, {"build_dir", c.build_dir}, {"env", c.env}, {"build", c.build}};
}

Configuration configuration_from(const Field& j) {
    Configuration c;
    // The name must not be empty because results refer to configurations by it. The build folder
    // may be empty, and the build object is kept as it is, whatever it contains.
    c.name = j["name"].nonempty_string();
    c.build_dir = j["build_dir"].string();
    c.env = j["env"].strings();
    c.build = j["build"].object_of_any();
    return c;
}

// A version-1 file ran one build with one environment; its build, commit
// and environment lived in the metadata. It becomes one configuration named
// after the build's folder.
Configuration configuration_of_version_1(json& metadata) {
    // Works on the report's metadata in place: what moves into the configuration is erased there,
    // so it is not held twice. The caller checks the types of build, build_dir and env first,
    // because json's value() throws its own type error on a mismatch.
    Configuration c;
    c.build = metadata.value("build", json::object());
    c.env = metadata.value("env", std::vector<std::string>());
    c.build_dir = c.build.value("build_dir", std::string());
    c.name = configuration_name_for(c.build_dir);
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

// The counters, instructions and heap keys appear only when the sample has them, which is how
// sample_from tells on reading that a measurement was not made.
json to_json(const Sample& s) {
    json j = {{"wall_s", s.wall_s},
              {"user_s", s.user_s},
              {"sys_s", s.sys_s},
              {"max_rss_kb", s.max_rss_kb},
              {"minor_faults", s.minor_faults},
              {"major_faults", s.major_faults},
              {"voluntary_switches", s.voluntary_switches},
              {"involuntary_switches", s.involuntary_switches},
              {"round", s.round}};
    if (!s.counters.empty()) {
        j["counters"] = json::array();
        for (const auto& c : s.counters) {
            j["counters"].push_back(counter_json(c));
        }
    }
    if (s.instructions) {
        j["instructions"] = *s.instructions;
    }
    if (s.heap) {
        j["heap"] = heap_json(*s.heap);
    }
    return j;
}

// Builds the results first, because the totals and the format version depend on all of them. One
// result within tolerance is enough to raise the version of the whole file.
json to_json(const RunReport& report) {
    json results = json::array();
    int verified = 0;
    int counted_runs = 0;
    bool inexact = false;
    for (const auto& r : report.results) {
        json entry = {{"program", r.program},
                      {"case", r.case_name},
                      {"configuration", r.configuration},
                      {"args", r.args},
                      {"verified", r.verified},
                      {"failure", r.failure.empty() ? json(nullptr) : json(r.failure)},
                      {"not_run", r.not_run},
                      {"warmups", samples_json(r.warmups)},
                      {"samples", samples_json(r.samples)}};
        if (r.within_tolerance) {
            entry["within_tolerance"] = true;
            entry["largest_relative_difference"] = r.largest_difference;
            inexact = true;
        }
        // A case with no counted runs gets no summary key at all, so readers must not expect one
        // in every entry.
        if (!r.samples.empty()) {
            const CaseSummary s = summarize(r.samples);
            entry["summary"] = {{"median_wall_s", s.median_wall_s}, {"mad_wall_s", s.wall.mad},
                                {"min_wall_s", s.wall.min},         {"max_wall_s", s.wall.max},
                                {"median_user_s", s.median_user_s}, {"median_sys_s", s.median_sys_s},
                                {"median_cpu_s", s.median_cpu_s},   {"median_wall_per_cpu", s.median_wall_per_cpu},
                                {"max_wall_per_cpu", s.max_wall_per_cpu},
                                {"peak_rss_kb", s.peak_rss_kb},
                                {"median_minor_faults", s.median_minor_faults},
                                {"median_major_faults", s.median_major_faults},
                                {"median_voluntary_switches", s.median_voluntary_switches},
                                {"median_involuntary_switches", s.median_involuntary_switches}};
            if (const auto instructions = median_instructions(r)) {
                entry["summary"]["median_instructions"] = *instructions;
            }
        }
        verified += r.verified ? 1 : 0;
        counted_runs += static_cast<int>(r.samples.size());
        results.push_back(std::move(entry));
    }
    json configurations = json::array();
    for (const auto& c : report.configurations) {
        configurations.push_back(configuration_json(c));
    }
    // Cases are counted once per configuration, so 5 cases under 2 configurations make 10.
    // Everything not verified goes under failed: with 7 of those 10 verified, failed is 3, whether
    // the other three went wrong or never started.
    return {{"format", report_format},
            {"format_version", inexact ? report_format_version : exact_report_format_version},
            {"metadata", report.metadata},
            {"configurations", configurations},
            {"results", results},
            {"summary",
             {{"cases", report.results.size()},
              {"verified", verified},
              {"failed", static_cast<int>(report.results.size()) - verified},
              {"counted_runs", counted_runs},
              {"elapsed_s", report.elapsed_s}}}};
}

RunReport report_from_json(const json& doc, const std::string& origin) {
    // The order matters: looking up a missing key in a const json object is undefined, so contains
    // must come before the comparison.
    if (!doc.is_object() || !doc.contains("format") || doc["format"] != report_format) {
        throw std::runtime_error(origin + ": not a suite run result file");
    }
    const Field top(doc, origin);
    const Field version_field = top["format_version"];
    const json& v = version_field.value();
    // The range is checked on the json value itself, before get<int>, so a huge number is refused
    // and not narrowed into a valid version.
    if (!v.is_number_integer() || v < 1 || v > report_format_version) {
        version_field.fail("version " + json_text(v) + " is not supported (this runner reads versions 1 to " +
                           std::to_string(report_format_version) + ")");
    }
    const int version = v.get<int>();
    RunReport report;
    report.metadata = top["metadata"].object_of_any();
    const Field summary = top["summary"];
    if (summary.has("elapsed_s")) {
        report.elapsed_s = summary["elapsed_s"].number(0, true, 1e9);
    }
    if (version == 1) {
        const Field metadata = top["metadata"];
        // Called only for their checks, the results being dropped: configuration_of_version_1 then
        // reads the same fields without checks of its own.
        if (metadata.has("build")) {
            metadata["build"].object_of_any();
            if (metadata["build"].has("build_dir")) {
                metadata["build"]["build_dir"].string();
            }
        }
        if (metadata.has("env")) {
            metadata["env"].strings();
        }
        report.configurations.push_back(configuration_of_version_1(report.metadata));
    } else {
        for (const Field& j : top["configurations"].array()) {
            report.configurations.push_back(configuration_from(j));
            // find_configuration returns the first match, so any other address than that of the
            // entry just added means the name was already there. With names a, b, a the third
            // lookup finds the first.
            if (&report.configurations.back() != report.find_configuration(report.configurations.back().name)) {
                j["name"].fail("configuration '" + report.configurations.back().name + "' listed twice");
            }
        }
        // The first configuration is the baseline, so a report needs at least one.
        if (report.configurations.empty()) {
            top["configurations"].fail("no configurations");
        }
    }
    std::set<std::string> seen;
    for (const Field& j : top["results"].array()) {
        CaseResult r;
        r.program = j["program"].nonempty_string();
        r.case_name = j["case"].string();
        // Version-1 results name no configuration, so they all take the single one built above.
        r.configuration = version == 1 ? report.configurations[0].name : j["configuration"].string();
        if (report.find_configuration(r.configuration) == nullptr) {
            j["configuration"].fail("names an unknown configuration '" + r.configuration + "'");
        }
        r.args = j["args"].strings();
        r.verified = j["verified"].boolean();
        // The writer stores an empty failure as null, which leaves the string empty here.
        if (!j["failure"].value().is_null()) {
            r.failure = j["failure"].string();
        }
        r.not_run = j.has("not_run") && j["not_run"].boolean();
        r.warmups = samples_from(j["warmups"]);
        r.samples = samples_from(j["samples"]);
        // Keeps the verdict in line with its evidence: a verified case without runs, or with a
        // failure text, contradicts itself.
        if (r.verified && (r.samples.empty() || !r.failure.empty())) {
            j["verified"].fail("a verified case needs samples and no failure");
        }
        r.within_tolerance = j.has("within_tolerance") && j["within_tolerance"].boolean();
        if (r.within_tolerance) {
            if (!r.verified) {
                j["within_tolerance"].fail("only a verified case can be within tolerance");
            }
            // The difference is required once the flag is set, and lies between 0 and 1 with both
            // ends allowed.
            r.largest_difference = j["largest_relative_difference"].number(0, true, 1);
        }
        // A program, case and configuration together identify a result. The same case may appear
        // under several configurations, but not twice under one.
        const std::string key = r.program + "/" + r.case_name + " under " + r.configuration;
        if (!seen.insert(key).second) {
            j["case"].fail(key + " appears twice");
        }
        report.results.push_back(std::move(r));
    }
    return report;
}

std::string configuration_name_for(const std::string& build_dir) {
    std::filesystem::path p(build_dir);
    // A path with a trailing slash has an empty filename, so build/release/ is first cut to
    // build/release. An empty path stays empty and ends up as "baseline".
    if (p.filename().empty()) {
        p = p.parent_path();
    }
    const std::string name = p.filename().string();
    return name.empty() ? "baseline" : name;
}

void write_report(const RunReport& report, const std::filesystem::path& path) {
    write_file_atomically(path, json_text(to_json(report), 2) + "\n");
}

RunReport read_report(const std::filesystem::path& path) {
    // The path doubles as the origin that error messages name.
    return report_from_json(read_result_document(path), path.string());
}

}  // namespace suite
