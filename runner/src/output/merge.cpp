/*
 * Merges loaded runs by giving each result keys made of its place, build identity and case, and
 * applying the policy when a key has been met before. Runs are walked in the order given, with a
 * map remembering where each key's result stands. Results to be removed are only marked during the
 * walk, because the map holds indices that must stay valid, and are taken out at the end.
 * Conflicts are gathered along the way and thrown together.
 */
#include "output/merge.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/json_text.hpp"

namespace suite {

namespace {

// Indices into the runs and into that run's results; they hold only while no result is erased or
// moved to another position.
struct Place {
    std::size_t run;
    std::size_t result;
};

// The later runs follow the earlier ones: their rounds are numbered on from
// the earlier result's last, so that no two runs of a case share a round.
void append_to(CaseResult& earlier, CaseResult&& later) {
    // Warmups and samples share one numbering, so the highest round of both counts. If the earlier
    // result ends at round 4, the later one's rounds 0 and 1 become 5 and 6; if it has no runs,
    // they stay as they are.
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
    // Must come before the verdicts are joined below, which overwrites the flag tested here. When
    // both failed, the earlier failure is kept.
    if (earlier.verified && !later.verified) {
        earlier.failure = later.failure;
    }
    earlier.verified = earlier.verified && later.verified;
    // Uses the joined verdict: one failed side clears the tolerance, and the largest difference
    // with it. If both are verified, one side within tolerance is enough, and the larger
    // difference is kept.
    earlier.within_tolerance = earlier.verified && (earlier.within_tolerance || later.within_tolerance);
    earlier.largest_difference = earlier.within_tolerance ? std::max(earlier.largest_difference, later.largest_difference) : 0;
}

// Where a result was measured, as far as conflicts go: its machine and, for
// a shard, also the whole set of shards, so that two shards holding the same
// case conflict whichever machines they ran on, and a shard conflicts with an
// unsharded run of the same case on its machine.
std::vector<std::string> conflict_places(const RunReport& run) {
    std::vector<std::string> places{machine_of(run)};
    const auto shard = run.metadata.find("shard");
    if (shard != run.metadata.end() && shard->is_object()) {
        places.push_back("shards");
    }
    return places;
}

std::string shard_label(const RunReport& run) {
    const auto shard = run.metadata.find("shard");
    if (shard == run.metadata.end() || !shard->is_object()) {
        // An unsharded run gets no label, so messages can append the result unconditionally.
        return "";
    }
    return " (shard " + json_text(shard->value("index", nlohmann::json(-1))) + " of " +
           json_text(shard->value("count", nlohmann::json(-1))) + ")";
}

}  // namespace

// Names are matched exactly, and anything else throws std::invalid_argument.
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

std::vector<LoadedRun> merge_runs(std::vector<LoadedRun> runs, MergePolicy policy) {
    // Spans all runs and is not reset between them, so two equal results inside one file conflict
    // as well.
    std::map<std::string, Place> seen;
    std::vector<std::vector<bool>> dropped(runs.size());
    std::string conflicts;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        auto& results = runs[i].report.results;
        dropped[i].assign(results.size(), false);
        for (std::size_t j = 0; j < results.size(); ++j) {
            CaseResult& r = results[j];
            std::vector<std::string> keys;
            for (const auto& place : conflict_places(runs[i].report)) {
                // The newlines keep the three parts apart. A shard's result gets two such keys,
                // one under its machine and one under "shards".
                keys.push_back(place + "\n" + json_text(build_identity(runs[i].report, r)) + "\n" + r.program + "/" +
                               r.case_name);
            }
            auto it = seen.end();
            for (const auto& key : keys) {
                it = seen.find(key);
                if (it != seen.end()) {
                    // The first key found decides, and the machine's is tried before the shards'.
                    break;
                }
            }
            if (it == seen.end()) {
                for (const auto& key : keys) {
                    seen.emplace(key, Place{i, j});
                }
                continue;
            }
            const Place earlier = it->second;
            CaseResult& first = runs[earlier.run].report.results[earlier.result];
            const RunReport& earlier_run = runs[earlier.run].report;
            const std::string where = "\n  " + r.program + "/" + r.case_name +
                                      (r.configuration.empty() ? "" : " [" + r.configuration + "]") + " on " +
                                      machine_of(runs[i].report) + ": in " + runs[earlier.run].origin +
                                      shard_label(earlier_run) + " and " + runs[i].origin +
                                      shard_label(runs[i].report);
            if (policy == MergePolicy::reject) {
                conflicts += where;
            } else if (policy == MergePolicy::replace) {
                // The keys then lead to the later result, so a third one with the same keys drops
                // this one in turn: of three copies the last remains.
                dropped[earlier.run][earlier.result] = true;
                for (const auto& key : keys) {
                    seen[key] = Place{i, j};
                }
            } else if (first.args != r.args) {
                // Pooled runs must have had the same arguments; otherwise this is reported as a
                // conflict, not merged.
                conflicts += where + " (run with other arguments, cannot append)";
            } else if (machine_of(earlier_run) != machine_of(runs[i].report)) {
                // Reached when two shards match through their common "shards" key although they
                // ran on different machines.
                conflicts += where + " (run on " + machine_of(earlier_run) + " and on " +
                             machine_of(runs[i].report) + ", cannot append)";
            } else {
                // The map still points to the earlier result, so a third copy is added to the same
                // one, with rounds numbered on from the pooled runs. The later result has been
                // moved from and must be marked as dropped.
                append_to(first, std::move(r));
                dropped[i][j] = true;
            }
        }
    }
    // Thrown only after the whole walk, so that one message lists every conflict found.
    if (!conflicts.empty()) {
        throw std::invalid_argument(
            policy == MergePolicy::reject
                ? "the same case from the same build on the same machine, or in two shards, is in more than one file "
                  "(--policy replace keeps the later, --policy append pools their runs):" + conflicts
                : "cannot merge:" + conflicts);
    }
    // A run whose every result went elsewhere still says where and how it ran.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // Rebuilds each list in its old order from the results not marked; the indices in the map
        // are no longer used from here on.
        std::vector<CaseResult> kept;
        for (std::size_t j = 0; j < runs[i].report.results.size(); ++j) {
            if (!dropped[i][j]) {
                kept.push_back(std::move(runs[i].report.results[j]));
            }
        }
        runs[i].report.results = std::move(kept);
    }
    return runs;
}

}  // namespace suite
