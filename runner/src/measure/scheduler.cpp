#include "measure/scheduler.hpp"

#include <algorithm>
#include <utility>

namespace suite {

namespace {

bool failed(const CaseResult& r) { return !r.failure.empty(); }

double counted_wall_s(const CaseResult& r) {
    double total = 0;
    for (const auto& s : r.samples) {
        total += s.wall_s;
    }
    return total;
}

// A failed run ends the configuration's turn for the case: a program that
// misbehaved is never timed further, and the reason says which run it was.
void record(CaseResult& r, RunOutcome outcome, const RunSlot& slot, int block) {
    if (!outcome.verdict.ok) {
        r.failure = std::string(slot.warmup ? "warm-up " : "run ") + std::to_string(slot.round + 1) + " of " +
                    std::to_string(slot.count) + ": " + outcome.verdict.reason;
        return;
    }
    if (outcome.verdict.within_tolerance) {
        r.within_tolerance = true;
        r.largest_difference = std::max(r.largest_difference, outcome.verdict.distance);
    }
    outcome.sample.round = slot.round;
    outcome.sample.block = block;
    (slot.warmup ? r.warmups : r.samples).push_back(std::move(outcome.sample));
}

}  // namespace

Scheduler::Scheduler(const ScheduleOptions& options, std::uint64_t seed) : order_(seed) { plan_block(options); }

void Scheduler::plan_block(const ScheduleOptions& options) {
    options_ = options;
    options_.max_runs = std::max(options_.runs, options_.max_runs);
}

ScheduledCase Scheduler::run_case(Executor& executor, const RunProgressFn& progress, const CaseBlock& block) {
    if (stopped()) {
        return not_run(executor);
    }
    std::vector<CaseResult> results;
    for (std::size_t i = 0; i < executor.configurations(); ++i) {
        results.push_back(executor.named(i));
    }
    const int draws_before = order_.draws();
    for (int w = 0; w < options_.warmups && !stopped(); ++w) {
        round(executor, results, {true, w, options_.warmups}, progress, block.block);
    }
    counted_rounds(executor, results, progress, block);
    ScheduledCase done;
    done.draws = order_.draws() - draws_before;
    done.end = stopped() ? CaseEnd::cut_short : CaseEnd::finished;
    for (auto& r : results) {
        done.results.push_back(finished(std::move(r)));
    }
    return done;
}

// Short programs get more rounds, up to the maximum, until every
// configuration still standing has run for the minimum time. The planned
// count of a round beyond `runs` is the maximum, as far as it may go; in a
// run in blocks, with the rounds of the blocks before and the runs of those
// after.
void Scheduler::counted_rounds(Executor& executor, std::vector<CaseResult>& results, const RunProgressFn& progress,
                               const CaseBlock& block) {
    const int runs = options_.runs, max_runs = options_.max_runs;
    for (int r = 0; !stopped() && (r < runs || more_rounds(r, results)); ++r) {
        const int count = block.first_round + (r < runs ? runs : max_runs) + options_.runs_after;
        round(executor, results, {false, block.first_round + r, count}, progress, block.block);
    }
}

// Beyond `runs`: by precision, until a planned look finds the case settled
// or its time is up; otherwise while some configuration is short of the
// minimum time. Never beyond `max_runs`.
bool Scheduler::more_rounds(int done, const std::vector<CaseResult>& results) const {
    if (done >= options_.max_runs) {
        return false;
    }
    const auto standing = [](const CaseResult& r) { return !failed(r); };
    if (options_.settled) {
        double spent = 0;
        for (const auto& r : results) {
            spent += counted_wall_s(r);
        }
        if (options_.max_time_s > 0 && spent >= options_.max_time_s) {
            return false;
        }
        const bool look = std::find(options_.looks.begin(), options_.looks.end(), done) != options_.looks.end();
        return !(look && options_.settled(results));
    }
    return std::any_of(results.begin(), results.end(), [&](const CaseResult& r) {
        return standing(r) && counted_wall_s(r) < options_.min_time_s;
    });
}

// Every configuration once, in a fresh order; those that failed sit the
// round out, but the order is drawn all the same, so that the orders of the
// cases after it do not depend on this one's failures.
void Scheduler::round(Executor& executor, std::vector<CaseResult>& results, const RunSlot& slot,
                      const RunProgressFn& progress, int block) {
    for (std::size_t i : order_.next(results.size())) {
        if (stopped() || failed(results[i])) {
            continue;
        }
        try {
            RunOutcome outcome = executor.run(i, slot);
            if (progress) {
                progress(i, slot, outcome.run);
            }
            record(results[i], std::move(outcome), slot, block);
        } catch (const std::exception& e) {
            stop_cause_ = std::current_exception();
            stop_reason_ = e.what();
        }
    }
}

void Scheduler::skip_finished(int draws, std::size_t configurations) { order_.skip(draws, configurations); }

ScheduledCase Scheduler::not_run(const Executor& executor) const {
    ScheduledCase done;
    done.end = CaseEnd::not_run;
    for (std::size_t i = 0; i < executor.configurations(); ++i) {
        CaseResult r = executor.named(i);
        r.not_run = true;
        r.failure = "not run: " + stop_reason_;
        done.results.push_back(std::move(r));
    }
    return done;
}

// Verified by its counted runs when none failed; a configuration that the
// stop left without any is "not finished" rather than failed by itself.
CaseResult Scheduler::finished(CaseResult r) const {
    const bool failed_by_itself = failed(r);
    r.verified = !failed_by_itself && !r.samples.empty();
    if (!r.verified) {
        r.within_tolerance = false;
        r.largest_difference = 0;
    }
    if (!r.verified && !failed_by_itself) {
        r.failure = stopped() ? "not finished: " + stop_reason_ : "no counted runs";
    }
    return r;
}

}  // namespace suite
