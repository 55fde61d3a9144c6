// `suite bisect --revisions` on a real git history: a copy of this
// repository with eight commits, one of which links the 5% extra work of
// spectral/bench/more_work.cpp into spectral; counted in instructions the
// search names that commit, the same way every time, and a build that fails
// is never taken for a verdict.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <regex>
#include <thread>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace {

using suite::testing::TempDir;

bool tool_present(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A shell command in the folder; its standard output.
std::string shell(const std::filesystem::path& folder, const std::string& command) {
    const std::string full = "cd '" + folder.string() + "' && " + command;
    std::string out;
    FILE* pipe = popen(full.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        out.append(buffer, n);
    }
    const int status = pclose(pipe);
    if (status != 0) {
        ADD_FAILURE() << full << ": status " << status << "\n" << out;
    }
    return out;
}

std::string commit(const std::filesystem::path& repo, const std::string& subject) {
    shell(repo, "git add -A && git -c user.name=t -c user.email=t@t commit -q -m '" + subject + "'");
    const std::string hash = shell(repo, "git rev-parse HEAD");
    return hash.substr(0, hash.find('\n'));
}

// Keeps two small cases of spectral's table, so that each judgement under
// cachegrind takes seconds: order 100 (where the extra work is 3.9% of the
// instructions) and order 10.
void keep_small_cases(const std::filesystem::path& repo) {
    const auto path = repo / "spectral" / "cases" / "spectral.json";
    nlohmann::json table = nlohmann::json::parse(std::ifstream(path));
    nlohmann::json kept = nlohmann::json::array();
    for (const auto& c : table["cases"]) {
        if (c["name"] == "order_100" || c["name"] == "order_10") {
            kept.push_back(c);
        }
    }
    table["cases"] = kept;
    std::ofstream(path) << table.dump(2) << "\n";
}

void append(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::app) << text;
}

struct History {
    std::vector<std::string> commits;  // in order; commits[4] the culprit, commits[8] a broken build
};

// The copy: HEAD of this checkout with the smaller table, then seven
// commits, the fifth of all linking the extra work into spectral, and a
// ninth that breaks spectral's build.
History make_history(const std::filesystem::path& repo) {
    History h;
    std::filesystem::create_directories(repo);
    shell(repo, "git -C '" SUITE_SOURCE_DIR "' archive HEAD | tar -x && git init -q");
    keep_small_cases(repo);
    h.commits.push_back(commit(repo, "Start from the suite"));
    for (int i = 1; i < 8; ++i) {
        if (i == 4) {
            append(repo / "spectral" / "CMakeLists.txt",
                   "\ntarget_sources(spectral PRIVATE bench/more_work.cpp)\n"
                   "target_compile_definitions(spectral PRIVATE MORE_WORK_PERCENT=5)\n");
            h.commits.push_back(commit(repo, "Link the extra work into spectral"));
            continue;
        }
        append(repo / "docs" / "bisect-notes.md", "Note " + std::to_string(i) + ".\n");
        h.commits.push_back(commit(repo, "Note " + std::to_string(i)));
    }
    append(repo / "spectral" / "CMakeLists.txt", "\nthis_is_not_cmake(\n");
    h.commits.push_back(commit(repo, "Break the build"));
    return h;
}

std::vector<std::string> bisect_args(const std::filesystem::path& dir, const std::string& range) {
    return {"bisect", "--revisions", range, "--repository", (dir / "repo").string(), "--build-cache",
            (dir / "cache").string(), "--program", "spectral", "--size", "test", "--metric", "instructions"};
}

// The step lines without their times: the path of the search.
std::string path_of(const std::string& out) {
    static const std::regex seconds(", [0-9.]+ (ms|s|min)\n");
    std::string path;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("step ", 0) == 0) {
            path += std::regex_replace(line + "\n", seconds, "\n");
        }
    }
    return path;
}

