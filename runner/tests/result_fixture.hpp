// A small result with figures chosen to be exact in binary, so that every
// median, MAD and sum an exporter prints can be checked by hand:
//   alpha/main, 3 runs: wall 0.5, 0.75, 1.0 (median 0.75, MAD 0.25);
//     user+sys 0.375, 0.625, 0.75 (median 0.625, MAD 0.125);
//     peak 1024, 2048, 1024 KiB (median 1 MiB = 1048576 bytes);
//     minor faults 100, 300, 200 (median 200, MAD 100), no other faults or switches
//   beta/main: failed on its second counted run; arguments that need quoting
//   gamma/x, 1 run, no arguments: wall 0.125, user+sys 0.125, peak 4096 KiB
#pragma once

#include "store/result_files.hpp"

namespace suite::testing {

inline Sample sample(double wall, double user, double sys, long rss_kb, long minor_faults = 0) {
    Sample s;
    s.wall_s = wall;
    s.user_s = user;
    s.sys_s = sys;
    s.max_rss_kb = rss_kb;
    s.minor_faults = minor_faults;
    return s;
}

inline RunReport fixture_report(const std::string& host = "vm", const std::string& compiler = "GNU 12.2.0") {
    RunReport r;
    r.metadata = suite::settings_from_json({{"date_utc", "2026-12-16T15:00:00Z"},
                  {"host", host},
                  {"cpu_model", "Test CPU"},
                  {"logical_cpus", 2},
                  {"kernel", "Linux 6.1 x86_64"},
                  {"size", "default"},
                  {"runs", 3},
                  {"warmups", 1},
                  {"shuffle_seed", 7}});
    Configuration gcc;
    gcc.name = "gcc";
    gcc.build_dir = "/src/build/release";
    gcc.build = {{"compiler", compiler}, {"flags", "-O2"}, {"sanitized", false}, {"commit", "0123456789abcdef"}};
    r.configurations = {gcc};
    CaseResult alpha;
    alpha.program = "alpha";
    alpha.case_name = "main";
    alpha.args = {"10"};
    alpha.verified = true;
    alpha.warmups = {sample(2.0, 1.0, 0.5, 512)};
    alpha.samples = {sample(0.5, 0.25, 0.125, 1024, 100), sample(0.75, 0.5, 0.125, 2048, 300),
                     sample(1.0, 0.5, 0.25, 1024, 200)};
    CaseResult beta;
    beta.program = "beta";
    beta.case_name = "main";
    beta.args = {"a,b", "say \"hi\""};
    beta.verified = false;
    beta.failure = "run 2 of 3: exit status 1, expected 0";
    beta.warmups = {sample(0.25, 0.125, 0.0, 256)};
    beta.samples = {sample(0.25, 0.125, 0.0, 256)};
    CaseResult gamma;
    gamma.program = "gamma";
    gamma.case_name = "x";
    gamma.verified = true;
    gamma.samples = {sample(0.125, 0.0625, 0.0625, 4096)};
    r.results = {alpha, beta, gamma};
    for (auto& c : r.results) {
        c.configuration = "gcc";
        for (auto* list : {&c.warmups, &c.samples}) {
            for (std::size_t i = 0; i < list->size(); ++i) {
                (*list)[i].round = static_cast<int>(i);
            }
        }
    }
    r.elapsed_s = 10;
    return r;
}

// The same cases with every time (wall, user, sys) scaled: another configuration.
inline RunReport scaled(RunReport r, double factor) {
    for (auto& c : r.results) {
        for (auto& s : c.samples) {
            s.wall_s *= factor;
            s.user_s *= factor;
            s.sys_s *= factor;
        }
    }
    return r;
}

// One run of four configurations, each a scaled copy of the fixture's:
// the baseline, one twice as fast, one 1.5 times and one twice as slow.
inline RunReport four_configurations() {
    const RunReport base = fixture_report();
    RunReport r = base;
    r.configurations.clear();
    r.results.clear();
    const std::pair<const char*, double> configurations[] = {{"base", 1.0}, {"half", 0.5}, {"slower", 1.5}, {"double", 2.0}};
    for (const auto& [name, factor] : configurations) {
        Configuration c = base.configurations[0];
        c.name = name;
        c.env = {std::string("SCALE=") + name};
        r.configurations.push_back(c);
    }
    for (std::size_t k = 0; k < base.results.size(); ++k) {
        for (const auto& [name, factor] : configurations) {
            CaseResult c = scaled(base, factor).results[k];
            c.configuration = name;
            r.results.push_back(c);
        }
    }
    return r;
}

}  // namespace suite::testing
