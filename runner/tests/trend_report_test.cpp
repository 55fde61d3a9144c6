// The trend page of `suite history report`: self-contained, one chart per
// series with its change points labelled, the changes newest first; and,
// rendered by a real browser, showing them.
#include <cstdlib>
#include <map>
#include <regex>

#include <gtest/gtest.h>

#include "measure/metadata.hpp"
#include "model/json_fields.hpp"
#include "output/dashboard.hpp"
#include "output/history_text.hpp"
#include "output/series_chart.hpp"
#include "output/text_table.hpp"
#include "output/trend_report.hpp"
#include "png_image.hpp"
#include "test_support.hpp"

namespace suite {
namespace {

// `count` points of three runs level x 0.99, 1, 1.01, the level `after`
// from point `at` on, with the change at `at` given by hand.
Series series(const std::string& program, const std::string& case_name, std::size_t count, std::size_t at,
              double after) {
    Series s;
    s.key = {"node1", program, case_name, "base"};
    for (std::size_t i = 0; i < count; ++i) {
        const double level = i < at ? 1.0 : after;
        s.points.push_back({"rev" + std::to_string(i), {level * 0.99, level, level * 1.01}});
    }
    ChangePoint c;
    c.index = at;
    c.change = {after, after - 0.02, after + 0.02};
    c.verdict = after > 1 ? RatioVerdict::slower : RatioVerdict::faster;
    s.changes = {c};
    return s;
}

// A change 3 points ago, and one 9 points ago in a series whose case name
// needs escaping.
std::vector<Series> two_series() {
    return {series("eratos", "<b>&", 12, 3, 0.95), series("dendra", "depth", 13, 10, 1.1)};
}

TEST(TrendReport, SelfContainedWithAChartPerSeriesAndChangesNewestFirst) {
    const std::string html = trend_report(two_series(), TrendOptions{});
    EXPECT_EQ(html.find("<script"), std::string::npos);
    for (const char* fetch : {"src=", "<link", "url(", "href="}) {
        EXPECT_EQ(html.find(fetch), std::string::npos) << "nothing fetched: " << fetch;
    }
    std::size_t charts = 0;
    for (auto at = html.find("<svg"); at != std::string::npos; at = html.find("<svg", at + 1)) {
        ++charts;
    }
    EXPECT_EQ(charts, 2u);
    EXPECT_EQ(html.find("<b>&"), std::string::npos);
    EXPECT_NE(html.find("eratos/&lt;b&gt;&amp; base on node1"), std::string::npos);
    // The change labels: 1.1 is +10.0%, 0.95 is -5.0%; the interval 1.08 to 1.12.
    EXPECT_NE(html.find(">+10.0%</text>"), std::string::npos);
    EXPECT_NE(html.find(">-5.0%</text>"), std::string::npos);
    const auto newest = html.find("<td>dendra/depth base on node1</td><td>rev10</td><td>+10.0% (slower)</td>"
                                  "<td>+8.0% to +12.0%</td><td>3</td>");
    const auto older = html.find("<td>rev3</td><td>-5.0% (faster)</td>");
    ASSERT_NE(newest, std::string::npos) << html;
    ASSERT_NE(older, std::string::npos);
    EXPECT_LT(newest, older);
    // Revisions at both ends of the axis, without hovering.
    EXPECT_NE(html.find(">rev0</text>"), std::string::npos);
    EXPECT_NE(html.find(">rev12</text>"), std::string::npos);
}

// `history show` with long names, revisions as long as commits and many
// change points: the newest is named, the rest counted, and no line is
// wider than the terminal's 100 columns.
// The y axis's labels name their gridlines, which lie at one round step: the
// labels read back at that same step whatever it is (a step of 0.025 needs
// three decimals, or 1.025 reads 1.02 beside 1.05).
TEST(SeriesChart, AxisLabelsStandAtOneStep) {
    for (double after : {1.03, 1.05, 1.1, 1.3, 2.0, 0.9}) {
        const Series s = series("spectral", "order_2000", 20, 10, after);
        const std::string svg = series_chart(s, {0, s.points.size()}, {Metric::cpu, true}, "chart", true);
        const std::regex tick(R"re(<text class="tick"[^>]*text-anchor="end">([0-9.]+)×</text>)re");
        std::vector<double> labels;
        for (auto it = std::sregex_iterator(svg.begin(), svg.end(), tick); it != std::sregex_iterator(); ++it) {
            labels.push_back(std::stod((*it)[1].str()));
        }
        ASSERT_GE(labels.size(), 3U) << "after " << after << ": " << svg;
        for (std::size_t i = 2; i < labels.size(); ++i) {
            EXPECT_NEAR(labels[i] - labels[i - 1], labels[1] - labels[0], 1e-9)
                << "after " << after << ": labels " << labels[i - 2] << ", " << labels[i - 1] << ", " << labels[i];
        }
    }
}

TEST(HistoryTable, NewestChangesFitInAHundredColumns) {
    Series s = series("a_program_with_a_long_name", "a_case_with_an_even_longer_name_than_that", 40, 8, 1.1);
    for (std::size_t at : {14, 20, 26, 32}) {
        ChangePoint c = s.changes.front();
        c.index = at;
        s.changes.push_back(c);
    }
    for (auto& p : s.points) {
        p.revision = "0123456789abcdef0123456789abcdef0123456" + p.revision;
    }
    const std::string table = history_table({s}, HistoryTableOptions{});
    EXPECT_NE(table.find("0123456789ab +10.0% (4 before)"), std::string::npos) << table;
    for (const auto& line : testing::lines_of(table)) {
        EXPECT_LE(display_width(line), text_width) << line;
    }
}

class TrendBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        chromium = find_on_path("chromium");
        if (chromium.empty()) {
            GTEST_SKIP() << "chromium is not installed (tools/bootstrap installs it): the page was not rendered";
        }
        page = dir.write("trends.html", trend_report(two_series(), TrendOptions{}));
    }
    RunResult chromium_run(const std::vector<std::string>& extra) {
        return testing::headless_chromium(chromium, dir.path() / "profile", page, extra);
    }

