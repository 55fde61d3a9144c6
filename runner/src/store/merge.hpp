// `suite merge`: runs from many files, many machines, into one file. Every
// run keeps its own metadata (machine, build, conditions). Two results of
// the same case from the same build on the same machine conflict, and so do
// two shards that both hold a case, on whatever machines; the policy says
// what to do about it.
#pragma once

#include <string>
#include <vector>

#include "store/result_files.hpp"

namespace suite {

enum class MergePolicy {
    reject,   // refuse, naming every conflict
    replace,  // the later file's result replaces the earlier one
    append,   // the later file's runs are added to the earlier result's
};

// Throws std::invalid_argument naming the policy when it is none of
// "reject", "replace", "append".
MergePolicy merge_policy(const std::string& name);

// Throws std::invalid_argument listing every conflict when the policy is
// reject, or when results to append were run with other arguments.
std::vector<LoadedRun> merge_runs(std::vector<LoadedRun> runs, MergePolicy policy);

}  // namespace suite
