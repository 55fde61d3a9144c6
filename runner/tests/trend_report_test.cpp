// The trend page of `suite history report`: self-contained, one chart per
// series with its change points labelled, the changes newest first; and,
// rendered by a real browser, showing them.
#include <cstdlib>

#include <gtest/gtest.h>

#include "measure/metadata.hpp"
#include "model/json_fields.hpp"
#include "output/history_text.hpp"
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
    RunResult chromium_run(std::vector<std::string> extra) {
        RunRequest r;
        r.program = chromium;
        r.args = {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--hide-scrollbars", "--user-data-dir=" + (dir.path() / "profile").string()};
        r.args.insert(r.args.end(), extra.begin(), extra.end());
        r.args.push_back("file://" + page.string());
        r.timeout_s = 120;
        return run_process(r);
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

}  // namespace
}  // namespace suite