    testing::TempDir dir;
    std::string chromium;
    std::filesystem::path page;
};

TEST_F(TrendBrowser, DomHoldsTheChangesAndTheirLabels) {
    const auto run = chromium_run({"--dump-dom"});
    ASSERT_TRUE(run.exited && run.status == 0) << describe_end(run) << "\n" << run.err;
    EXPECT_NE(run.out.find(">+10.0%</text>"), std::string::npos);
    EXPECT_NE(run.out.find("eratos/&lt;b&gt;&amp; base on node1"), std::string::npos);
    EXPECT_NE(run.out.find("<td>+8.0% to +12.0%</td>"), std::string::npos);
}

// The screenshot shows the medians' colour and the change lines' colour.
TEST_F(TrendBrowser, ScreenshotShowsTrendsAndChangeLines) {
    const auto shot = dir.path() / "trends.png";
    const auto run = chromium_run({"--window-size=800,1400", "--screenshot=" + shot.string()});
    ASSERT_TRUE(run.exited && run.status == 0) << describe_end(run) << "\n" << run.err;
    const auto image = testing::decode_png(read_text_file(shot));
    ASSERT_EQ(image.width, 800u);
    const int colours[2][3] = {{0x1f, 0x4e, 0x8c}, {0xc0, 0x39, 0x2b}};  // medians, change lines
    std::size_t seen[2] = {0, 0};
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.at(x, y);
            for (int c = 0; c < 2; ++c) {
                seen[c] += std::abs(p[0] - colours[c][0]) + std::abs(p[1] - colours[c][1]) +
                                   std::abs(p[2] - colours[c][2]) <
                               40
                           ? 1
                           : 0;
            }
        }
    }
    EXPECT_GT(seen[0], 200u) << "no medians drawn";
    EXPECT_GT(seen[1], 50u) << "no change lines drawn";
}

// A history of 12 series of 30 nights against a control: runs +-1% about
// their level, one series (dendra/depth_16 on node1) 6% slower from night
// 20, its change found by the detection itself; night 10 of every series
// run twice on its commit. Hostile names in one series.
std::vector<MetricSeries> twelve_series() {
    std::uint64_t state = 20270104;
    const auto noise = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0;
    };
    MetricSeries m;
    for (int k = 0; k < 12; ++k) {
        Series s;
        s.key = {k % 2 == 0 ? "node1" : "node2", k == 11 ? "</script><b>x" : k < 2 ? "dendra" : "eratos",
                 k < 2 ? "depth_16" : "case_" + std::to_string(k), k == 11 ? "../up" : "base"};
        s.against_control = true;
        for (int n = 0; n < 31; ++n) {
            const int night = n > 10 ? n - 1 : n;  // points 10 and 11 are night 10's two runs
            const double level = (k == 0 && night >= 20 ? 1.06 : 1.0) * (1 + 0.003 * noise());
            SeriesPoint p{"c" + std::to_string(night) + "f00d" + std::to_string(night), {}, 
                          "2026-12-" + std::string(night < 9 ? "0" : "") + std::to_string(night + 1) + "T02:30:00Z",
                          "/srv/results/night" + std::to_string(n) + ".json"};
            for (int r = 0; r < 10; ++r) {
                p.values.push_back(level * (1 + 0.01 * noise()));
            }
            s.points.push_back(p);
        }
        s.changes = find_change_points(s.points, DetectionRule{});
        m.series.push_back(s);
    }
    return {m};
}

class DashboardBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        chromium = find_on_path("chromium");
        if (chromium.empty()) {
            GTEST_SKIP() << "chromium is not installed (tools/bootstrap installs it): the dashboard was not rendered";
        }
        all = twelve_series();
        ASSERT_EQ(all[0].series[0].changes.size(), 1u) << "the 6% step is found";
        DashboardOptions options;
        options.control = "control";
        for (const auto& f : history_dashboard(all, options)) {
            files[f.name] = f.text;
            dir.write(f.name, f.text);
        }
        changed = series_page_name(all[0].series[0].key, Metric::cpu);
    }
    RunResult chromium_run(const std::filesystem::path& page, const std::vector<std::string>& extra) {
        return testing::headless_chromium(chromium, dir.path() / "profile", page, extra);
    }
    // What the probe found of the page laid out `width` px wide: any element
    // reaching past the frame, the smallest chart text as drawn (its font
    // size times the chart's scale), the first card's state and, once the
    // first point has the keyboard focus, the details shown.
    std::string probed(const std::string& name, int width) {
        std::string quoted;
        for (char ch : files.at(name)) {
            quoted += ch == '&' ? "&amp;" : ch == '"' ? "&quot;" : std::string(1, ch);
        }
        const std::string probe = R"html(<!DOCTYPE html><html><body style="margin:0"><script>
function probe(frame) {
  var doc = frame.contentDocument, view = doc.documentElement.clientWidth, found = [];
  doc.querySelectorAll('body *').forEach(function (e) {
    var r = e.getBoundingClientRect();
    if (r.width > 0 && r.right > view + 0.5 && !e.closest('title')) found.push(e.tagName + '.' + e.getAttribute('class') + ' ends at ' + Math.round(r.right));
  });
  var smallest = 99;
  doc.querySelectorAll('svg text').forEach(function (t) {
    var size = parseFloat(frame.contentWindow.getComputedStyle(t).fontSize) * t.getScreenCTM().a;
    if (t.getBoundingClientRect().width > 0) smallest = Math.min(smallest, size);
  });
  var card = doc.querySelector('ol.cards>li .state'), point = doc.querySelector('.plot a');
  if (point) point.focus();
  var detail = doc.getElementById('detail');
  var out = document.createElement('pre');
  out.id = 'probe';
  out.textContent = 'wide: ' + found.length + (found.length ? ' (' + found[0] + ')' : '') + '; smallest text ' +
    (smallest >= 11 ? 'at least 11' : smallest.toFixed(1)) + ' px; first card ' + (card ? card.className : '-') +
    '; detail ' + (detail ? detail.textContent : '-') + '[end]';
  document.body.appendChild(out);
}
</script><iframe onload="probe(this)" style="border:0;height:1200px;width:)html" +
                                  std::to_string(width) + "px\" srcdoc=\"" + quoted + "\"></iframe></body></html>";
        const auto page = dir.write("probe.html", probe);
        const auto run = chromium_run(page, {"--window-size=1600,1300", "--dump-dom"});
        EXPECT_TRUE(run.exited && run.status == 0) << describe_end(run) << "\n" << run.err;
        const auto begin = run.out.find("<pre id=\"probe\">");
        const auto end = run.out.find("[end]", begin);
        return begin == std::string::npos || end == std::string::npos ? "no probe result"
                                                                       : run.out.substr(begin + 16, end - begin - 16);
    }

    testing::TempDir dir;
    std::string chromium;
    std::vector<MetricSeries> all;
    std::map<std::string, std::string> files;
    std::string changed;  // the page of the series that changed
};

// At a phone's width and a desktop's: nothing wider than the window, no
// chart text below 11 px, the changed series listed first, and the first
// point's details shown when it has the keyboard focus.
class DashboardFits : public DashboardBrowser, public ::testing::WithParamInterface<int> {};

TEST_P(DashboardFits, NothingWiderThanTheWindowAndTheChangeFirst) {
    const std::string index = probed("index.html", GetParam());
    EXPECT_NE(index.find("wide: 0; smallest text at least 11 px; first card state slower;"), std::string::npos)
        << GetParam() << " px: " << index;
    const std::string page = probed(changed, GetParam());
    EXPECT_NE(page.find("wide: 0; smallest text at least 11 px;"), std::string::npos) << GetParam() << " px: " << page;
    // The first point: night 0, its revision, start, value with interval,
    // runs and file.
    const std::regex details("detail revision c0f00d0, started 2026-12-01 02:30: [01]\\.[0-9]{3}x \\(95% interval "
                             "[01]\\.[0-9]{3}x to [01]\\.[0-9]{3}x\\), 10 runs, from /srv/results/night0\\.json");
    EXPECT_TRUE(std::regex_search(page, details)) << page;
}

INSTANTIATE_TEST_SUITE_P(Widths, DashboardFits, ::testing::Values(390, 1440));

