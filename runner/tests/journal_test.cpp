// A run killed outright (SIGKILL: the out-of-memory killer, a workload
// manager's time limit) keeps every case it finished in the journal beside
// its result file, which every reader takes as a result file; --resume runs
// the rest with the same options, seed and round orders, and refuses to mix
// in another build or other options.
#include <chrono>
#include <algorithm>
#include <csignal>
#include <functional>
#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "run/resume.hpp"
#include "store/journal.hpp"
#include "store/result_file.hpp"
#include "test_support.hpp"

namespace {

using suite::testing::file_text;
using suite::testing::suite_command;
using suite::testing::TempDir;
using Clock = std::chrono::steady_clock;

// Program, case and configuration of each result, in the file's order.
std::vector<std::string> keys(const suite::RunReport& report) {
    std::vector<std::string> list;
    for (const auto& r : report.results) {
        list.push_back(r.program + "/" + r.case_name + " [" + r.configuration + "] " +
                       (r.verified ? "verified " : "failed ") + std::to_string(r.samples.size()) + " samples");
    }
    return list;
}

// Every match of `pattern` in `text`, in order.
std::vector<std::string> matches(const std::string& text, const std::regex& pattern) {
    std::vector<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
        found.push_back(it->str());
    }
    return found;
}

// The progress lines of the programs after the kill, without their times:
// their order within each round is the round order drawn.
std::vector<std::string> rounds_after_kill(const std::string& progress) {
    static const std::regex line(R"(suite: \[\d/5\] (p4|p5)/main \[[ab]\] (warm-up|run) \d+/\d+)");
    return matches(progress, line);
}

// Sends `signal` to the run's whole process group once `ready` holds (or
// after two minutes, which fails the test's checks); the wait status.
int stopped_when(pid_t pid, const std::function<bool()>& ready, int signal) {
    EXPECT_GT(pid, 0);
    const auto limit = Clock::now() + std::chrono::seconds(120);
    while (!ready() && Clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-pid, signal);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    return wstatus;
}

class KilledRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The build's binary is a copy, so that a test can change the build.
        std::filesystem::copy_file(suite::testing::fake_program, fake);
        std::vector<suite::testing::FakeProgram> programs;
        for (const char* name : {"p1", "p2", "stall", "p4", "p5"}) {
            std::vector<std::string> args{"print", "ok\n"};
            if (std::string(name) == "stall") {
                args.insert(args.begin(), {"hang-once", marker.string()});
            }
            programs.push_back({name, args, "ok\n", fake.string()});
        }
        suite::testing::write_fake_build(dir, programs);
    }
    std::vector<std::string> run_args(const std::filesystem::path& json) const {
        return {"run",      "--build-dir", dir.path().string(), "--size", "test", "--runs", "2",
                "--config", "a: X=1",      "--config",          "b: X=2", "--seed", "42", "--json", json.string()};
    }

    // Starts the run into `json` (or the command `args`) and, once the
    // stalling case hangs, sends `signal` to the whole process group; the
    // wait status.
    int run_stopped_by(const std::filesystem::path& json, int signal) const {
        return stopped_by(run_args(json), signal);
    }
    int stopped_by(const std::vector<std::string>& args, int signal) const {
        const pid_t pid = start_stalled(args);
        kill(-pid, signal);
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        return wstatus;
    }
    // The command started, once its stalling case hangs.
    pid_t start_stalled(const std::vector<std::string>& args) const {
        std::filesystem::remove(marker);
        const pid_t pid = suite::testing::spawn_suite(args, dir.path() / "out.txt", dir.path() / "err.txt");
        EXPECT_GT(pid, 0);
        const auto limit = Clock::now() + std::chrono::seconds(120);
        while (!std::filesystem::exists(marker) && Clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(std::filesystem::exists(marker)) << file_text(dir.path() / "err.txt");
        return pid;
    }

    TempDir dir;
    const std::filesystem::path fake = dir.path() / "fake";
    const std::filesystem::path marker = dir.path() / "stalled";
};

