// The command line of `suite`: its subcommands, their options and help,
// and the dispatch to them. The executable's main() is only this call, so
// that the command line compiles with the rest of its layer, in one unit.
#pragma once

namespace suite {

// Parses the arguments, runs the command they name and returns the exit
// status: 0 or the command's own, 2 for unusable options.
int command_line_main(int argc, char** argv);

}  // namespace suite
