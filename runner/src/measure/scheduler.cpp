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
void record(CaseResult& r, RunOutcome outcome, const RunSlot& slot) {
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
    (slot.warmup ? r.warmups : r.samples).push_back(std::move(outcome.sample));
}

}  // namespace

Scheduler::Scheduler(const ScheduleOptions& options, std::uint64_t seed) : options_(options), order_(seed) {
    options_.max_runs = std::max(options_.runs, options_.max_runs);
}

ScheduledCase Scheduler::run_case(Executor& executor, const RunProgressFn& progress) {
    if (stopped()) {
        return not_run(executor);
    }
    std::vector<CaseResult> results;
    for (std::size_t i = 0; i < executor.configurations(); ++i) {
        results.push_back(executor.named(i));
    }
    const int draws_before = order_.draws();
    for (int w = 0; w < options_.warmups && !stopped(); ++w) {
        round(executor, results, {true, w, options_.warmups}, progress);
    }
    counted_rounds(executor, results, progress);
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
// count of a round beyond `runs` is the maximum, as far as it may go.
void Scheduler::counted_rounds(Executor& executor, std::vector<CaseResult>& results, const RunProgressFn& progress) {
    auto short_of_time = [&] {
        return std::any_of(results.begin(), results.end(), [&](const CaseResult& r) {
            return !failed(r) && counted_wall_s(r) < options_.min_time_s;
        });
    };
    const int runs = options_.runs, max_runs = options_.max_runs;
    for (int r = 0; !stopped() && (r < runs || (r < max_runs && short_of_time())); ++r) {
        round(executor, results, {false, r, r < runs ? runs : max_runs}, progress);
    }
}

// Every configuration once, in a fresh order; those that failed sit the
// round out, but the order is drawn all the same, so that the orders of the
// cases after it do not depend on this one's failures.
void Scheduler::round(Executor& executor, std::vector<CaseResult>& results, const RunSlot& slot,
                      const RunProgressFn& progress) {
    for (std::size_t i : order_.next(results.size())) {
        if (stopped() || failed(results[i])) {
            continue;
        }
        try {
            RunOutcome outcome = executor.run(i, slot);
            if (progress) {
                progress(i, slot, outcome.run);
            }
            record(results[i], std::move(outcome), slot);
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
