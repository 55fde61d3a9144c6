#include "analysis/bisect.hpp"

#include <set>
#include <stdexcept>

namespace suite {

namespace {

std::string config_number(std::size_t index) { return "#" + std::to_string(index); }

// The search's state and the executor it asks.
class BisectSearch {
public:
    BisectSearch(BisectJudge& judge, const BisectLimits& limits, BisectOutcome& outcome)
        : judge_(judge), limits_(limits), out_(outcome) {}

    // A configuration judged until its judgement is settled, or failed, or
    // the attempts are used up; every attempt is a step of the path.
    StepJudgement probe(std::size_t index, bool confirmation) {
        StepJudgement j;
        for (int attempt = 0; attempt < limits_.attempts; ++attempt) {
            j = judge_.judge(index, attempt);
            out_.path.push_back({index, attempt, confirmation, j});
            out_.machine_seconds += j.machine_seconds;
            if (j.verdict != StepVerdict::uncertain) {
                break;
            }
        }
        return j;
    }

    // The configuration between good and bad nearest their middle (the
    // lower of two) that has not been set aside; none: bad.
    std::size_t next_probe() const {
        const std::size_t middle = out_.good + (out_.bad - out_.good) / 2;
        for (std::size_t distance = 0; distance < out_.bad - out_.good; ++distance) {
            for (const std::size_t i : {middle - distance, middle + distance}) {
                if (i > out_.good && i < out_.bad && aside_.count(i) == 0) {
                    return i;
                }
            }
        }
        return out_.bad;
    }

    // Good and bad adjacent, or nothing left to probe between them.
    void narrow() {
        while (out_.bad - out_.good > 1) {
            const std::size_t i = next_probe();
            if (i == out_.bad) {
                out_.set_aside.assign(aside_.upper_bound(out_.good), aside_.lower_bound(out_.bad));
                out_.end = BisectEnd::unresolved;
                out_.why = "every configuration between " + config_number(out_.good) + " and " +
                           config_number(out_.bad) + " was set aside (uncertain or failed)";
                return;
            }
            const StepJudgement j = probe(i, false);
            if (j.verdict == StepVerdict::same) {
                out_.good = i;
            } else if (j.verdict == StepVerdict::differs) {
                out_.bad = i;
            } else {
                aside_.insert(i);
            }
        }
        out_.end = BisectEnd::found;
    }

    // Judgements that are not exact may be wrong by chance (at the
    // interval's confidence): the two that name the culprit are measured
    // again, and must come out the same.
    void confirm() {
        if (out_.end != BisectEnd::found || judge_.exact()) {
            return;
        }
        const auto repeat = [&](std::size_t index, StepVerdict expected) {
            const StepJudgement j = probe(index, true);
            if (j.verdict == expected) {
                return true;
            }
            out_.end = BisectEnd::unconfirmed;
            out_.why = config_number(index) + " was judged " + step_verdict_name(expected) + ", then " +
                       step_verdict_name(j.verdict) + " when measured again: the measurements do not settle the " +
                       "culprit (the change lies after " + config_number(out_.good) + " and at or before " +
                       config_number(out_.bad) + " only if the first judgements hold)";
            return false;
        };
        if (repeat(out_.bad, StepVerdict::differs) && out_.good != 0) {
            repeat(out_.good, StepVerdict::same);
        }
    }

private:
    BisectJudge& judge_;
    const BisectLimits& limits_;
    BisectOutcome& out_;
    std::set<std::size_t> aside_;
};

}  // namespace

std::string step_verdict_name(StepVerdict verdict) {
    switch (verdict) {
        case StepVerdict::same: return "same";
        case StepVerdict::differs: return "differs";
        case StepVerdict::uncertain: return "uncertain";
        case StepVerdict::failed: return "failed";
    }
    return "";
}

BisectOutcome bisect(std::size_t count, BisectJudge& judge, const BisectLimits& limits) {
    if (count < 2) {
        throw std::invalid_argument("a bisection needs at least two configurations: the good one first");
    }
    if (limits.attempts < 1) {
        throw std::invalid_argument("a bisection needs at least one attempt per configuration");
    }
    BisectOutcome out;
    out.good = 0;
    out.bad = count - 1;
    BisectSearch search(judge, limits, out);
    const StepJudgement last = search.probe(count - 1, false);
    if (last.verdict == StepVerdict::same) {
        out.end = BisectEnd::no_difference;
        out.why = "the last configuration, " + config_number(count - 1) + ", does not differ from the first";
        return out;
    }
    if (last.verdict != StepVerdict::differs) {
        out.end = BisectEnd::last_unjudged;
        // Its path's step says why.
        out.why = "the last configuration, " + config_number(count - 1) + ", could not be judged (" +
                  step_verdict_name(last.verdict) + "): there is no known difference to search for";
        return out;
    }
    search.narrow();
    search.confirm();
    return out;
}

}  // namespace suite
