// How a run's counted runs are shared among its blocks (`--repeat K`): the
// blocks together make exactly the total asked for, the first (total mod K)
// blocks one run more than the others. So `--runs 5 --repeat 2` makes 3 and
// then 2 runs of each case, five in all, as the result file says; and a
// limit (`--max-runs`) is shared the same way. The run, the journal's checks
// and the progress line all count by this one rule.
#pragma once

#include <algorithm>

#include "model/result_model.hpp"

namespace suite {

// The runs of block `block` (0-based) of `blocks` out of `total`; requires
// total >= blocks >= 1, which the run's options checks enforce.
constexpr int block_share(int total, int blocks, int block) {
    return total / blocks + (block < total % blocks ? 1 : 0);
}

static_assert(block_share(5, 2, 0) == 3 && block_share(5, 2, 1) == 2, "five runs in two blocks: 3 then 2");
static_assert(block_share(6, 3, 2) == 2, "an even share");

// A later block's result of a case added to the result of the blocks
// before: its runs, and a failure of its own where the block ran to its end
// (a block cut short by a stop keeps the runs it made, failing nothing). The
// run, and every reader of its journal, join blocks by this one rule.
inline void add_block_runs(CaseResult& kept, const CaseResult& later, bool finished) {
    kept.samples.insert(kept.samples.end(), later.samples.begin(), later.samples.end());
    kept.warmups.insert(kept.warmups.end(), later.warmups.begin(), later.warmups.end());
    kept.within_tolerance = kept.within_tolerance || later.within_tolerance;
    kept.largest_difference = std::max(kept.largest_difference, later.largest_difference);
    if (finished && !later.verified) {
        kept.verified = false;
        kept.failure = later.failure;
    }
}

}  // namespace suite
