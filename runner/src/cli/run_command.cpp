#include "cli/run_command.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <stdexcept>

#include "analysis/summary.hpp"
#include "measure/benchmark.hpp"
#include "measure/metadata.hpp"
#include "plan/case_table.hpp"
#include "plan/manifest.hpp"
#include "plan/shard.hpp"
#include "results/result_file.hpp"
#include "results/text_table.hpp"

namespace suite {

namespace {

const EnvironmentLookup process_environment = [](const char* name) -> const char* { return std::getenv(name); };

// Sanitized programs run many times slower; their case timeouts stretch as
// they do under CTest.
constexpr double sanitizer_timeout_factor = 10;

void check_options(const RunOptions& o) {
    const auto& sizes = size_classes();
    if (std::find(sizes.begin(), sizes.end(), o.size) == sizes.end()) {
        throw std::invalid_argument("unknown size '" + o.size + "' (use test, default, large or heavy)");
    }
    if (o.runs < 1) {
        throw std::invalid_argument("--runs must be at least 1");
    }
    if (o.warmups < 0) {
        throw std::invalid_argument("--warmups must not be negative");
    }
    if (o.timeout_s < 0) {
        throw std::invalid_argument("--timeout must be positive");
    }
    for (const auto& e : o.env) {
        const auto eq = e.find('=');
        bool name_ok = eq != std::string::npos && eq > 0 && !std::isdigit(static_cast<unsigned char>(e[0]));
        for (std::size_t i = 0; name_ok && i < eq; ++i) {
            name_ok = std::isalnum(static_cast<unsigned char>(e[i])) || e[i] == '_';
        }
        if (!name_ok) {
            throw std::invalid_argument("--env expects NAME=VALUE, got '" + e + "'");
        }
    }
}

std::vector<ManifestProgram> select_programs(const Manifest& manifest, const std::vector<std::string>& wanted) {
    if (wanted.empty()) {
        return manifest.programs;
    }
    std::vector<ManifestProgram> chosen;
    for (const auto& p : manifest.programs) {
        if (std::find(wanted.begin(), wanted.end(), p.name) != wanted.end()) {
            chosen.push_back(p);
        }
    }
    for (const auto& name : wanted) {
        const bool known = std::any_of(manifest.programs.begin(), manifest.programs.end(),
                                       [&](const ManifestProgram& p) { return p.name == name; });
        if (!known) {
            std::string names;
            for (const auto& p : manifest.programs) {
                names += (names.empty() ? "" : ", ") + p.name;
            }
            throw std::invalid_argument("no program '" + name + "' in " + manifest.file.string() +
                                        " (it has: " + (names.empty() ? "none" : names) + ")");
        }
    }
    return chosen;
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& w : words) {
        text += (text.empty() ? "" : " ") + w;
    }
    return text;
}

nlohmann::json run_metadata(const RunOptions& o, const Manifest& m, Launcher& launcher, double timeout_factor,
                            const std::optional<Shard>& shard) {
    nlohmann::json meta = machine_facts();
    meta["size"] = o.size;
    meta["runs"] = o.runs;
    meta["warmups"] = o.warmups;
    meta["env"] = o.env;
    meta["timeout_override_s"] = o.timeout_s > 0 ? nlohmann::json(o.timeout_s) : nlohmann::json(nullptr);
    meta["timeout_factor"] = timeout_factor;
    meta["build"] = {{"build_dir", m.build_dir},         {"source_dir", m.source_dir}, {"compiler", m.compiler},
                     {"compiler_path", m.compiler_path}, {"build_type", m.build_type}, {"flags", m.flags},
                     {"sanitized", m.sanitized},         {"binaries_id", binaries_id(m)}};
    meta["shard"] = shard ? shard_json(*shard, process_environment) : nlohmann::json(nullptr);
    if (const auto commit = source_commit(launcher, m.source_dir)) {
        meta["commit"] = commit->commit;
        meta["commit_dirty"] = commit->dirty;
    } else {
        meta["commit"] = nullptr;
        meta["commit_dirty"] = nullptr;
    }
    return meta;
}

std::string failed_result(std::vector<CaseResult>& results, const std::string& program, const std::string& why) {
    CaseResult r;
    r.program = program;
    r.failure = why;
    results.push_back(r);
    return why;
}

void print_table(const RunReport& report, std::ostream& out) {
    TextTable table({"program", "case", "arguments", "verified", ">median wall", ">spread (MAD)", ">min..max",
                     ">user", ">sys", ">peak RSS", ">faults min/maj", ">switches vol/inv"});
    for (const auto& r : report.results) {
        if (!r.verified || r.samples.empty()) {
            table.add({r.program, r.case_name, joined(r.args), "FAILED", "-", "-", "-", "-", "-", "-", "-", "-"});
            continue;
        }
        const CaseSummary s = summarize(r.samples);
        table.add({r.program, r.case_name, joined(r.args), "yes", format_seconds(s.median_wall_s),
                   "+-" + format_seconds(s.wall.mad), format_seconds(s.wall.min) + ".." + format_seconds(s.wall.max),
                   format_seconds(s.median_user_s), format_seconds(s.median_sys_s), format_kib(s.peak_rss_kb),
                   format_count(s.median_minor_faults) + "/" + format_count(s.median_major_faults),
                   format_count(s.median_voluntary_switches) + "/" + format_count(s.median_involuntary_switches)});
    }
    out << table.plain();
    bool heading = false;
    for (const auto& r : report.results) {
        if (!r.verified) {
            if (!heading) {
                out << "\nfailures:\n";
                heading = true;
            }
            out << "  " << r.program << (r.case_name.empty() ? "" : "/" + r.case_name) << ": " << r.failure << "\n";
        }
    }
}

}  // namespace