TEST_F(KilledRun, KeepsTheFinishedCasesAndResumesToTheSameResult) {
    // The run as it goes without a kill (the stalling case runs through).
    std::ofstream(marker).put('\n');
    const auto full = dir.path() / "full.json";
    const auto uninterrupted = suite_command(run_args(full));
    ASSERT_EQ(uninterrupted.status, 0) << uninterrupted.err;
    EXPECT_FALSE(std::filesystem::exists(suite::journal_path(full)));
    std::filesystem::remove(marker);

    // The same run, killed with its whole process group while the third case hangs.
    const auto part = dir.path() / "part.json";
    const int wstatus = run_stopped_by(part, SIGKILL);
    ASSERT_TRUE(std::filesystem::exists(marker)) << file_text(dir.path() / "err.txt");
    ASSERT_TRUE(WIFSIGNALED(wstatus));
    EXPECT_FALSE(std::filesystem::exists(part));

    // The journal reads as a result file of the two finished cases, even
    // with a record cut short by the kill after them.
    const auto journal = suite::journal_path(part);
    std::ofstream(journal, std::ios::app) << R"({"position": 2, "draws": 3, "elapsed_s": 1.5, "results": [{"prog)";
    const suite::RunReport kept = suite::read_report(journal);
    EXPECT_EQ(keys(kept), (std::vector<std::string>{"p1/main [a] verified 2 samples", "p1/main [b] verified 2 samples",
                                                    "p2/main [a] verified 2 samples",
                                                    "p2/main [b] verified 2 samples"}));
    EXPECT_EQ(suite::settings_json(kept.metadata).value("incomplete", false), true);
    const auto exported = suite_command({"export", "--format", "csv", journal.string()});
    EXPECT_EQ(exported.status, 0) << exported.err;

    // A continuation that is not the same run is refused, the journal kept.
    const std::string built = file_text(fake);
    struct Refusal {
        std::vector<std::string> args;
        std::string error;
        bool change_build;
    };
    const std::vector<Refusal> refusals{
        {{"run", "--resume", part.string(), "--runs", "3"},
         "suite run: cannot continue the run with other options: --runs 3 (the run had 2)", false},
        {{"run", "--resume", part.string(), "--seed", "43", "--size", "large"},
         "suite run: cannot continue the run with other options: --size \"large\" (the run had \"test\"), "
         "--seed 43 (the run had 42)",
         false},
        {{"run", "--resume", part.string()}, "suite run: cannot continue the run: configuration 'a': its build differs",
         true},
        {run_args(part), "suite run: " + journal.string() + " holds the finished cases of a run that was stopped", false},
        {{"run", "--resume", full.string()}, "suite run: no journal " + suite::journal_path(full).string(), false}};
    for (const auto& refusal : refusals) {
        if (refusal.change_build) {
            std::ofstream(fake, std::ios::app) << "changed";
        }
        const auto r = suite_command(refusal.args);
        EXPECT_EQ(r.status, 2) << refusal.error << "\n" << r.err;
        EXPECT_NE(r.err.find(refusal.error), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        std::ofstream(fake, std::ios::binary | std::ios::trunc) << built;
    }
    EXPECT_EQ(suite::read_report(journal).results.size(), 4u);

    // Continued: the same cases as the uninterrupted run, every one verified,
    // the cases after the kill in the same round orders.
    const auto resumed = suite_command({"run", "--resume", part.string()});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_FALSE(std::filesystem::exists(journal));
    const suite::RunReport done = suite::read_report(part), reference = suite::read_report(full);
    EXPECT_EQ(keys(done), keys(reference));
    EXPECT_EQ(suite::settings_json(done.metadata)["shuffle_seed"], 42);
    EXPECT_FALSE(suite::settings_json(done.metadata).contains("incomplete"));
    EXPECT_EQ(suite::settings_json(done.metadata).value("resumed", 0), 1);
    EXPECT_EQ(rounds_after_kill(resumed.err), rounds_after_kill(uninterrupted.err));
    EXPECT_EQ(rounds_after_kill(resumed.err).size(), 12u);  // 2 programs x 2 configurations x (1 warm-up + 2 runs)
    EXPECT_NE(resumed.out.find("5 programs, 5 cases x 2 configurations at size test: 10 verified, 0 failed"),
              std::string::npos)
        << resumed.out;
}

