// --help in the width of everything else the suite prints.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace suite {

// The parser's help layout, with the descriptions of options and commands
// wrapped beside their names so that no line is wider than text_width.
class HelpFormatter : public CLI::Formatter {
public:
    std::string make_option_desc(const CLI::Option* option) const override;
    std::string make_subcommand(const CLI::App* command) const override;

private:
    std::string beside_names(const std::string& description) const;
};

}  // namespace suite
