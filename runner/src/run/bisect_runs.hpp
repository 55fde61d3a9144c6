// The runs of `suite bisect`: the executor behind analysis/bisect.hpp's
// search. Each judgement is one run of the suite (run_suite's plain
// request, never the command line) with two configurations, the first of
// the list as baseline and control and the probed one, interleaved round by
// round; the gate (analysis/gate.hpp) turns its comparison into same,
// differs or uncertain, and a run that could not be made or verified is a
// failed judgement. A revision is built on first use.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/bisect.hpp"
#include "analysis/gate.hpp"
#include "run/revision_builds.hpp"
#include "run/run_suite.hpp"

namespace suite {

// One configuration of the list: a --config text as `suite run` takes it,
// or a revision of the repository, built when it is first judged.
struct BisectCandidate {
    std::string name;         // the configuration's name in the runs
    std::string config_text;  // "NAME: [BUILD_DIR] [VAR=VALUE]..."; empty for a revision
    std::string commit;       // full hash; empty for a --config
    std::string subject;      // a revision's first line, for the reader
};

// Told of every build and judgement as they happen.
class BisectRunObserver : public RunObserver {
public:
    virtual void built(const BisectCandidate& candidate, const RevisionBuild& build) = 0;
};

class SuiteRunJudge : public BisectJudge {
public:
    // `base` holds what every run shares (programs, size, metric, threshold,
    // measurements, its runs for a first attempt); its configurations are
    // replaced. `builder` is needed only when some candidate is a revision.
    SuiteRunJudge(RunOptions base, std::vector<BisectCandidate> candidates, GateRule rule, RevisionBuilder* builder,
                  BisectRunObserver& observer);

    // Each judgement's result file goes into this folder (made if missing),
    // as NN-NAME-ATTEMPT.json: NN counts the judgements from 01.
    void keep_results_in(std::filesystem::path folder);

    StepJudgement judge(std::size_t index, int attempt) override;
    bool exact() const override;

    // Counted rounds of an attempt: the first attempt's, doubled each time,
    // never above the most a run takes.
    int rounds_of(int attempt) const;

private:
    // The configuration text, building the revision if needed; empty with
    // `failure` set when it cannot be had.
    std::string config_of(std::size_t index, std::string& failure);
    StepJudgement judge_run(const RunOptions& request);

    RunOptions base_;
    std::vector<BisectCandidate> candidates_;
    std::vector<std::string> built_;  // per candidate: its build's --config text, once built
    GateRule rule_;
    std::filesystem::path results_;  // empty: no result files
    int judgements_ = 0;
    RevisionBuilder* builder_;
    BisectRunObserver& observer_;
};

// The rounds a first attempt gets when none are asked for: one for exact
// counts, ten for times (enough for a verdict: six pairs at least).
int default_bisect_rounds(const std::string& metric);

}  // namespace suite