// A run stopped by a signal it catches writes its result file and keeps the
// journal, so that --resume can still run what it did not.
TEST_F(KilledRun, AStoppedRunKeepsItsJournalForResume) {
    const auto part = dir.path() / "part.json";
    const int wstatus = run_stopped_by(part, SIGTERM);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 128 + SIGTERM);
    EXPECT_NE(file_text(dir.path() / "err.txt")
                  .find("suite run: the finished cases are kept in " + suite::journal_path(part).string() +
                        "; suite run --resume " + part.string() + " runs the rest"),
              std::string::npos)
        << file_text(dir.path() / "err.txt");
    EXPECT_EQ(suite::read_report(part).results.size(), 10u);
    const auto resumed = suite_command({"run", "--resume", part.string(), "--quiet"});
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    for (const auto& r : suite::read_report(part).results) {
        EXPECT_TRUE(r.verified) << r.program << " " << r.failure;
    }
    EXPECT_FALSE(std::filesystem::exists(suite::journal_path(part)));
}

std::vector<std::string> lines_of(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

void write_lines(const std::filesystem::path& path, const std::vector<std::string>& lines) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const auto& line : lines) {
        out << line << "\n";
    }
}

// The first run of a result file holds it and its journal until the file is
// written: a second run of it, fresh or continued, is refused at once, naming
// the first; the lock of a run that was killed holds nobody back.
TEST_F(KilledRun, OneRunAtATimeWritesAResultFileAndItsJournal) {
    const auto part = dir.path() / "part.json";
    const pid_t first = start_stalled(run_args(part));
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    const std::string refusal = "suite run: " + part.string() + " is being written by another suite run (process " +
                                std::to_string(first) + " on host " + host + "): wait for it to end, or stop it\n";
    for (const auto& args : {run_args(part), std::vector<std::string>{"run", "--resume", part.string()}}) {
        const auto second = suite_command(args);
        EXPECT_EQ(second.status, 2) << second.err;
        EXPECT_EQ(second.err, refusal);
    }
    kill(-first, SIGKILL);
    waitpid(first, nullptr, 0);
    const auto resumed = suite_command({"run", "--resume", part.string(), "--quiet"});
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(keys(suite::read_report(part)).size(), 10u);
    EXPECT_FALSE(std::filesystem::exists(part.string() + ".lock"));
}

