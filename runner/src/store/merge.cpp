#include "store/merge.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/json_text.hpp"

namespace suite {

namespace {

struct Place {
    std::size_t run;
    std::size_t result;
};

// The later runs follow the earlier ones: their rounds are numbered on from
// the earlier result's last, so that no two runs of a case share a round.
void append_to(CaseResult& earlier, CaseResult&& later) {
    int next_round = 0;
    for (const auto* list : {&earlier.warmups, &earlier.samples}) {
        for (const auto& s : *list) {
            next_round = std::max(next_round, s.round + 1);
        }
    }
    for (auto* list : {&later.warmups, &later.samples}) {
        for (auto& s : *list) {
            s.round += next_round;
        }
    }
    earlier.warmups.insert(earlier.warmups.end(), later.warmups.begin(), later.warmups.end());
    earlier.samples.insert(earlier.samples.end(), later.samples.begin(), later.samples.end());
    if (earlier.verified && !later.verified) {
        earlier.failure = later.failure;
    }
    earlier.verified = earlier.verified && later.verified;
    earlier.within_tolerance = earlier.verified && (earlier.within_tolerance || later.within_tolerance);
    earlier.largest_difference = earlier.within_tolerance ? std::max(earlier.largest_difference, later.largest_difference) : 0;
}

// Where a result was measured, as far as conflicts go: its machine and, for
// a shard, also the whole set of shards, so that two shards holding the same
// case conflict whichever machines they ran on, and a shard conflicts with an
// unsharded run of the same case on its machine.
std::vector<std::string> conflict_places(const RunReport& run) {
    std::vector<std::string> places{machine_of(run)};
    if (run.metadata.shard.given()) {
        places.push_back("shards");
    }
    return places;
}

std::string shard_label(const RunReport& run) {
    const ShardSetting* shard = run.metadata.shard.get();
    if (shard == nullptr) {
        return "";
    }
    const auto number = [](const Setting<long>& n) { return n.given() ? std::to_string(n.value) : "-1"; };
    return " (shard " + number(shard->index) + " of " + number(shard->count) + ")";
}

}  // namespace

MergePolicy merge_policy(const std::string& name) {
    if (name == "reject") {
        return MergePolicy::reject;
    }
    if (name == "replace") {
        return MergePolicy::replace;
    }
    if (name == "append") {
        return MergePolicy::append;
    }
    throw std::invalid_argument("unknown merge policy '" + name + "' (use reject, replace or append)");
}

namespace {

// Goes through the runs' results in order, remembering where each case was
// first seen, and settles each repeat by the policy: a conflict, the later
// replacing the earlier, or the later's runs appended to it.
class Merger {
public:
    Merger(std::vector<LoadedRun>& runs, MergePolicy policy) : runs_(runs), policy_(policy), dropped_(runs.size()) {
        for (std::size_t i = 0; i < runs_.size(); ++i) {
            dropped_[i].assign(runs_[i].report.results.size(), false);
        }
    }

    void take(std::size_t i, std::size_t j) {
        const std::vector<std::string> keys = keys_of(i, runs_[i].report.results[j]);
        const auto earlier = first_seen(keys);
        if (!earlier) {
            remember(keys, Place{i, j});
        } else {
            settle(*earlier, Place{i, j}, keys);
        }
    }

    // Throws listing every conflict; otherwise drops the results that went elsewhere.
    void finish() {
        if (!conflicts_.empty()) {
            throw std::invalid_argument(
                policy_ == MergePolicy::reject
                    ? "the same case from the same build on the same machine, or in two shards, is in more than one "
                      "file (--policy replace keeps the later, --policy append pools their runs):" + conflicts_
                    : "cannot merge:" + conflicts_);
        }
        // A run whose every result went elsewhere still says where and how it ran.
        for (std::size_t i = 0; i < runs_.size(); ++i) {
            std::vector<CaseResult> kept;
            for (std::size_t j = 0; j < runs_[i].report.results.size(); ++j) {
                if (!dropped_[i][j]) {
                    kept.push_back(std::move(runs_[i].report.results[j]));
                }
            }
            runs_[i].report.results = std::move(kept);
        }
    }

private:
    std::vector<std::string> keys_of(std::size_t i, const CaseResult& r) const {
        std::vector<std::string> keys;
        for (const auto& place : conflict_places(runs_[i].report)) {
            keys.push_back(place + "\n" + json_text(build_identity(runs_[i].report, r)) + "\n" + r.program + "/" +
                           r.case_name);
        }
        return keys;
    }

    std::optional<Place> first_seen(const std::vector<std::string>& keys) const {
        for (const auto& key : keys) {
            const auto it = seen_.find(key);
            if (it != seen_.end()) {
                return it->second;
            }
        }
        return std::nullopt;
    }

    void remember(const std::vector<std::string>& keys, Place place) {
        for (const auto& key : keys) {
            seen_[key] = place;
        }
    }

    void settle(Place earlier, Place later, const std::vector<std::string>& keys) {
        CaseResult& first = runs_[earlier.run].report.results[earlier.result];
        CaseResult& r = runs_[later.run].report.results[later.result];
        const RunReport& earlier_run = runs_[earlier.run].report;
        const RunReport& later_run = runs_[later.run].report;
        const std::string where = "\n  " + r.program + "/" + r.case_name +
                                  (r.configuration.empty() ? "" : " [" + r.configuration + "]") + " on " +
                                  machine_of(later_run) + ": in " + runs_[earlier.run].origin +
                                  shard_label(earlier_run) + " and " + runs_[later.run].origin + shard_label(later_run);
        if (policy_ == MergePolicy::reject) {
            conflicts_ += where;
        } else if (policy_ == MergePolicy::replace) {
            dropped_[earlier.run][earlier.result] = true;
            remember(keys, later);
        } else if (first.args != r.args) {
            conflicts_ += where + " (run with other arguments, cannot append)";
        } else if (machine_of(earlier_run) != machine_of(later_run)) {
            conflicts_ += where + " (run on " + machine_of(earlier_run) + " and on " + machine_of(later_run) +
                          ", cannot append)";
        } else {
            append_to(first, std::move(r));
            dropped_[later.run][later.result] = true;
        }
    }

    std::vector<LoadedRun>& runs_;
    MergePolicy policy_;
    std::map<std::string, Place> seen_;
    std::vector<std::vector<bool>> dropped_;
    std::string conflicts_;
};

}  // namespace

std::vector<LoadedRun> merge_runs(std::vector<LoadedRun> runs, MergePolicy policy) {
    Merger merger(runs, policy);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        for (std::size_t j = 0; j < runs[i].report.results.size(); ++j) {
            merger.take(i, j);
        }
    }
    merger.finish();
    return runs;
}

}  // namespace suite