TEST(BisectCommand, NamesTheCommitThatLinkedTheExtraWorkEveryTime) {
    if (!tool_present("git") || !tool_present("cmake")) {
        GTEST_SKIP() << "git or cmake is not on PATH: no history to build";
    }
    TempDir dir;
    const History h = make_history(dir.path() / "repo");
    const std::string range = h.commits[0] + ".." + h.commits[7];
    const auto first = suite::testing::suite_command(bisect_args(dir.path(), range), {}, 3600);
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    const std::string culprit = "first different: #4 " + h.commits[4].substr(0, 12) +
                                " \"Link the extra work into spectral\"\n  after #3 " + h.commits[3].substr(0, 12);
    EXPECT_NE(first.out.find(culprit), std::string::npos) << first.out;
    // The last first, then #3 (the middle of 0..7), #5, #4: four builds, one judgement each.
    EXPECT_NE(first.out.find("step 1: #7 "), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("step 4: #4 "), std::string::npos) << first.out;
    EXPECT_EQ(first.out.find("step 5:"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("differs, 1.039 [1.039, 1.039] spectral/order_100"), std::string::npos) << first.out;
    EXPECT_NE(first.err.find("built " + h.commits[4].substr(0, 12)), std::string::npos) << first.err;

    // Again: the same path to the same commit, every build taken from the cache.
    const auto second = suite::testing::suite_command(bisect_args(dir.path(), range), {}, 3600);
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(path_of(second.out), path_of(first.out));
    EXPECT_NE(second.out.find(culprit), std::string::npos) << second.out;
    EXPECT_NE(second.err.find("revision " + h.commits[4].substr(0, 12) + ": cached build "), std::string::npos)
        << second.err;
    EXPECT_EQ(second.err.find("built "), std::string::npos) << second.err;

    // The last commit does not build: nothing is known to differ, so no
    // culprit, and the build's log is named with its last lines.
    const auto broken = suite::testing::suite_command(bisect_args(dir.path(), h.commits[0] + ".." + h.commits[8]), {},
                                                      3600);
    EXPECT_EQ(broken.status, 1) << broken.out << broken.err;
    EXPECT_NE(broken.out.find("step 1: #8 " + h.commits[8].substr(0, 12) + " \"Break the build\", attempt 1, 1 round: "
                              "failed (the build of " + h.commits[8].substr(0, 12) + " failed: revision " +
                              h.commits[8].substr(0, 12) + ": configuring failed"),
              std::string::npos)
        << broken.out;
    EXPECT_NE(broken.out.find("Parse error."), std::string::npos) << broken.out;
    EXPECT_NE(broken.out.find("no culprit: the last configuration, #8, could not be judged (failed)"),
              std::string::npos)
        << broken.out;
    EXPECT_EQ(broken.out.find("first different"), std::string::npos) << broken.out;

    // Backwards, or a single commit: no list to search.
    const auto backwards = suite::testing::suite_command(bisect_args(dir.path(), h.commits[7] + ".." + h.commits[0]));
    EXPECT_EQ(backwards.status, 2);
    EXPECT_NE(backwards.err.find("the good commit is not an ancestor of the bad one"), std::string::npos)
        << backwards.err;
    const auto single = suite::testing::suite_command(bisect_args(dir.path(), h.commits[3] + ".." + h.commits[3]));
    EXPECT_EQ(single.status, 2);
    EXPECT_NE(single.err.find("holds no commit after the good one"), std::string::npos) << single.err;
}

// The judgements printed: lines that start with "step ".
std::size_t steps_in(const std::string& out) {
    std::size_t steps = 0;
    for (std::size_t at = out.find("\nstep "); at != std::string::npos; at = out.find("\nstep ", at + 1)) {
        ++steps;
    }
    return steps;
}

// A list of --config items over the fake program, which differ by the work
// their environment asks for; one in the middle prints the wrong output, so
// it cannot be judged and is set aside.
TEST(BisectCommand, SearchesAListOfConfigurationsAndSetsAsideOneThatFails) {
    TempDir dir;
    suite::testing::write_fake_build(dir, {{"fake", {"work-env", "WORK", "getenv", "SAY"}, "(unset)\n"}});
    const std::vector<std::string> base{"bisect", "--build-dir", dir.path().string(), "--size", "test", "--metric",
                                        "instructions", "--quiet"};
    const struct {
        std::vector<std::string> list;
        int status;
        std::vector<const char*> out_has;
    } cases[] = {
        // Every one sets WORK, since the environment's own size shows in the
        // count of instructions (by 1.6% here for WORK=10 against none).
        {{"a: WORK=0", "b: WORK=0", "c: WORK=0", "d: WORK=1000000", "e: WORK=1000000"},
         0,
         {"step 1: #4 e, attempt 1, 1 round: differs, ", "first different: #3 d\n  after #2 c, judged the same"}},
        // #2 is set aside; #1 is the same and #3 differs, so the change is
        // somewhere in #2..#3 and no culprit is named.
        {{"a", "b", "c: SAY=wrong", "d: WORK=1000000", "e: WORK=1000000"},
         1,
         {"step 2: #2 c, attempt 1, 1 round: failed (the run ended with status 1: fake/main [c] failed",
          "no culprit: every configuration between #1 and #3 was set aside (uncertain or failed)",
          "  the difference lies after #1 b and at or before #3 d\n  set aside: #2 c\n"}},
        {{"a", "b", "c"}, 1, {"no culprit: the last configuration, #2, does not differ from the first"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = base;
        const auto results = dir.path() / ("results-" + std::to_string(c.list.size()) + "-" + std::to_string(c.status));
        args.insert(args.end(), {"--json-dir", results.string()});
        for (const std::string& config : c.list) {
            args.insert(args.end(), {"--config", config});
        }
        const auto r = suite::testing::suite_command(args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        for (const char* part : c.out_has) {
            EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out << r.err;
        }
        EXPECT_NE(r.out.find("machine time: "), std::string::npos) << r.out;
        // Every judgement left its result file, the failed one too.
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(results)) {
            files += entry.path().extension() == ".json" ? 1 : 0;
        }
        EXPECT_EQ(files, steps_in(r.out)) << r.out;
    }
}

// Ctrl-C during a judgement stops the whole search with 128 + 2: the
// probe is not set aside as failed for it, and no culprit is named.
TEST(BisectCommand, AnInterruptStopsTheSearch) {
    using Clock = std::chrono::steady_clock;
    TempDir dir;
    suite::testing::write_fake_build(dir, {{"fake", {"work-env", "WORK", "print", "ok\n"}, "ok\n"}});
    const auto out_path = dir.path() / "out.txt", err_path = dir.path() / "err.txt";
    const std::string mark = suite::testing::process_mark();
    // "b" loops for minutes: the signal comes while the runs are under way.
    const pid_t pid = suite::testing::spawn_suite({"bisect", "--build-dir", dir.path().string(), "--size", "test",
                                                   "--config", "a: WORK=0", "--config", "b: WORK=100000000000"},
                                                  out_path, err_path, {mark});
    ASSERT_GT(pid, 0);
    const auto limit = Clock::now() + std::chrono::seconds(60);
    while (suite::testing::marked_processes(mark) < 3 && Clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(suite::testing::marked_processes(mark), 3);
    kill(-pid, SIGINT);
    int wstatus = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &wstatus, WNOHANG)) == 0 && Clock::now() < limit + std::chrono::seconds(30)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (done == 0) {
        kill(-pid, SIGKILL);
        waitpid(pid, &wstatus, 0);
        FAIL() << "suite bisect did not stop";
    }
    const auto text = [](const std::filesystem::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string out = text(out_path), err = text(err_path);
    ASSERT_TRUE(WIFEXITED(wstatus)) << err;
    EXPECT_EQ(WEXITSTATUS(wstatus), 130) << out << err;
    EXPECT_NE(err.find("suite bisect: stopped by signal 2, no culprit named"), std::string::npos) << err;
    EXPECT_EQ(out.find("step 1:"), std::string::npos) << out;
    EXPECT_EQ(out.find("first different"), std::string::npos) << out;
}

TEST(BisectCommand, RefusesAListItCannotSearch) {
    TempDir dir;
    const struct {
        std::vector<std::string> args;
        const char* err_has;
    } cases[] = {
        {{"bisect", "--config", "a"}, "a list of two configurations at least"},
        {{"bisect", "--revisions", "a..b"}, "--revisions needs --program"},
        {{"bisect", "--revisions", "a..b", "--config", "x", "--program", "p"}, "not both"},
        {{"bisect", "--revisions", "nodots", "--program", "spectral", "--repository", dir.path().string()},
         "--revisions takes GOOD..BAD"},
        {{"bisect", "--config", "a", "--config", "a"}, "a"},
    };
    for (const auto& c : cases) {
        const auto r = suite::testing::suite_command(c.args);
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    }
}

}  // namespace
