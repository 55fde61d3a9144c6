// The order of a run's measurements: for each case, warm-ups under every
// configuration, then counted rounds in which each configuration runs once
// in a freshly shuffled order (see rounds.hpp), until every configuration
// has its runs, or its minimum time within the maximum of runs (or, with
// precision-driven stopping, until a planned look finds it settled). A
// configuration whose run fails makes no more runs of that case; anything
// that stops the run as a whole (a caught signal, a lost launcher) ends the
// case in progress after its current run, and the cases after it are not run.
//
// A run in blocks (`--repeat`) calls run_case once per block of a case, a
// whole pass over the cases apart: each block has its own warm-ups and
// orders, and its samples carry the block. Each block makes its own share of
// the counted runs (plan_block), its rounds numbered on from the blocks before.
//
// The runs themselves are made by an Executor: the launcher in production,
// a scripted fake in the tests, so that the order, the counts and the
// stopping can be checked without starting a program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "measure/process.hpp"
#include "measure/rounds.hpp"
#include "measure/verify.hpp"
#include "model/result_model.hpp"

namespace suite {

struct ScheduleOptions {
    int warmups = 1;        // per configuration, before the counted runs
    int runs = 5;           // counted runs per configuration, at least
    // Then more rounds, while a configuration still standing has counted
    // less than this in all; but never more counted runs than max_runs.
    double min_time_s = 0;
    int max_runs = 0;       // below `runs`: `runs`
    // Precision-driven stopping (`--precision`): when set, the rounds go on
    // past `runs` up to `max_runs`, and the case stops at the first planned
    // look (a round count in `looks`) at which `settled` says its ratios are
    // known well enough, or once its configurations have run `max_time_s`
    // in all (0: no limit). Only planned looks may stop a case, so that the
    // rule's false-verdict rate holds (see look_plan in the analysis).
    std::function<bool(const std::vector<CaseResult>&)> settled;
    std::vector<int> looks;
    double max_time_s = 0;
    // A run in blocks: the counted runs planned in the case's blocks after
    // this one, which a counted run's slot counts as still to come.
    int runs_after = 0;
};

// Where a case's rounds go when the run repeats its cases in blocks
// (`--repeat`): the block the samples are marked with, and the number of the
// first round, so that rounds stay unique across the blocks of a case.
struct CaseBlock {
    int block = 0;
    int first_round = 0;
};

// Which run of a case is being made: a warm-up or a counted run, its round
// (0-based) and the number of such runs planned so far (for messages).
// In a case repeated in blocks, rounds are numbered on from block to block,
// and a counted run's count is the case's over all its blocks: the rounds of
// the blocks before, this block's, and the runs of the blocks after.
struct RunSlot {
    bool warmup = false;
    int round = 0;
    int count = 0;
};

// What one run gave: the run as it was reported, the figures it would count,
// and whether it did what its case expects.
struct RunOutcome {
    RunResult run;
    Sample sample;
    Verdict verdict;
};

// Makes the runs of one case, under each of its configurations.
class Executor {
public:
    virtual ~Executor() = default;
    virtual std::size_t configurations() const = 0;
    // The result of configuration `configuration` before any run: its
    // program, case, configuration name and arguments.
    virtual CaseResult named(std::size_t configuration) const = 0;
    // Runs the case once. Throws what stops the whole run (a caught signal,
    // a launcher that stopped answering).
    virtual RunOutcome run(std::size_t configuration, const RunSlot& slot) = 0;
};

// Called after every run that completed, whether it passed or not.
using RunProgressFn = std::function<void(std::size_t configuration, const RunSlot& slot, const RunResult& run)>;

// How a case's turn ended.
enum class CaseEnd {
    finished,   // every planned run made (each configuration passed or failed by itself)
    cut_short,  // the run stopped during the case
    not_run,    // the run had stopped before the case
};

struct ScheduledCase {
    std::vector<CaseResult> results;  // one per configuration, in their order
    int draws = 0;                    // round orders the case drew (see RoundOrder::skip)
    CaseEnd end = CaseEnd::finished;
};

class Scheduler {
public:
    Scheduler(const ScheduleOptions& options, std::uint64_t seed);

    // Measures the next case of the run. A case that the run did not finish
    // is verified by the counted runs it made, if any; otherwise its
    // configurations fail "not finished: <why the run stopped>", and the
    // configurations of a case not run at all "not run: <why>".
    ScheduledCase run_case(Executor& executor, const RunProgressFn& progress = {}, const CaseBlock& block = {});

    // A case that a continued run finished before: the round orders it drew
    // are drawn and dropped, so that the cases after it run in the orders
    // they would have had.
    void skip_finished(int draws, std::size_t configurations);

    // The options of the blocks from here on (a run in blocks shares its
    // runs among them); the round orders and a stop carry on.
    void plan_block(const ScheduleOptions& options);

    bool stopped() const { return stop_cause_ != nullptr; }
    // What stopped the run (its message, and the exception itself).
    const std::string& stop_reason() const { return stop_reason_; }
    std::exception_ptr stop_cause() const { return stop_cause_; }

private:
    void round(Executor& executor, std::vector<CaseResult>& results, const RunSlot& slot,
               const RunProgressFn& progress, int block = 0);
    void counted_rounds(Executor& executor, std::vector<CaseResult>& results, const RunProgressFn& progress,
                        const CaseBlock& block);
    bool more_rounds(int done, const std::vector<CaseResult>& results) const;
    ScheduledCase not_run(const Executor& executor) const;
    CaseResult finished(CaseResult result) const;

    ScheduleOptions options_;
    RoundOrder order_;
    std::exception_ptr stop_cause_;
    std::string stop_reason_;
};

}  // namespace suite
