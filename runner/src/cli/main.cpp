// The `suite` executable. Everything it does is its command line's.
#include "cli/commands.hpp"

int main(int argc, char** argv) {
    return suite::command_line_main(argc, argv);
}
