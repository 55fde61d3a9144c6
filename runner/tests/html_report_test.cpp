// The HTML report: self-contained, and, rendered by a real browser, showing
// every program and configuration with the figures of its input.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>

#include <gtest/gtest.h>

#include "measure/metadata.hpp"
#include "png_image.hpp"
#include "result_fixture.hpp"
#include "output/html_report.hpp"
#include "output/report_conditions.hpp"
#include "model/json_fields.hpp"
#include "test_support.hpp"

namespace {

using suite::LoadedRun;
using suite::testing::fixture_report;
using suite::testing::scaled;

std::vector<LoadedRun> four_configurations() { return {{"four.json", suite::testing::four_configurations()}}; }

// Two configurations run interleaved for six rounds, where the ratio of the
// medians and the median of the per-round ratios differ. alpha/main, CPU
// time (user) per round: base 1, 2, 0.5, 4, 1, 2 and other 2, 2.5, 0.875,
// 4.5, 1.5, 2.5 (medians 1.5 and 2.25: their ratio is 1.5); wall time 1 s
// and 2 s in every round. gamma/x: the same figures under both.
const double base_cpu[] = {1, 2, 0.5, 4, 1, 2};
const double other_cpu[] = {2, 2.5, 0.875, 4.5, 1.5, 2.5};

std::vector<LoadedRun> paired_rounds() {
    suite::RunReport r = fixture_report();
    suite::Configuration other = r.configurations[0];
    r.configurations[0].name = "base";
    other.name = "other";
    r.configurations.push_back(other);
    r.results.clear();
    for (const char* name : {"base", "other"}) {
        for (const char* program : {"alpha", "gamma"}) {
            suite::CaseResult c;
            c.program = program;
            c.case_name = program == std::string("alpha") ? "main" : "x";
            c.configuration = name;
            c.verified = true;
            const bool alpha_other = program == std::string("alpha") && name == std::string("other");
            for (int round = 0; round < 6; ++round) {
                suite::Sample s = suite::testing::sample(alpha_other ? 2.0 : 1.0,
                                                         alpha_other ? other_cpu[round] : base_cpu[round], 0, 1024);
                s.round = round;
                c.samples.push_back(s);
            }
            r.results.push_back(c);
        }
    }
    r.metadata.runs = 6;
    return {{"paired.json", r}};
}

// The figures the paired comparison must show, worked out here from the
// samples: per-round ratios, their median (of the middle two of six) and,
// with six rounds, an interval from the smallest to the largest ratio (the
// distribution-free interval of a median; bootstrap medians lie within it).
struct Expected {
    std::string ratio, interval, geometric_mean, ratio_of_medians;
};
Expected expected_paired() {
    std::vector<double> ratios;
    for (int i = 0; i < 6; ++i) {
        ratios.push_back(other_cpu[i] / base_cpu[i]);
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = (ratios[2] + ratios[3]) / 2;  // 1.375
    auto three = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", v);
        return std::string(text);
    };
    // gamma's ratio is 1, so the geometric mean is the square root of alpha's.
    return {three(median), "[" + three(ratios.front()) + ", " + three(ratios.back()) + "]", three(std::sqrt(median)),
            three(2.25 / 1.5)};
}

// The page without the column headings each cell carries for a narrow
// screen, so that a row reads as its cells' figures in order.
std::string unlabelled(const std::string& html) {
    static const std::regex label(" data-label=\"[^\"]*\"");
    return std::regex_replace(html, label, "");
}

// The texts a reader must find: every case and configuration, each median
// (the fixture's 0.75 s and 0.125 s times the scale), each ratio and
// geometric mean, the peak memory, and the failure.
const std::vector<std::string> expected_texts{
    "alpha/main", "beta/main", "gamma/x", "base", "half", "slower", "double",
    "750.0 ms", "375.0 ms", "1.125 s", "1.500 s",   // alpha's medians
    "125.0 ms", "62.50 ms", "187.5 ms", "250.0 ms",  // gamma's
    "0.500", "1.500", "2.000",                       // ratios and geometric means
    "2.0 MiB", "4.0 MiB",                            // peak memory of alpha and gamma
    "run 2 of 3: exit status 1, expected 0"};

TEST(HtmlReport, SelfContainedWithEveryCaseAndConfiguration) {
    const std::string html = suite::html_report(four_configurations());
    for (const auto& text : expected_texts) {
        EXPECT_NE(html.find(text), std::string::npos) << text;
    }
    // Nothing runs and nothing is fetched.
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("http"), std::string::npos);
    EXPECT_EQ(html.find("url("), std::string::npos);
    EXPECT_NE(html.find("<svg"), std::string::npos);
    EXPECT_NE(html.find("name=\"viewport\""), std::string::npos);
    EXPECT_NE(html.find("@media print"), std::string::npos);
}

