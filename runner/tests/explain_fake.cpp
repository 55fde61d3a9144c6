// runner-explain-fake: a tiny program built twice for the test of `suite
// explain`, once as it is and once with EXTRA_WORK defined, which adds one
// function of known work. Both print the same line. An argument multiplies
// the work, for a run long enough to sample.
#include <cstdio>
#include <cstdlib>

namespace {

// Kept out of line, so that its instructions are counted as its own.
__attribute__((noinline)) unsigned common_work(unsigned n) {
    unsigned sum = 0;
    for (unsigned i = 0; i < n; ++i) {
        sum = sum * 31u + i;
    }
    return sum;
}

#ifdef EXTRA_WORK
__attribute__((noinline)) unsigned extra_work(unsigned n) {
    unsigned sum = 0;
    for (unsigned i = 0; i < n; ++i) {
        sum ^= i * 7u;
    }
    return sum;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const unsigned scale = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 1;
    volatile unsigned sink = 0;
    for (unsigned i = 0; i < scale; ++i) {
        // The count moves with i, so that no call is hoisted out of the loop.
        sink = sink + common_work(100000 + (i & 1u));
#ifdef EXTRA_WORK
        sink = sink + extra_work(50000 + (i & 1u));
#endif
    }
    (void)sink;
    std::puts("done");
    return 0;
}
