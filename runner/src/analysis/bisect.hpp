// The search of `suite bisect`: over an ordered list of configurations whose
// first is known good, the first one that differs from it, each probe
// judged by an executor (a run of the suite, in the run layer; a table of
// judgements in the tests), so that the search itself runs without a
// process.
//
// It is a binary search that keeps two facts true: the configuration at
// `good` was judged the same as the first, and the one at `bad` was judged
// different. A probe whose judgement is uncertain is asked again with more
// rounds, up to a limit; one that stays uncertain, or cannot be judged at
// all (its build or a case failed), is set aside and a neighbour is probed
// instead. The search ends with `good` and `bad` adjacent (the culprit is
// `bad`), or with only set-aside configurations between them (the change
// lies somewhere in that stretch, and it says so), or before it began when
// the last configuration does not differ or cannot be judged. When the
// judgements are not exact, the two that name the culprit are measured once
// more before it is reported; a repeat that does not agree stops the search
// without a culprit.
//
// When the configurations are not monotone (good, bad, good again, bad), the
// search finds one place where a judged-same configuration is followed by a
// judged-different one, not necessarily the first such place; the report
// says that only the probed configurations were judged.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "analysis/statistics.hpp"

namespace suite {

enum class StepVerdict {
    same,       // settled: no difference beyond the threshold
    differs,    // settled: a difference beyond the threshold
    uncertain,  // the measurement could not settle it (too noisy, too few rounds)
    failed,     // it could not be measured: a build failed, a case failed verification
};

std::string step_verdict_name(StepVerdict verdict);  // "same", "differs", "uncertain", "failed"

// One judgement of one configuration against the first.
struct StepJudgement {
    StepVerdict verdict = StepVerdict::uncertain;
    RatioEstimate ratio;          // of the estimate that decided, probe / first
    std::string what;             // which estimate that is ("spectral/order_100", "geometric mean")
    std::string detail;           // why it is uncertain or failed; empty otherwise
    int rounds = 0;               // counted rounds a side
    double machine_seconds = 0;   // wall time the judgement took, its builds included
};

// Runs the measurements. `attempt` counts from 0 for a configuration's first
// judgement and grows by one for each repeat after an uncertain one: the
// executor gives each attempt more rounds than the one before.
class BisectJudge {
public:
    virtual ~BisectJudge() = default;
    virtual StepJudgement judge(std::size_t index, int attempt) = 0;
    // Judgements are exact (instruction counts): the same every time, so a
    // culprit needs no second measurement.
    virtual bool exact() const = 0;
};

struct BisectLimits {
    int attempts = 3;  // judgements of one configuration before it is set aside as uncertain
};

enum class BisectEnd {
    found,           // bad is the culprit; good = bad - 1 was judged the same
    no_difference,   // the last configuration was judged the same as the first
    last_unjudged,   // the last configuration could not be judged: there is nothing to search
    unresolved,      // only set-aside configurations lie between good and bad
    unconfirmed,     // the repeat of a judgement naming the culprit did not give it again
};

// A step of the path: which configuration, its attempt, what it was judged.
struct BisectStep {
    std::size_t index = 0;
    int attempt = 0;
    bool confirmation = false;  // the repeat of a culprit's judgement
    StepJudgement judgement;
};

struct BisectOutcome {
    BisectEnd end = BisectEnd::unresolved;
    std::vector<BisectStep> path;
    std::size_t good = 0;              // last judged the same (0: the first itself)
    std::size_t bad = 0;               // first judged different after it
    std::vector<std::size_t> set_aside;  // between good and bad, not judged, in order
    std::string why;                   // why it stopped, for the reader
    double machine_seconds = 0;        // over the whole path
};

// Needs at least two configurations (throws std::invalid_argument).
BisectOutcome bisect(std::size_t count, BisectJudge& judge, const BisectLimits& limits = {});

}  // namespace suite