int run_suite(const RunOptions& options, std::ostream& out, std::ostream& progress) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };

    Manifest manifest;
    std::vector<ManifestProgram> programs;
    std::optional<Shard> shard;
    try {
        check_options(options);
        if (!options.shard.empty()) {
            shard = parse_shard(options.shard, process_environment);
        }
        manifest = load_manifest(options.build_dir.empty() ? default_build_dir()
                                                           : std::filesystem::path(options.build_dir));
        programs = select_programs(manifest, options.programs);
        if (programs.empty()) {
            throw std::invalid_argument("no programs to run in " + manifest.file.string());
        }
    } catch (const std::exception& e) {
        progress << "suite run: " << e.what() << "\n";
        return 2;
    }

    Launcher launcher(options.launcher_path.empty() ? default_launcher_path() : options.launcher_path);
    BenchmarkOptions bench;
    bench.runs = options.runs;
    bench.warmups = options.warmups;
    bench.env = options.env;
    bench.timeout_override_s = options.timeout_s;
    bench.timeout_factor = manifest.sanitized ? sanitizer_timeout_factor : 1;

    RunReport report;
    report.metadata = run_metadata(options, manifest, launcher, bench.timeout_factor, shard);
    int skipped = 0;
    // Every case, and every program that fails before its cases, takes the
    // next position of the selection; a shard runs only the positions it holds.
    std::size_t position = 0;
    auto in_this_shard = [&] { return !shard || shard_holds(*shard, position++); };
    for (std::size_t p = 0; p < programs.size(); ++p) {
        const ManifestProgram& program = programs[p];
        const std::string counter = "[" + std::to_string(p + 1) + "/" + std::to_string(programs.size()) + "] ";
        if (program.table.empty()) {
            if (!in_this_shard()) {
                continue;
            }
            progress << "suite: " << counter << program.name << ": "
                     << failed_result(report.results, program.name, "no case table") << "\n";
            continue;
        }
        CaseTable table;
        try {
            table = load_case_table(program.table);
        } catch (const std::exception& e) {
            if (!in_this_shard()) {
                continue;
            }
            progress << "suite: " << counter << failed_result(report.results, program.name, e.what()) << "\n";
            continue;
        }
        bool any = false;
        for (const Case& c : table.cases) {
            if (!c.in_size(options.size)) {
                continue;
            }
            any = true;
            if (!in_this_shard()) {
                continue;
            }
            // CTest leaves the same cases out of sanitizer builds.
            if (manifest.sanitized && !c.runs_sanitized()) {
                ++skipped;
                continue;
            }
            const std::string label = counter + program.name + "/" + c.name;
            auto show = [&](bool warmup, int index, int count, const RunResult& run) {
                progress << "suite: " << label << (warmup ? " warm-up " : " run ") << index << "/" << count << ": "
                         << format_seconds(run.wall_s) << " (elapsed " << fixed(elapsed(), 1) << " s)\n";
            };
            report.results.push_back(benchmark_case(launcher, program.path, c, bench, show));
            if (!report.results.back().verified) {
                progress << "suite: " << label << " FAILED: " << report.results.back().failure << "\n";
            }
        }
        if (!any && size_is_optional(options.size)) {
            progress << "suite: " << counter << program.name << ": no " << options.size << " case, skipped\n";
        } else if (!any && in_this_shard()) {
            progress << "suite: " << counter << program.name << ": "
                     << failed_result(report.results, program.name, "no case of size '" + options.size + "' in " +
                                                                        program.table)
                     << "\n";
        }
    }
    report.elapsed_s = elapsed();

    print_table(report, out);
    int verified = 0, runs = 0;
    for (const auto& r : report.results) {
        verified += r.verified ? 1 : 0;
        runs += static_cast<int>(r.samples.size() + r.warmups.size());
    }
    const int failed = static_cast<int>(report.results.size()) - verified;
    out << "\n" << programs.size() << " programs, " << report.results.size() << " cases at size " << options.size
        << (shard ? " in shard " + std::to_string(shard->index) + " of " + std::to_string(shard->count) : "") << ": " << verified << " verified, " << failed << " failed"
        << (skipped > 0 ? ", " + std::to_string(skipped) + " skipped (not run under sanitizers)" : "") << "; "
        << runs << " runs in " << fixed(report.elapsed_s, 1) << " s\n";

    if (!options.json_path.empty()) {
        try {
            write_report(report, options.json_path);
        } catch (const std::exception& e) {
            progress << "suite run: " << e.what() << "\n";
            return 2;
        }
    }
    return failed == 0 ? 0 : 1;
}

}  // namespace suite