// A series too long for every dot to carry its details (90 points): the
// focused dot's details come from its row in the table, each with its
// column's name; the zoomed charts are there too.
TEST_F(DashboardBrowser, ALongSeriesShowsAPointsRowOnFocus) {
    MetricSeries m{Metric::cpu, {all[0].series[1]}};
    Series& s = m.series[0];
    while (s.points.size() < 90) {
        SeriesPoint p = s.points.back();
        p.revision += "x";
        s.points.push_back(p);
    }
    const std::string name = series_page_name(s.key, Metric::cpu);
    for (const auto& f : history_dashboard({m}, DashboardOptions{})) {
        files[f.name] = f.text;
    }
    EXPECT_EQ(files.at(name).find("<title>revision"), std::string::npos) << "no details written twice";
    EXPECT_NE(files.at(name).find("<figure class=\"trend zoomed\" id=\"newest\">"), std::string::npos);
    const std::string page = probed(name, 390);
    EXPECT_NE(page.find("wide: 0; smallest text at least 11 px;"), std::string::npos) << page;
    EXPECT_NE(page.find("detail revision: c0f00d0; started: 2026-12-01 02:30; value: "), std::string::npos) << page;
    EXPECT_NE(page.find("; runs: 10; result file: night0.json"), std::string::npos) << page;
}

// The pages with their script taken out (what a browser with script
// turned off runs, as headless Chromium cannot dump a page then): every
// chart and table is there, and the filter form, which needs script, stays
// hidden.
TEST_F(DashboardBrowser, WithoutScriptEveryChartAndTableIsThere) {
    const auto stripped = [this](const std::string& name) {
        std::string text = files.at(name);
        for (auto at = text.find("<script>"); at != std::string::npos; at = text.find("<script>")) {
            text.erase(at, text.find("</script>", at) + 9 - at);
        }
        return dir.write("plain-" + name, text);
    };
    const auto index = chromium_run(stripped("index.html"), {"--dump-dom"});
    ASSERT_TRUE(index.exited && index.status == 0) << describe_end(index) << "\n" << index.err;
    EXPECT_EQ(index.out.find("<script"), std::string::npos);
    std::size_t sparks = 0;
    for (auto at = index.out.find("<svg class=\"spark\""); at != std::string::npos;
         at = index.out.find("<svg class=\"spark\"", at + 1)) {
        ++sparks;
    }
    EXPECT_EQ(sparks, 12u);
    EXPECT_NE(index.out.find("<form id=\"filters\" class=\"filters\" hidden=\"\">"), std::string::npos);
    const auto page = chromium_run(stripped(changed), {"--dump-dom"});
    ASSERT_TRUE(page.exited && page.status == 0) << describe_end(page) << "\n" << page.err;
    EXPECT_NE(page.out.find("<svg class=\"plot\""), std::string::npos);
    EXPECT_NE(page.out.find("<table class=\"points\">"), std::string::npos);
    EXPECT_NE(page.out.find("% slower</text>"), std::string::npos) << "the change labelled with its size";
}

// Screenshots at both widths: the points' blue and the change line's
// vermilion are drawn. SUITE_KEEP_SCREENSHOT=DIR keeps them to look at.
TEST_F(DashboardBrowser, ScreenshotsShowThePointsAndTheChange) {
    for (int width : {390, 1440}) {
        const auto shot = dir.path() / ("series-" + std::to_string(width) + ".png");
        const auto run = chromium_run(dir.path() / changed,
                                      {"--window-size=" + std::to_string(width) + ",1400", "--screenshot=" + shot.string()});
        ASSERT_TRUE(run.exited && run.status == 0) << describe_end(run) << "\n" << run.err;
        const auto image = testing::decode_png(read_text_file(shot));
        ASSERT_EQ(image.width, static_cast<std::uint32_t>(width));
        const int colours[2][3] = {{0x00, 0x72, 0xb2}, {0xd5, 0x5e, 0x00}};
        std::size_t seen[2] = {0, 0};
        for (std::uint32_t y = 0; y < image.height; ++y) {
            for (std::uint32_t x = 0; x < image.width; ++x) {
                const std::uint8_t* p = image.at(x, y);
                for (int c = 0; c < 2; ++c) {
                    seen[c] += std::abs(p[0] - colours[c][0]) + std::abs(p[1] - colours[c][1]) +
                                       std::abs(p[2] - colours[c][2]) < 40 ? 1 : 0;
                }
            }
        }
        EXPECT_GT(seen[0], 300u) << width << " px: no points drawn";
        EXPECT_GT(seen[1], 40u) << width << " px: no change line drawn";
        if (const char* keep = std::getenv("SUITE_KEEP_SCREENSHOT")) {
            std::filesystem::copy_file(shot, std::filesystem::path(keep) / shot.filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
}

}  // namespace
}  // namespace suite
