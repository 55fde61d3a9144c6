// Shards: one run of the suite split across several machines, each running
// its own part of the selected cases. The split is by case, so that every
// configuration of a case still runs interleaved on one machine.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "model/run_settings.hpp"

namespace suite {

struct Shard {
    int index = 0;           // 0-based: 0 .. count-1
    int count = 1;
    std::string index_from;  // "--shard" or the variable the index was read from
};

// Reads a variable of the environment; nullptr when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

// Parses `--shard K/N`, or `--shard N` with K taken from the workload
// manager: SLURM_ARRAY_TASK_ID (the array index as submitted, so the array
// must be submitted as 0..N-1) or else JOB_COMPLETION_INDEX (an indexed job's
// completion index, 0-based). Throws std::invalid_argument with a message that
// says what is wrong and how to put it right.
Shard parse_shard(const std::string& text, const EnvironmentLookup& environment);

// The split: the selected cases, numbered in the order they run, are dealt
// out in turn, case i to shard i mod N. Every case lands on exactly one
// shard, a shard's cases keep their order, and shard sizes differ by at most
// one, for any N.
inline bool shard_holds(const Shard& shard, std::size_t position) {
    return position % static_cast<std::size_t>(shard.count) == static_cast<std::size_t>(shard.index);
}

// What a result file records of its shard: index, count, where the index came
// from, and the workload manager's job identifiers that are set.
ShardSetting shard_setting(const Shard& shard, const EnvironmentLookup& environment);

}  // namespace suite
