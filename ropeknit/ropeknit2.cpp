// ropeknit2: builds one million copies of "teste" in an output string stream,
// copies the whole text out once with str() and throws the copy away at once.
// Prints nothing; arguments are ignored.
#include <cstdint>
#include <sstream>

#include "suite/out_of_memory.hpp"

#ifndef SUITE_TEST_BUILD

int main() {
    // The stream's buffer and the copy allocate through operator new.
    suite_common::exit_on_out_of_memory("ropeknit2");

    const char* const payload = "teste";
    std::ostringstream out;
    for (std::int32_t i = 0; i < 1000000; ++i) {
        out << payload;
    }
    // The copy is part of the workload: five million characters into a fresh
    // string, released again by the end of this statement.
    out.str();
    return 0;
}

#endif
