// runner-explain-fake: a tiny program built twice for the test of `suite
// explain`, once as it is and once with EXTRA_WORK defined, which adds one
// function of known work. Both print the same line.
#include <cstdio>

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

int main() {
    volatile unsigned sink = common_work(100000);
#ifdef EXTRA_WORK
    sink = sink + extra_work(50000);
#endif
    (void)sink;
    std::puts("done");
    return 0;
}
