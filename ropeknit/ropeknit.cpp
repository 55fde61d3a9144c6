// ropeknit: builds one million copies of "teste" in a std::string by append,
// then throws the string away. Prints nothing; arguments are ignored.
#include <string>

#include "string_knit.hpp"
#include "suite/out_of_memory.hpp"

int main() {
    suite_common::exit_on_out_of_memory("ropeknit");

    std::string text("");
    ropeknit::knit_string(text);
    return 0;
}
