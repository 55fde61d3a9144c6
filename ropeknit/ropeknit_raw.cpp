// ropeknit-raw: builds one million copies of "teste" in a heap buffer that it
// grows itself with realloc in 100-byte steps, and returns with the buffer
// still allocated. Prints nothing; arguments are ignored.
#include "leak_check.hpp"
#include "payload.hpp"
#include "raw_knit.hpp"
#include "suite/out_of_memory.hpp"

int main() {
    suite_common::exit_on_out_of_memory("ropeknit-raw");

    const ropeknit::raw_text text = ropeknit::knit_raw(ropeknit::copies);
    if (text.out_of_memory) {
        suite_common::exit_out_of_memory();
    }
    // Never released: the run ends with the block allocated.
    ropeknit::keep_allocated(text.buffer);
    return 0;
}
