// How a run's counted runs are shared among its blocks (`--repeat K`): the
// blocks together make exactly the total asked for, the first (total mod K)
// blocks one run more than the others. So `--runs 5 --repeat 2` makes 3 and
// then 2 runs of each case, five in all, as the result file says; and a
// limit (`--max-runs`) is shared the same way. The run, the journal's checks
// and the progress line all count by this one rule.
#pragma once

namespace suite {

// The runs of block `block` (0-based) of `blocks` out of `total`; requires
// total >= blocks >= 1, which the run's options checks enforce.
constexpr int block_share(int total, int blocks, int block) {
    return total / blocks + (block < total % blocks ? 1 : 0);
}

static_assert(block_share(5, 2, 0) == 3 && block_share(5, 2, 1) == 2, "five runs in two blocks: 3 then 2");
static_assert(block_share(6, 3, 2) == 2, "an even share");

}  // namespace suite
