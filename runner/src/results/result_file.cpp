#include "results/result_file.hpp"
#include "analysis/summary.hpp"

#include <fstream>
#include <stdexcept>

#include "plan/json_fields.hpp"
#include "results/file_output.hpp"

namespace suite {

namespace {

using nlohmann::json;

json sample_json(const Sample& s) {
    return {{"wall_s", s.wall_s},
            {"user_s", s.user_s},
            {"sys_s", s.sys_s},
            {"max_rss_kb", s.max_rss_kb},
            {"minor_faults", s.minor_faults},
            {"major_faults", s.major_faults},
            {"voluntary_switches", s.voluntary_switches},
            {"involuntary_switches", s.involuntary_switches},
            {"round", s.round}};
}

// Version 1 had no rounds: each run was a round of its own.
Sample sample_from(const json& j, int index) {
    Sample s;
    s.wall_s = j.at("wall_s").get<double>();
    s.user_s = j.at("user_s").get<double>();
    s.sys_s = j.at("sys_s").get<double>();
    s.max_rss_kb = j.at("max_rss_kb").get<long>();
    // Files written before these figures were recorded read as zero.
    s.minor_faults = j.value("minor_faults", 0L);
    s.major_faults = j.value("major_faults", 0L);
    s.voluntary_switches = j.value("voluntary_switches", 0L);
    s.involuntary_switches = j.value("involuntary_switches", 0L);
    s.round = j.contains("round") ? j.at("round").get<int>() : index;
    return s;
}

json samples_json(const std::vector<Sample>& samples) {
    json list = json::array();
    for (const auto& s : samples) {
        list.push_back(sample_json(s));
    }
    return list;
}

std::vector<Sample> samples_from(const json& j) {
    std::vector<Sample> samples;
    for (const auto& s : j) {
        samples.push_back(sample_from(s, static_cast<int>(samples.size())));
    }
    return samples;
}

json configuration_json(const Configuration& c) {
    return {{"name", c.name}, {"build_dir", c.build_dir}, {"env", c.env}, {"build", c.build}};
}

Configuration configuration_from(const json& j) {
    Configuration c;
    c.name = j.at("name").get<std::string>();
    c.build_dir = j.at("build_dir").get<std::string>();
    c.env = j.at("env").get<std::vector<std::string>>();
    c.build = j.at("build");
    return c;
}

// A version-1 file ran one build with one environment; its build, commit
// and environment lived in the metadata. It becomes one configuration named
// after the build's folder.
Configuration configuration_of_version_1(json& metadata) {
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

json to_json(const RunReport& report) {
    json results = json::array();
    int verified = 0;
    int counted_runs = 0;
    for (const auto& r : report.results) {
        json entry = {{"program", r.program},
                      {"case", r.case_name},
                      {"configuration", r.configuration},
                      {"args", r.args},
                      {"verified", r.verified},
                      {"failure", r.failure.empty() ? json(nullptr) : json(r.failure)},
                      {"warmups", samples_json(r.warmups)},
                      {"samples", samples_json(r.samples)}};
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
        }
        verified += r.verified ? 1 : 0;
        counted_runs += static_cast<int>(r.samples.size());
        results.push_back(std::move(entry));
    }
    json configurations = json::array();
    for (const auto& c : report.configurations) {
        configurations.push_back(configuration_json(c));
    }
    return {{"format", report_format},
            {"format_version", report_format_version},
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
    if (!doc.is_object() || doc.value("format", std::string()) != report_format) {
        throw std::runtime_error(origin + ": not a suite run result file");
    }
    const int version = doc.value("format_version", 0);
    if (version != 1 && version != report_format_version) {
        throw std::runtime_error(origin + ": result format version " + std::to_string(version) +
                                 " is not supported (this runner reads versions 1 to " +
                                 std::to_string(report_format_version) + ")");
    }
    RunReport report;
    try {
        report.metadata = doc.at("metadata");
        report.elapsed_s = doc.at("summary").value("elapsed_s", 0.0);
        if (version == 1) {
            report.configurations.push_back(configuration_of_version_1(report.metadata));
        } else {
            for (const auto& j : doc.at("configurations")) {
                report.configurations.push_back(configuration_from(j));
            }
        }
        if (report.configurations.empty()) {
            throw std::runtime_error(origin + ": no configurations");
        }
        for (const auto& j : doc.at("results")) {
            CaseResult r;
            r.program = j.at("program").get<std::string>();
            r.case_name = j.at("case").get<std::string>();
            r.configuration =
                version == 1 ? report.configurations[0].name : j.at("configuration").get<std::string>();
            if (report.find_configuration(r.configuration) == nullptr) {
                throw std::runtime_error(origin + ": " + r.program + "/" + r.case_name +
                                         " names an unknown configuration '" + r.configuration + "'");
            }
            r.args = j.at("args").get<std::vector<std::string>>();
            r.verified = j.at("verified").get<bool>();
            if (!j.at("failure").is_null()) {
                r.failure = j.at("failure").get<std::string>();
            }
            r.warmups = samples_from(j.at("warmups"));
            r.samples = samples_from(j.at("samples"));
            report.results.push_back(std::move(r));
        }
    } catch (const json::exception& e) {
        throw std::runtime_error(origin + ": " + e.what());
    }
    return report;
}

std::string configuration_name_for(const std::string& build_dir) {
    std::filesystem::path p(build_dir);
    if (p.filename().empty()) {
        p = p.parent_path();
    }
    const std::string name = p.filename().string();
    return name.empty() ? "baseline" : name;
}

void write_report(const RunReport& report, const std::filesystem::path& path) {
    write_file_atomically(path, to_json(report).dump(2) + "\n");
}

RunReport read_report(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    json doc;
    try {
        doc = json::parse(in);
    } catch (const json::parse_error& e) {
        throw std::runtime_error(path.string() + ": " + e.what());
    }
    return report_from_json(doc, path.string());
}

}  // namespace suite
