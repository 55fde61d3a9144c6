#include "analysis/compare.hpp"

#include <map>
#include <ostream>
#include <stdexcept>

#include "results/text_table.hpp"

namespace suite {

namespace {

// One figure of every counted run.
template <typename Figure>
std::vector<double> figures(const CaseResult& r, Figure figure) {
    std::vector<double> values;
    for (const auto& s : r.samples) {
        values.push_back(static_cast<double>(figure(s)));
    }
    return values;
}

std::vector<double> walls(const CaseResult& r) {
    return figures(r, [](const Sample& s) { return s.wall_s; });
}

double median_faults(const CaseResult& r) {
    return median(figures(r, [](const Sample& s) { return s.minor_faults + s.major_faults; }));
}

double median_switches(const CaseResult& r) {
    return median(figures(r, [](const Sample& s) { return s.voluntary_switches + s.involuntary_switches; }));
}

// Within a file of several configurations a case appears once per configuration.
std::string key_of(const CaseResult& r, const RunReport& in) {
    return r.program + "/" + r.case_name + (in.configurations.size() > 1 ? " [" + r.configuration + "]" : "");
}

// "A a.json: 2026-12-16T15:00:00Z, GNU 12.2.0 -O2 ..., size default, 5 runs, env ..."
std::string describe(const RunReport& r, const std::string& name) {
    const auto& m = r.metadata;
    auto text = [](const nlohmann::json& j, const char* field) {
        return j.contains(field) && j[field].is_string() ? j[field].get<std::string>() : std::string();
    };
    const nlohmann::json build =
        r.configurations.size() == 1 ? r.configurations[0].build : nlohmann::json(nlohmann::json::object());
    std::string line = name + ":";
    auto part = [&](const std::string& p) {
        if (!p.empty()) {
            line += (line.back() == ':' ? " " : ", ") + p;
        }
    };
    part(text(m, "date_utc"));
    part(text(build, "compiler") + (text(build, "flags").empty() ? "" : " " + text(build, "flags")));
    part(text(m, "size").empty() ? "" : "size " + text(m, "size"));
    part(m.contains("runs") ? std::to_string(m.value("runs", 0)) + " runs" : "");
    for (const auto& c : r.configurations) {
        std::string env = r.configurations.size() > 1 ? "configuration " + c.name : "";
        for (const auto& e : c.env) {
            env += (env.empty() ? "env " : " ") + e;
        }
        part(env);
    }
    return line;
}

}  // namespace

std::string verdict_for(const RatioEstimate& ratio, bool enough_runs) {
    if (!enough_runs) {
        return "too few runs";
    }
    if (ratio.high < 1.0) {
        return "faster";
    }
    if (ratio.low > 1.0) {
        return "slower";
    }
    return "no significant change";
}

Comparison compare_reports(const RunReport& a, const std::string& a_name, const RunReport& b,
                           const std::string& b_name) {
    std::string unverified;
    for (const auto* side : {&a, &b}) {
        for (const auto& r : side->results) {
            if (!r.verified || r.samples.empty()) {
                unverified += "\n  " + (side == &a ? a_name : b_name) + ": " + key_of(r, *side) + ": " +
                              (r.failure.empty() ? "no verified samples" : r.failure);
            }
        }
    }
    if (!unverified.empty()) {
        throw std::invalid_argument("refusing to compare unverified runs:" + unverified);
    }

    std::map<std::string, const CaseResult*> in_b;
    for (const auto& r : b.results) {
        in_b[key_of(r, b)] = &r;
    }
    Comparison c;
    std::vector<std::pair<const CaseResult*, const CaseResult*>> matched;
    for (const auto& r : a.results) {
        const auto it = in_b.find(key_of(r, a));
        if (it == in_b.end()) {
            c.unmatched.push_back(key_of(r, a) + ": only in " + a_name);
        } else if (it->second->args != r.args) {
            c.unmatched.push_back(key_of(r, a) + ": arguments differ");
            in_b.erase(it);
        } else {
            matched.emplace_back(&r, it->second);
            in_b.erase(it);
        }
    }
    for (const auto& r : b.results) {
        if (in_b.count(key_of(r, b)) != 0) {
            c.unmatched.push_back(key_of(r, b) + ": only in " + b_name);
        }
    }

    std::vector<std::pair<std::vector<double>, std::vector<double>>> pairs;
    bool all_enough = true;
    for (const auto& [ra, rb] : matched) {
        pairs.emplace_back(walls(*ra), walls(*rb));
    }
    const BootstrapResult boot = bootstrap_ratios(pairs);
    for (std::size_t i = 0; i < matched.size(); ++i) {
        const bool enough = pairs[i].first.size() >= min_runs_for_verdict && pairs[i].second.size() >= min_runs_for_verdict;
        all_enough = all_enough && enough;
        const CaseResult& ra = *matched[i].first;
        const CaseResult& rb = *matched[i].second;
        CaseComparison x{ra.program, ra.case_name, median(pairs[i].first), median(pairs[i].second), boot.ratios[i],
                         verdict_for(boot.ratios[i], enough)};
        x.faults_a = median_faults(ra);
        x.faults_b = median_faults(rb);
        x.switches_a = median_switches(ra);
        x.switches_b = median_switches(rb);
        c.cases.push_back(x);
    }
    c.geometric_mean = boot.geometric_mean;
    c.geometric_verdict = matched.empty() ? "nothing to compare" : verdict_for(boot.geometric_mean, all_enough);
    return c;
}

void print_comparison(const Comparison& c, const RunReport& a, const std::string& a_name, const RunReport& b,
                      const std::string& b_name, bool markdown, std::ostream& out) {
    const std::string bullet = markdown ? "- " : "";
    out << bullet << describe(a, "A " + a_name) << "\n" << bullet << describe(b, "B " + b_name) << "\n\n";
    TextTable table({"program", "case", ">median A", ">median B", ">B/A", ">95% interval", "verdict", ">faults A/B",
                     ">switches A/B"});
    auto interval = [](const RatioEstimate& r) { return "[" + fixed(r.low, 3) + ", " + fixed(r.high, 3) + "]"; };
    for (const auto& x : c.cases) {
        table.add({x.program, x.case_name, format_seconds(x.median_a), format_seconds(x.median_b), fixed(x.ratio.ratio, 3),
                   interval(x.ratio), x.verdict, format_count(x.faults_a) + "/" + format_count(x.faults_b),
                   format_count(x.switches_a) + "/" + format_count(x.switches_b)});
    }
    if (!c.cases.empty()) {
        table.add({"geometric mean", "(" + std::to_string(c.cases.size()) + (c.cases.size() == 1 ? " case)" : " cases)"), "", "",
                   fixed(c.geometric_mean.ratio, 3), interval(c.geometric_mean), c.geometric_verdict, "", ""});
    }
    out << (markdown ? table.markdown() : table.plain());
    if (!c.unmatched.empty()) {
        out << "\n" << (markdown ? "Not compared:\n\n" : "not compared:\n");
        for (const auto& u : c.unmatched) {
            out << (markdown ? "- " : "  ") << u << "\n";
        }
    }
    out << "\nB/A is the ratio of median wall times (below 1: B is faster), with a "
        << "95% bootstrap interval over the raw samples. Faults (minor + major) and switches (voluntary +\n"
        << "involuntary) are medians per run.\n";
}

}  // namespace suite
