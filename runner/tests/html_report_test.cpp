// The HTML report: self-contained, and, rendered by a real browser, showing
// every program and configuration with the figures of its input.
#include <gtest/gtest.h>

#include "measure/metadata.hpp"
#include "png_image.hpp"
#include "result_fixture.hpp"
#include "results/html_report.hpp"
#include "plan/json_fields.hpp"
#include "test_support.hpp"

namespace {

using suite::LoadedRun;
using suite::testing::fixture_report;
using suite::testing::scaled;

std::vector<LoadedRun> four_configurations() { return {{"four.json", suite::testing::four_configurations()}}; }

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

class Browser : public ::testing::Test {
protected:
    void SetUp() override {
        chromium = suite::find_on_path("chromium");
        if (chromium.empty()) {
            GTEST_SKIP() << "chromium is not installed (tools/bootstrap installs it): the report was not rendered";
        }
        page = dir.write("report.html", suite::html_report(four_configurations()));
    }

    suite::RunResult chromium_run(std::vector<std::string> extra) {
        suite::RunRequest r;
        r.program = chromium;
        r.args = {"--headless",        "--no-sandbox",    "--disable-gpu",
                  "--disable-quic",    "--no-first-run",  "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", "--hide-scrollbars",
                  "--user-data-dir=" + (dir.path() / "profile").string()};
        r.args.insert(r.args.end(), extra.begin(), extra.end());
        r.args.push_back("file://" + page.string());
        r.timeout_s = 120;
        return suite::run_process(r);
    }

    suite::testing::TempDir dir;
    std::string chromium;
    std::filesystem::path page;
};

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
    const auto run = chromium_run({"--window-size=1000,1600", "--screenshot=" + shot.string()});
    ASSERT_TRUE(run.exited && run.status == 0) << suite::describe_end(run) << "\n" << run.err;
    const auto image = suite::testing::decode_png(suite::read_text_file(shot));
    EXPECT_EQ(image.width, 1000u);
    EXPECT_EQ(image.height, 1600u);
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

}  // namespace
