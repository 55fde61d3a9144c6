#include "cli/help_format.hpp"

#include <sstream>

#include "output/text_table.hpp"

namespace suite {

// The parser indents each line after a line break to the description
// column, so the description is wrapped to what is left of the width.
std::string HelpFormatter::beside_names(const std::string& description) const {
    std::string lines = wrapped(description, text_width - get_column_width());
    if (!lines.empty() && lines.back() == '\n') {
        lines.pop_back();
    }
    return lines;
}

std::string HelpFormatter::make_option_desc(const CLI::Option* option) const {
    return beside_names(option->get_description());
}

std::string HelpFormatter::make_subcommand(const CLI::App* command) const {
    std::ostringstream out;
    CLI::detail::format_help(out, command->get_display_name(true), beside_names(command->get_description()),
                             get_column_width());
    return out.str();
}

}  // namespace suite