// Runs from two machines are two sections, each with its own baseline,
// unless they are to be compared across machines.
TEST(HtmlReport, MachinesApartUnlessAsked) {
    const std::vector<LoadedRun> runs{{"a.json", fixture_report("vm")},
                                      {"b.json", scaled(fixture_report("other-host"), 0.5)}};
    const std::string apart = suite::html_report(runs);
    EXPECT_NE(apart.find("<h2>vm (Test CPU)</h2>"), std::string::npos);
    EXPECT_NE(apart.find("<h2>other-host (Test CPU)</h2>"), std::string::npos);
    EXPECT_EQ(apart.find("0.500"), std::string::npos) << "compared across machines";
    suite::ReportOptions across;
    across.across_machines = true;
    const std::string together = suite::html_report(runs, across);
    EXPECT_NE(together.find("<h2>all machines</h2>"), std::string::npos);
    EXPECT_NE(together.find("0.500"), std::string::npos);
    EXPECT_NE(together.find("Runs from different machines are compared"), std::string::npos);
}

// The report shows the paired comparison on the metric chosen (CPU time by
// default), as `compare` does, and says which metric it is.
// Verdicts are marked by their word and a class that colours it.
const std::string slower_cell = "<td><span class=\"verdict v-slower\">slower</span></td>";
const std::string same_cell = "<td><span class=\"verdict v-same\">no significant change</span></td>";

