#include "cli/run_command.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ostream>
#include <stdexcept>

#include "analysis/summary.hpp"
#include "cli/progress.hpp"
#include "measure/benchmark.hpp"
#include "measure/metadata.hpp"
#include "plan/case_table.hpp"
#include "plan/manifest.hpp"
#include "results/result_file.hpp"
#include "results/text_table.hpp"

namespace suite {

namespace {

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

// The programs named, in the order named, then those carrying a tag asked
// for, in the manifest's order.
std::vector<ManifestProgram> select_programs(const Manifest& manifest, const std::vector<std::string>& wanted,
                                             const std::vector<std::string>& tags) {
    if (wanted.empty() && tags.empty()) {
        return manifest.programs;
    }
    std::vector<ManifestProgram> chosen;
    auto take = [&](const ManifestProgram& p) {
        const bool taken = std::any_of(chosen.begin(), chosen.end(),
                                       [&](const ManifestProgram& c) { return c.name == p.name; });
        if (!taken) {
            chosen.push_back(p);
        }
    };
    std::vector<std::string> names;
    for (const auto& p : manifest.programs) {
        names.push_back(p.name);
    }
    for (const auto& name : wanted) {
        const auto p = std::find_if(manifest.programs.begin(), manifest.programs.end(),
                                    [&](const ManifestProgram& m) { return m.name == name; });
        if (p == manifest.programs.end()) {
            throw std::invalid_argument("no program '" + name + "' in " + manifest.file.string() + " (it has: " +
                                        (names.empty() ? "none" : joined(names, ", ")) + ")");
        }
        take(*p);
    }
    std::vector<std::string> known_tags;
    std::vector<bool> tag_used(tags.size(), false);
    for (const auto& p : manifest.programs) {
        if (tags.empty() || p.table.empty()) {
            continue;
        }
        for (const auto& tag : load_case_table(p.table).tags) {
            if (std::find(known_tags.begin(), known_tags.end(), tag) == known_tags.end()) {
                known_tags.push_back(tag);
            }
            const auto asked = std::find(tags.begin(), tags.end(), tag);
            if (asked != tags.end()) {
                tag_used[static_cast<std::size_t>(asked - tags.begin())] = true;
                take(p);
            }
        }
    }
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (!tag_used[i]) {
            std::sort(known_tags.begin(), known_tags.end());
            throw std::invalid_argument("no program has the tag '" + tags[i] + "' (tags: " +
                                        (known_tags.empty() ? "none" : joined(known_tags, ", ")) + ")");
        }
    }
    return chosen;
}

nlohmann::json run_metadata(const RunOptions& o, const Manifest& m, Launcher& launcher, double timeout_factor) {
    nlohmann::json meta = machine_facts();
    meta["size"] = o.size;
    meta["runs"] = o.runs;
    meta["warmups"] = o.warmups;
    meta["env"] = o.env;
    meta["timeout_override_s"] = o.timeout_s > 0 ? nlohmann::json(o.timeout_s) : nlohmann::json(nullptr);
    meta["timeout_factor"] = timeout_factor;
    meta["build"] = {{"build_dir", m.build_dir},         {"source_dir", m.source_dir}, {"compiler", m.compiler},
                     {"compiler_path", m.compiler_path}, {"build_type", m.build_type}, {"flags", m.flags},
                     {"sanitized", m.sanitized}};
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

int run_suite(const RunOptions& options, std::ostream& out, std::ostream& err) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };

    Manifest manifest;
    std::vector<ManifestProgram> programs;
    try {
        check_options(options);
        manifest = load_manifest(options.build_dir.empty() ? default_build_dir()
                                                           : std::filesystem::path(options.build_dir));
        programs = select_programs(manifest, options.programs, options.tags);
        if (programs.empty()) {
            throw std::invalid_argument("no programs to run in " + manifest.file.string());
        }
    } catch (const std::exception& e) {
        err << "suite run: " << e.what() << "\n";
        return 2;
    }

    Progress progress(err,
                      options.quiet               ? Progress::Mode::quiet
                      : options.progress_in_place ? Progress::Mode::in_place
                                                  : Progress::Mode::lines,
                      options.progress_in_place ? Progress::width_of(2) : 100);
    Launcher launcher(options.launcher_path.empty() ? default_launcher_path() : options.launcher_path);
    BenchmarkOptions bench;
    bench.runs = options.runs;
    bench.warmups = options.warmups;
    bench.env = options.env;
    bench.timeout_override_s = options.timeout_s;
    bench.timeout_factor = manifest.sanitized ? sanitizer_timeout_factor : 1;

    RunReport report;
    report.metadata = run_metadata(options, manifest, launcher, bench.timeout_factor);
    int skipped = 0;
    for (std::size_t p = 0; p < programs.size(); ++p) {
        const ManifestProgram& program = programs[p];
        const std::string counter = "[" + std::to_string(p + 1) + "/" + std::to_string(programs.size()) + "] ";
        if (program.table.empty()) {
            progress.note("suite: " + counter + program.name + ": " +
                          failed_result(report.results, program.name, "no case table"));
            continue;
        }
        CaseTable table;
        try {
            table = load_case_table(program.table);
        } catch (const std::exception& e) {
            progress.note("suite: " + counter + failed_result(report.results, program.name, e.what()));
            continue;
        }
        bool any = false;
        for (const Case& c : table.cases) {
            if (!c.in_size(options.size)) {
                continue;
            }
            any = true;
            // CTest leaves the same cases out of sanitizer builds.
            if (manifest.sanitized && !c.runs_sanitized()) {
                ++skipped;
                continue;
            }
            const std::string label = counter + program.name + "/" + c.name;
            auto show = [&](bool warmup, int index, int count, const RunResult& run) {
                progress.update("suite: " + label + (warmup ? " warm-up " : " run ") + std::to_string(index) + "/" +
                                std::to_string(count) + ": " + format_seconds(run.wall_s) + " (elapsed " +
                                format_seconds(elapsed()) + ")");
            };
            report.results.push_back(benchmark_case(launcher, program.path, c, bench, show));
            if (!report.results.back().verified) {
                progress.note("suite: " + label + " FAILED: " + report.results.back().failure);
            }
        }
        if (!any && size_is_optional(options.size)) {
            progress.note("suite: " + counter + program.name + ": no " + options.size + " case, skipped");
        } else if (!any) {
            progress.note("suite: " + counter + program.name + ": " +
                          failed_result(report.results, program.name,
                                        "no case of size '" + options.size + "' in " + program.table));
        }
    }
    report.elapsed_s = elapsed();
    progress.finish();

    print_table(report, out);
    int verified = 0, runs = 0;
    for (const auto& r : report.results) {
        verified += r.verified ? 1 : 0;
        runs += static_cast<int>(r.samples.size() + r.warmups.size());
    }
    const int failed = static_cast<int>(report.results.size()) - verified;
    out << "\n" << counted(static_cast<long>(programs.size()), "program") << ", "
        << counted(static_cast<long>(report.results.size()), "case") << " at size " << options.size << ": "
        << verified << " verified, " << failed << " failed"
        << (skipped > 0 ? ", " + std::to_string(skipped) + " skipped (not run under sanitizers)" : "") << "; "
        << counted(runs, "run") << " in " << format_seconds(report.elapsed_s) << "\n";

    if (!options.json_path.empty()) {
        try {
            write_report(report, options.json_path);
        } catch (const std::exception& e) {
            err << "suite run: " << e.what() << "\n";
            return 2;
        }
    }
    return failed == 0 ? 0 : 1;
}

}  // namespace suite
