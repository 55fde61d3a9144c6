// Linked with ropeknit's own source: watches its heap and, once the program
// has returned, checks that the string grew step by step from a small block
// and that the block released last held the whole text and its zero.
#include <cstdlib>

#include "heap_watch.hpp"

namespace {

using namespace heap_watch;
using ropeknit_test::copies;
using ropeknit_test::expect;

struct Verdict {
    ~Verdict() {
        expect(allocation_count >= 10 && allocation_count <= log_capacity, "the string grew in many steps");
        if (allocation_count == 0 || allocation_count > log_capacity) {
            std::_Exit(1);
        }
        expect(allocation_sizes[0] < 100, "nothing was reserved: the first block is small");
        expect(sizes_increase(allocation_count), "every block is larger than the one before");
        expect(large_release_count == 1, "one block large enough for the text was released");
        expect(large_releases[0].size == allocation_sizes[allocation_count - 1],
               "that block was the last one allocated");
        expect(large_releases[0].leading_copies == copies && large_releases[0].zero_after_text,
               "it held one million copies of the word and a terminating zero");
        expect(release_count == allocation_count, "every block was released");
        ropeknit_test::exit_if_failed();
    }
} verdict;

}  // namespace