TEST(HtmlReport, RatiosAreThePairedOnesOfTheChosenMetric) {
    const Expected e = expected_paired();
    ASSERT_EQ(e.ratio, "1.375");
    ASSERT_EQ(e.interval, "[1.125, 2.000]");
    const std::string html = unlabelled(suite::html_report(paired_rounds()));
    EXPECT_NE(html.find("Ratios compare <strong>cpu time (user + sys)</strong>"), std::string::npos);
    EXPECT_NE(html.find("<th>cpu ratio</th>"), std::string::npos);
    EXPECT_NE(html.find("<td>" + e.ratio + "</td><td>" + e.interval + "</td><td>6</td>" + slower_cell),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<td>1.000</td><td>[1.000, 1.000]</td><td>6</td>" + same_cell), std::string::npos);
    EXPECT_NE(html.find("<td>2</td><td>" + e.geometric_mean + "</td>"), std::string::npos) << html;
    EXPECT_EQ(html.find("<td>" + e.ratio_of_medians + "</td>"), std::string::npos) << "unpaired ratio shown";

    suite::ReportOptions wall;
    wall.metric = suite::Metric::wall;
    const std::string by_wall = unlabelled(suite::html_report(paired_rounds(), wall));
    EXPECT_NE(by_wall.find("Ratios compare <strong>wall time</strong>"), std::string::npos);
    EXPECT_NE(by_wall.find("<td>2.000</td><td>[2.000, 2.000]</td><td>6</td>" + slower_cell), std::string::npos);
}

// The report opens with what changed: the geometric means, then the cases
// with a verdict of change, furthest from 1 first (in the worked run: 3.320,
// 2.614, 0.653, 0.813, 1.189, 1.061, 0.949, 1.037, by the size of their log),
// each linking to its case's section; the method and conditions after.
TEST(HtmlReport, OpensWithWhatChangedLargestFirst) {
    const std::string html = unlabelled(suite::html_report(suite::read_runs(std::filesystem::path(SUITE_WORKED_RUN))));
    const auto changed = html.find("What changed");
    ASSERT_NE(changed, std::string::npos);
    EXPECT_LT(changed, html.find("<h3>Method</h3>"));
    EXPECT_LT(html.find("<h3>Method</h3>"), html.find("<h3>Configurations</h3>"));
    EXPECT_LT(html.find("<h3>Configurations</h3>"), html.find("<section class=\"case\""));
    std::size_t at = html.find("Cases that changed");
    ASSERT_NE(at, std::string::npos);
    for (const std::string ratio : {"3.320", "2.614", "0.653", "0.813", "1.189", "1.061", "0.949", "1.037"}) {
        const auto next = html.find("<td>" + ratio + "</td>", at);
        EXPECT_NE(next, std::string::npos) << ratio;
        EXPECT_LT(next, html.find("<h3>Warnings</h3>")) << ratio;
        at = next;
    }
    for (const std::string key : {"dendra/depth_16", "ropeknit/no_arguments", "ropeknit2/no_arguments",
                                  "ropeknit-raw/no_arguments"}) {
        EXPECT_NE(html.find("<a href=\"#" + key + "\">"), std::string::npos) << key;
        EXPECT_NE(html.find("<section class=\"case\" id=\"" + key + "\">"), std::string::npos) << key;
    }
    EXPECT_NE(html.find("<span class=\"verdict v-faster\">faster</span>"), std::string::npos);
}

// A run's control configuration is named as such beside its name, as the
// baseline is; a run without one marks none.
TEST(HtmlReport, TheControlIsMarkedAmongTheConfigurations) {
    auto runs = paired_rounds();
    EXPECT_EQ(suite::html_report(runs).find("(control)"), std::string::npos);
    runs[0].report.control = "other";
    const std::string html = suite::html_report(runs);
    EXPECT_NE(html.find("base <em>(baseline)</em></td>"), std::string::npos) << html;
    EXPECT_NE(html.find("other <em>(control)</em></td>"), std::string::npos) << html;
}

// The conditions as named rows in words: what the machine did not say is
// "unknown", an empty inherited environment "none", and a setting the run
// did not use (null, an empty list) has no row at all.
TEST(HtmlReport, ConditionsAreNamedRowsWithNoneBlank) {
    using Rows = std::vector<std::pair<std::string, std::string>>;
    const auto rows_of = [](const nlohmann::json& metadata) {
        Rows rows;
        for (const auto& c : suite::named_conditions(suite::settings_from_json(metadata))) {
            rows.emplace_back(c.name, c.value);
        }
        return rows;
    };
    const nlohmann::json worked = {
        {"host", "vm"}, {"size", "default"}, {"runs", 10}, {"measure", nlohmann::json::array()},
        {"cpu_pin", nullptr}, {"shard", nullptr}, {"timeout_override_s", nullptr}, {"tolerance", nullptr},
        {"max_runs", 50}, {"min_time_s", 1.0}, {"shuffle_seed", 4880494},
        {"conditions", {{"governor", nullptr}, {"boost", nullptr}, {"smt", false}, {"aslr", 2}, {"hypervisor", true},
                        {"cpus_online", "0-1"}, {"inherited_env", nlohmann::json::array()},
                        {"load_before", {9.95, 9.48, 9.16}}}}};
    EXPECT_EQ(rows_of(worked), (Rows{{"frequency governor", "unknown"},
                                     {"boost", "unknown"},
                                     {"simultaneous multithreading", "off"},
                                     {"address space randomisation", "full (2)"},
                                     {"under a hypervisor", "yes"},
                                     {"CPUs online", "0-1"},
                                     {"inherited environment", "none"},
                                     {"load before (1, 5, 15 min)", "9.95, 9.48, 9.16"},
                                     {"least counted time per case", "1.000 s"},
                                     {"most runs per case", "50"},
                                     {"seed of the run order", "4880494"}}));
    const nlohmann::json sharded = {
        {"measure", {"heap"}}, {"cpu_pin", 1}, {"resumed", 2}, {"future_field", "x"},
        {"empty_list", nlohmann::json::array()},
        {"shard", {{"index", 1}, {"count", 4}, {"index_from", "--shard"}, {"job", {{"SLURM_JOB_ID", "4812"}}}}},
        {"conditions", {{"boost", true}, {"aslr", 0}, {"inherited_env", {"LD_PRELOAD=/x.so"}}, {"numa", nullptr}}}};
    EXPECT_EQ(rows_of(sharded), (Rows{{"boost", "on"},
                                      {"address space randomisation", "off (0)"},
                                      {"inherited environment", "LD_PRELOAD=/x.so"},
                                      {"measured besides time", "heap"},
                                      {"pinned to CPU", "1"},
                                      {"shard", "2 of 4 (index from --shard); SLURM_JOB_ID=4812"},
                                      {"resumed", "2 times"},
                                      {"future_field", "x"}}));
    // In the page: no raw object, and no row without a value.
    const std::string html = suite::html_report(suite::read_runs(std::filesystem::path(SUITE_WORKED_RUN)));
    EXPECT_EQ(html.find("{&quot;aslr"), std::string::npos);
    EXPECT_NE(html.find("address space randomisation"), std::string::npos);
    EXPECT_EQ(html.find("<span class=\"long\"></span>"), std::string::npos);
}

class Browser : public ::testing::Test {
protected:
    void SetUp() override {
        chromium = suite::find_on_path("chromium");
        if (chromium.empty()) {
            GTEST_SKIP() << "chromium is not installed (tools/bootstrap --tests installs it): the report was not rendered";
        }
        page = dir.write("report.html", suite::html_report(four_configurations()));
    }

    suite::RunResult chromium_run(const std::vector<std::string>& extra) {
        return suite::testing::headless_chromium(chromium, dir.path() / "profile", page, extra);
    }

    suite::testing::TempDir dir;
    std::string chromium;
    std::filesystem::path page;
};

// What the browser shows of the paired comparison: the figures worked out
// from the samples above, not the ratio of the medians.
TEST_F(Browser, DomShowsThePairedRatios) {
    page = dir.write("paired.html", suite::html_report(paired_rounds()));
    auto run = chromium_run({"--dump-dom"});
    ASSERT_TRUE(run.exited && run.status == 0) << suite::describe_end(run) << "\n" << run.err;
    run.out = unlabelled(run.out);
    const Expected e = expected_paired();
    EXPECT_NE(run.out.find("<strong>cpu time (user + sys)</strong>"), std::string::npos);
    EXPECT_NE(run.out.find("<td>" + e.ratio + "</td><td>" + e.interval + "</td><td>6</td>" + slower_cell),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(">" + e.ratio + "</text>"), std::string::npos) << "the bar's label";
    EXPECT_NE(run.out.find("<td>" + e.geometric_mean + "</td>"), std::string::npos);
    EXPECT_EQ(run.out.find("<td>" + e.ratio_of_medians + "</td>"), std::string::npos);
}

TEST_F(Browser, DomHoldsEveryCaseConfigurationAndFigure) {
    const auto run = chromium_run({"--dump-dom"});
    ASSERT_TRUE(run.exited && run.status == 0) << suite::describe_end(run) << "\n" << run.err;
    EXPECT_NE(run.out.find("<svg"), std::string::npos);
    for (const auto& text : expected_texts) {
        EXPECT_NE(run.out.find(text), std::string::npos) << text;
    }
}

// The screenshot has the size asked for, is far from blank, and shows the
// bars of all four configurations in their colours.
TEST_F(Browser, ScreenshotShowsTheCharts) {
    const auto shot = dir.path() / "report.png";
    // Tall enough for the first case's charts below what changed, the
    // warnings, the method and the configurations.
    const auto run = chromium_run({"--window-size=1000,2400", "--screenshot=" + shot.string()});
    ASSERT_TRUE(run.exited && run.status == 0) << suite::describe_end(run) << "\n" << run.err;
    const auto image = suite::testing::decode_png(suite::read_text_file(shot));
    EXPECT_EQ(image.width, 1000u);
    EXPECT_EQ(image.height, 2400u);
    const std::uint8_t palette[4][3] = {{0x00, 0x72, 0xb2}, {0xe6, 0x9f, 0x00}, {0x00, 0x9e, 0x73}, {0xcc, 0x79, 0xa7}};
    std::size_t not_white = 0, in_colour[4] = {0, 0, 0, 0};
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.at(x, y);
            not_white += (p[0] < 240 || p[1] < 240 || p[2] < 240) ? 1 : 0;
            for (int c = 0; c < 4; ++c) {
                in_colour[c] += std::abs(p[0] - palette[c][0]) + std::abs(p[1] - palette[c][1]) +
                                            std::abs(p[2] - palette[c][2]) <
                                        24
                                    ? 1
                                    : 0;
            }
        }
    }
    EXPECT_GT(not_white, image.width * image.height / 50) << "the page is nearly blank";
    for (int c = 0; c < 4; ++c) {
        EXPECT_GT(in_colour[c], 500u) << "no bars in the colour of configuration " << c;
    }
    if (const char* keep = std::getenv("SUITE_KEEP_SCREENSHOT")) {
        std::filesystem::copy_file(shot, keep, std::filesystem::copy_options::overwrite_existing);
    }
}