// Every line of a journal belongs to the run its first line describes, holds
// as many counted runs as that run makes, and names a case of it at a
// position of it; any other is refused, naming it, by every reader where it
// can tell, and by --resume where it matches the lines to the run's cases.
TEST_F(KilledRun, RefusesJournalLinesThatAreNotOfTheRun) {
    // A run of 5 counted runs and another seed, killed after its first two cases.
    const auto other = dir.path() / "other.json";
    std::vector<std::string> other_args = run_args(other);
    *(std::find(other_args.begin(), other_args.end(), "--runs") + 1) = "5";
    *(std::find(other_args.begin(), other_args.end(), "--seed") + 1) = "7";
    stopped_by(other_args, SIGKILL);
    const std::string other_line = lines_of(suite::journal_path(other)).at(1);

    const auto part = dir.path() / "part.json";
    const auto journal = suite::journal_path(part);
    run_stopped_by(part, SIGKILL);
    const std::vector<std::string> kept = lines_of(journal);  // line 1, then p1/main and p2/main
    ASSERT_EQ(kept.size(), 3u);
    using Lines = std::vector<std::string>;
    auto edited = [&](std::size_t line, const std::function<void(nlohmann::json&)>& change) {
        nlohmann::json j = nlohmann::json::parse(kept[line]);
        change(j);
        Lines lines = kept;
        lines[line] = j.dump();
        return lines;
    };
    auto replaced = [&](const std::string& from, const std::string& to) {
        Lines lines = kept;
        lines[0].replace(lines[0].find(from), from.size(), to);
        return lines;
    };
    const std::string at = journal.string() + ": ";
    struct Case {
        const char* what;
        Lines lines;
        std::string read_error;    // of suite export; "" when it reads the journal
        std::string resume_error;  // of suite run --resume; "" when not tried
    };
    const Case cases[] = {
        {"a line twice", Lines{kept[0], kept[1], kept[2], kept[1]}, "", ""},
        {"a position twice, with other results",
         [&] {
             Lines lines = edited(1, [](nlohmann::json& j) { j["results"][0]["samples"][0]["wall_s"] = 9.5; });
             lines.insert(lines.begin() + 1, kept[1]);
             return lines;
         }(),
         at + "line 3: block 0, position 0 is on line 2 too, with other results", "same"},
        {"a line of another run", Lines{kept[0], kept[1], kept[2], other_line},
         at + "line 4: header_digest: this line belongs to another run", "same"},
        {"line 1 changed", replaced("\"--runs\":2", "\"--runs\":7"),
         at + "line 2: header_digest: this line belongs to another run", "same"},
        {"a counted run more",
         edited(2, [](nlohmann::json& j) { j["results"][0]["samples"].push_back(j["results"][0]["samples"][1]); j["results"][0]["samples"][2]["round"] = 2; }),
         at + "line 3: results[0] holds 3 counted runs, where a verified case of this run holds 2", "same"},
        {"a counted run less", edited(2, [](nlohmann::json& j) { j["results"][1]["samples"].erase(0); }),
         at + "line 3: results[1] holds 1 counted runs, where a verified case of this run holds 2", "same"},
        {"a block the run has not", edited(2, [](nlohmann::json& j) { j["block"] = 1; }),
         at + "line 3: block: the run has 1 block(s), numbered from 0", "same"},
        {"a position the run has not", edited(2, [](nlohmann::json& j) { j["position"] = 9; }), "",
         at + "line 3: block 0, position 9 (p2/main) is no case of this run"},
        {"another case at a position",
         [&] {
             Lines lines = edited(1, [](nlohmann::json& j) { j["position"] = 1; });
             lines[2] = edited(2, [](nlohmann::json& j) { j["position"] = 0; })[2];
             return lines;
         }(),
         "", at + "line 3: position 0 of the run is p1/main, not p2/main"},
        {"a journal of format version 1", replaced("\"format_version\":2", "\"format_version\":1"), "",
         journal.string() + " was written by an older runner (journal format version 1)"},
    };
    for (const auto& c : cases) {
        write_lines(journal, c.lines);
        const auto read = suite_command({"export", "--format", "csv", journal.string()});
        EXPECT_EQ(read.status, c.read_error.empty() ? 0 : 2) << c.what << "\n" << read.err;
        EXPECT_NE(read.err.find(c.read_error), std::string::npos) << c.what << "\n" << read.err;
        const std::string resume_error = c.resume_error == "same" ? c.read_error : c.resume_error;
        if (!resume_error.empty()) {
            const auto resumed = suite_command({"run", "--resume", part.string(), "--quiet"});
            EXPECT_EQ(resumed.status, 2) << c.what << "\n" << resumed.err;
            EXPECT_NE(resumed.err.find(resume_error), std::string::npos) << c.what << "\n" << resumed.err;
        }
    }
    // The line repeated whole is read once.
    write_lines(journal, Lines{kept[0], kept[1], kept[2], kept[1]});
    EXPECT_EQ(keys(suite::read_report(journal)).size(), 4u);
}

