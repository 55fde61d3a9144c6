// Linked with ropeknit2's own source: watches its heap and, once the program
// has returned, checks that the stream's buffer grew step by step, that str()
// made one exact copy of the text, and that the copy was released before the
// stream's buffer.
#include <cstdlib>

#include "heap_watch.hpp"

namespace {

using namespace heap_watch;
using ropeknit_test::copies;
using ropeknit_test::expect;
using ropeknit_test::text_length;

struct Verdict {
    ~Verdict() {
        expect(allocation_count >= 10 && allocation_count <= log_capacity, "the buffer grew in many steps");
        if (allocation_count == 0 || allocation_count > log_capacity) {
            std::_Exit(1);
        }
        expect(allocation_sizes[0] < 1024, "nothing was reserved: the first block is small");
        // The copy is the last allocation; the buffer's growth comes before it.
        const std::size_t copy = allocation_count - 1;
        expect(allocation_sizes[copy] == text_length + 1, "the last allocation is the copy: the text and its zero");
        expect(sizes_increase(copy), "every block of the buffer is larger than the one before");
        expect(large_release_count == 2, "two blocks large enough for the text were released");
        expect(large_releases[0].size == text_length + 1 && large_releases[0].leading_copies == copies &&
                   large_releases[0].zero_after_text,
               "the copy, released first, held one million copies of the word and a terminating zero");
        expect(large_releases[1].size > text_length && large_releases[1].leading_copies == copies,
               "the stream's buffer, released after the copy, held one million copies of the word");
        expect(release_count == allocation_count, "every block was released");
        ropeknit_test::exit_if_failed();
    }
} verdict;

}  // namespace