// A page that shows the report in a frame of the width asked for (a browser
// window is at least 500 px wide) and, once the report is laid out, measures
// every table against the box it sits in and every cell against the frame,
// and writes what sticks out into the page: a table wider than its box hides
// its right-hand columns (the verdict among them) behind a scroll.
// The report as the value of an iframe's srcdoc attribute.
std::string srcdoc_quoted(const std::string& report) {
    std::string quoted;
    for (char ch : report) {
        quoted += ch == '&' ? "&amp;" : ch == '"' ? "&quot;" : std::string(1, ch);
    }
    return quoted;
}

std::string framed_with_probe(const std::string& report, int width) {
    const std::string quoted = srcdoc_quoted(report);
    return R"html(<!DOCTYPE html><html><body style="margin:0"><script>
function probe(frame) {
  var doc = frame.contentDocument, found = [], view = doc.documentElement.clientWidth;
  var tables = doc.querySelectorAll('table');
  tables.forEach(function (t, i) {
    var box = t.parentElement.clientWidth, wide = Math.ceil(t.getBoundingClientRect().width);
    if (Math.max(t.scrollWidth, wide) > box) found.push('table ' + i + ': ' + wide + ' px in ' + box);
    var hidden = Array.prototype.filter.call(t.querySelectorAll('th,td'), function (c) {
      return c.getBoundingClientRect().right > view + 0.5 || c.scrollWidth > c.clientWidth + 1;
    });
    if (hidden.length)
      found.push('table ' + i + ': ' + hidden.length + ' cells out of sight, "' + hidden[0].textContent + '" first');
  });
  if (doc.documentElement.scrollWidth > view) found.push('page: ' + doc.documentElement.scrollWidth + ' px in ' + view);
  var out = document.createElement('pre');
  out.id = 'overflow';
  out.textContent = view + ' px, ' + tables.length + ' tables' +
                    found.map(function (f) { return '\n' + f; }).join('') + '[end]';
  document.body.appendChild(out);
}
</script><iframe onload="probe(this)" style="border:0;height:900px;width:)html" +
           std::to_string(width) + "px\" srcdoc=\"" + quoted + "\"></iframe></body></html>";
}