// Each continuation leaves its mark in the journal, so that the result file
// says how many times the run was continued.
TEST_F(KilledRun, CountsEveryContinuation) {
    const auto part = dir.path() / "part.json";
    run_stopped_by(part, SIGKILL);
    stopped_by({"run", "--resume", part.string()}, SIGKILL);  // the stalling case hangs again
    EXPECT_EQ(suite::settings_json(suite::read_report(suite::journal_path(part)).metadata).value("resumed", 0), 1);
    const auto resumed = suite_command({"run", "--resume", part.string(), "--quiet"});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(suite::settings_json(suite::read_report(part).metadata).value("resumed", 0), 2);
}

// A run whose third program hangs at its `hang_at`th run, as that run is
// killed outright with its whole process group; the same run uninterrupted
// when the count is past (its counter file already longer).
class KilledAtARun : public ::testing::Test {
protected:
    void write_build(int hang_at) {
        std::vector<suite::testing::FakeProgram> programs;
        for (const char* name : {"p1", "p2", "stall", "p4", "p5"}) {
            std::vector<std::string> args{"print", "ok\n"};
            if (std::string(name) == "stall") {
                args.insert(args.begin(), {"hang-at", std::to_string(hang_at), counter.string()});
            }
            programs.push_back({name, args, "ok\n"});
        }
        suite::testing::write_fake_build(dir, programs);
    }
    std::vector<std::string> run_args(const std::filesystem::path& json, std::vector<std::string> extra) const {
        std::vector<std::string> args{"run",      "--build-dir", dir.path().string(), "--size", "test", "--warmups", "0",
                                      "--config", "a: X=1",      "--config",          "b: X=2", "--seed",   "42",
                                      "--json",   json.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    suite::RunResult uninterrupted(const std::filesystem::path& json, const std::vector<std::string>& extra) {
        std::ofstream(counter) << std::string(1000, 'x');
        auto r = suite_command(run_args(json, extra));
        std::filesystem::remove(counter);
        return r;
    }
    // The wait status of the run, killed at the hanging run.
    int killed(const std::filesystem::path& json, const std::vector<std::string>& extra, int hang_at) const {
        const pid_t pid =
            suite::testing::spawn_suite(run_args(json, extra), dir.path() / "out.txt", dir.path() / "err.txt");
        return stopped_when(
            pid, [&] { return file_text(counter).size() >= static_cast<std::size_t>(hang_at); }, SIGKILL);
    }

    TempDir dir;
    const std::filesystem::path counter = dir.path() / "stall-runs";
};

// Each sample of the file as block/round, per result.
std::vector<std::string> draws_of(const suite::RunReport& report) {
    std::vector<std::string> list;
    for (const auto& r : report.results) {
        std::string line = r.program + " [" + r.configuration + "]";
        for (const auto& s : r.samples) {
            line += " " + std::to_string(s.block) + "/" + std::to_string(s.round);
        }
        list.push_back(line);
    }
    return list;
}

// The progress lines of counted runs without their times, in order: within
// a round, the order of the configurations drawn.
std::vector<std::string> run_lines(const std::string& progress) {
    static const std::regex line(R"(suite: \[\d/5\] \w+/main \[[ab]\] run \d+/\d+)");
    return matches(progress, line);
}

// --runs 5 --repeat 3: blocks of 2, 2 and 1 runs. Killed at the stalling
// case's fifth run (two configurations, no warm-ups: its first of block 2),
// the journal holds every case of block 1 and the two before it in block 2;
// continued, the run ends in the blocks, rounds and orders of the run that
// was never killed.
TEST_F(KilledAtARun, ARunInBlocksKeepsItsFinishedBlocksAndResumesInTheSameDraws) {
    write_build(5);
    const std::vector<std::string> blocks{"--runs", "5", "--repeat", "3"};
    const auto full = dir.path() / "full.json", part = dir.path() / "part.json";
    const auto reference = uninterrupted(full, blocks);
    ASSERT_EQ(reference.status, 0) << reference.err;
    const int wstatus = killed(part, blocks, 5);
    ASSERT_TRUE(WIFSIGNALED(wstatus)) << file_text(dir.path() / "err.txt");

    // Blocks by hand: 2, 2, 1 runs, the rounds numbered on across them.
    const std::string done_draws = " 0/0 0/1 1/2 1/3 2/4", block_one = " 0/0 0/1";
    const auto journal = suite::journal_path(part);
    std::vector<std::string> kept_draws, full_draws;
    for (const char* program : {"p1", "p2", "stall", "p4", "p5"}) {
        const bool in_block_two = std::string(program) == "p1" || std::string(program) == "p2";
        for (const char* config : {"a", "b"}) {
            kept_draws.push_back(std::string(program) + " [" + config + "]" + block_one +
                                 (in_block_two ? " 1/2 1/3" : ""));
            full_draws.push_back(std::string(program) + " [" + config + "]" + done_draws);
        }
    }
    EXPECT_EQ(draws_of(suite::read_report(journal)), kept_draws);

    const auto resumed = suite_command({"run", "--resume", part.string()});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_EQ(draws_of(suite::read_report(part)), full_draws);
    EXPECT_EQ(draws_of(suite::read_report(full)), full_draws);
    // What ran after the kill: stall, p4 and p5 in block 2 (2 rounds), every
    // program in block 3 (1 round), 2 configurations each: 22 runs, as the
    // last 22 of the run never killed.
    const auto after_kill = run_lines(resumed.err), all = run_lines(reference.err);
    ASSERT_EQ(after_kill.size(), 22u) << resumed.err;
    ASSERT_EQ(all.size(), 50u) << reference.err;
    EXPECT_EQ(after_kill, std::vector<std::string>(all.end() - 22, all.end()));
    EXPECT_NE(resumed.out.find("5 programs, 5 cases x 2 configurations at size test: 10 verified, 0 failed"),
              std::string::npos)
        << resumed.out;
}

// The history store is one of the run's settings: the continued run records
// its result file there as the run would have.
TEST_F(KilledAtARun, AResumedRunRecordsInTheHistoryOfTheRun) {
    write_build(1);
    const auto part = dir.path() / "part.json";
    const auto db = dir.path() / "history.db";
    const int wstatus = killed(part, {"--runs", "2", "--history", db.string()}, 1);
    ASSERT_TRUE(WIFSIGNALED(wstatus)) << file_text(dir.path() / "err.txt");
    const auto resumed = suite_command({"run", "--resume", part.string(), "--quiet"});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_NE(resumed.out.find("part.json: recorded at revision "), std::string::npos) << resumed.out;
    const auto points = suite_command({"history", "export", "--db", db.string(), "--format", "csv"});
    ASSERT_EQ(points.status, 0) << points.err;
    for (const char* program : {",p1,main,", ",stall,main,", ",p5,main,"}) {
        EXPECT_NE(points.out.find(program), std::string::npos) << program << "\n" << points.out;
    }
}

// Where --configs stood among the --config is part of the run, since it
// decides the baseline; a journal from before it was kept had the file's
// configurations first. An unset option stays unset, to take its default.
TEST(ResumedOptions, KeepThePlaceOfTheConfigurationFile) {
    suite::RunOptions run;
    run.configs = {"first", "last"};
    run.config_file = "configs.json";
    run.config_file_place = 1;
    const nlohmann::json recorded = suite::options_json(run, 7);
    suite::RunOptions given;
    given.resume = "r.json";
    const suite::RunOptions resumed = suite::resumed_options(given, recorded);
    EXPECT_EQ(resumed.config_file_place, 1u);
    EXPECT_FALSE(resumed.warmups.has_value());

    nlohmann::json older = recorded;
    older.erase("--configs after");
    EXPECT_EQ(suite::resumed_options(given, older).config_file_place, 0u);
    older.erase("--warmups");
    EXPECT_THROW(suite::resumed_options(given, older), std::invalid_argument);
    given.config_file_place = 2;
    EXPECT_THROW(suite::resumed_options(given, recorded), std::invalid_argument);
}

}  // namespace
