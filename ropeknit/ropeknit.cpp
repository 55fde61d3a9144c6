// ropeknit: builds one million copies of "teste" in a std::string by append,
// then throws the string away. Prints nothing; arguments are ignored.
//
// The string's own growth is the workload: nothing is reserved, and the
// length is passed with each append so that no append scans for a zero.
#include <cstdint>
#include <string>

#include "suite/out_of_memory.hpp"

#ifndef SUITE_TEST_BUILD

int main() {
    // The string allocates through operator new.
    suite_common::exit_on_out_of_memory("ropeknit");

    const char* const payload = "teste";
    std::string text("");
    for (std::int32_t i = 0; i < 1000000; ++i) {
        text.append(payload, 5);
    }
    return 0;
}

#endif