// What the probe found, from the page the browser dumped.
std::string overflow_found(const std::string& dom) {
    const std::string start = "<pre id=\"overflow\">";
    const auto begin = dom.find(start);
    const auto end = dom.find("[end]", begin);
    return begin == std::string::npos || end == std::string::npos
               ? "no probe result"
               : dom.substr(begin + start.size(), end - begin - start.size());
}

// The worked allocator comparison (four configurations, four cases), laid
// out at a phone's width and a desktop's: twelve tables (geometric means,
// the cases that changed, configurations, conditions, and per case its
// figures and its counts of faults and switches), none wider than its box and no cell outside the
// frame.
class Fits : public Browser, public ::testing::WithParamInterface<int> {};

TEST_P(Fits, NoTableOverflowsItsBox) {
    const int width = GetParam();
    const std::string report = suite::html_report(suite::read_runs(std::filesystem::path(SUITE_WORKED_RUN)));
    page = dir.write("framed.html", framed_with_probe(report, width));
    const auto run = chromium_run({"--window-size=1600,1000", "--dump-dom"});
    ASSERT_TRUE(run.exited && run.status == 0) << suite::describe_end(run) << "\n" << run.err;
    EXPECT_EQ(overflow_found(run.out), std::to_string(width) + " px, 12 tables");
}

INSTANTIATE_TEST_SUITE_P(Widths, Fits, ::testing::Values(390, 1440));

// The first screen of a desktop (1440 x 900) shows what the reader came
// for: every geometric mean with its verdict and the largest changes.
TEST_F(Browser, FirstScreenShowsTheGeometricMeansAndVerdicts) {
    const std::string quoted =
        srcdoc_quoted(suite::html_report(suite::read_runs(std::filesystem::path(SUITE_WORKED_RUN))));
    page = dir.write("first.html", R"html(<!DOCTYPE html><html><body style="margin:0"><script>
function probe(frame) {
  var doc = frame.contentDocument, tables = doc.querySelectorAll('table');
  var first = doc.querySelector('table.changes tbody tr');
  var out = document.createElement('pre');
  out.id = 'overflow';
  out.textContent = 'means end ' + Math.round(tables[0].getBoundingClientRect().bottom) + ', first change end ' +
                    Math.round(first.getBoundingClientRect().bottom) + '[end]';
  document.body.appendChild(out);
}
</script><iframe onload="probe(this)" style="border:0;height:900px;width:1440px" srcdoc=")html" + quoted +
                                       "\"></iframe></body></html>");
    const auto run = chromium_run({"--window-size=1600,1000", "--dump-dom"});
    ASSERT_TRUE(run.exited && run.status == 0) << suite::describe_end(run) << "\n" << run.err;
    const std::string found = overflow_found(run.out);
    int means = 0, change = 0;
    ASSERT_EQ(std::sscanf(found.c_str(), "means end %d, first change end %d", &means, &change), 2) << found;
    EXPECT_LT(means, 900) << found;
    EXPECT_LT(change, 900) << found;
}

}  // namespace
