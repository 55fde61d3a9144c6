// The command line's refusals in the suite's own voice, like its other
// errors: "suite run: --size needs one of test, default, large, heavy",
// naming an option by its short and long forms ("-o/--output"), on one line.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace suite {

// What is wrong with the arguments the parser refused with `error`. `app`
// is the whole command line, as far as the parser got. The commonest slips
// (no command, an unknown command or option) are named with their likeliest
// meaning, whatever the parser stumbled on first.
std::string usage_error(CLI::App& app, const CLI::ParseError& error, int argc, char** argv);

}  // namespace suite
