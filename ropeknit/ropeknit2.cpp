// ropeknit2: builds one million copies of "teste" in an output string stream,
// copies the whole text out once with str() and throws the copy away at once.
// Prints nothing; arguments are ignored.
#include <sstream>

#include "stream_knit.hpp"
#include "suite/out_of_memory.hpp"

int main() {
    suite_common::exit_on_out_of_memory("ropeknit2");

    std::ostringstream out;
    ropeknit::knit_stream(out);
    // The copy is part of the workload: five million characters into a fresh
    // string, released again by the end of this statement.
    out.str();
    return 0;
}
