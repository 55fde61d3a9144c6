#include "cli/option_errors.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "cli/option_checks.hpp"
#include "cli/suggest.hpp"
#include "model/number_format.hpp"

namespace suite {

namespace {

// "suite run", or "suite" for the command line before its command.
std::string command_name(const CLI::App& command) {
    return command.get_parent() == nullptr ? "suite" : command_name(*command.get_parent()) + " " + command.get_name();
}

std::string see_help(const CLI::App& command) { return "; see " + command_name(command) + " --help"; }

// "-o/--output", "--size", or a positional's name ("FILES").
std::string shown(const CLI::Option& option) {
    std::vector<std::string> forms;
    for (const auto& name : option.get_snames()) {
        forms.push_back("-" + name);
    }
    for (const auto& name : option.get_lnames()) {
        forms.push_back("--" + name);
    }
    return forms.empty() ? option.get_name() : joined(forms, "/");
}

// A value rather than an option: "-1", "-0.5".
bool negative_number(const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-' && (std::isdigit(static_cast<unsigned char>(arg[1])) != 0 || arg[1] == '.');
}

// The option in `arg` ("--size=x" is "--size", "-ofile" is "-o"); empty when
// `arg` is no option.
std::string option_word(const std::string& arg) {
    if (arg.size() < 2 || arg[0] != '-' || arg == "--" || negative_number(arg)) {
        return "";
    }
    return arg[1] == '-' ? arg.substr(0, arg.find('=')) : arg.substr(0, 2);
}

// The first option in argv[first...] that `command` does not know, named with
// its likeliest meaning; empty when all are known.
std::string unknown_option(const CLI::App& command, int first, int argc, char** argv) {
    std::vector<std::string> long_names;
    for (const auto* o : command.get_options()) {
        for (const auto& name : o->get_lnames()) {
            long_names.push_back("--" + name);
        }
    }
    for (int i = first; i < argc; ++i) {
        const std::string word = option_word(argv[i]);
        if (!word.empty() && command.get_option_no_throw(word) == nullptr) {
            return command_name(command) + ": unknown option '" + word + "'" + did_you_mean(word, long_names) +
                   "; its options: " + joined(long_names, ", ");
        }
    }
    return "";
}

// A command with commands of its own (history add, ...) takes its options
// after the inner command's name; the others after their own.
std::string unknown_nested(CLI::App& command, int first, int argc, char** argv) {
    if (first < argc && option_word(argv[first]).empty()) {
        for (CLI::App* inner : command.get_subcommands({})) {
            if (inner->get_name() == argv[first]) {
                return unknown_nested(*inner, first + 1, argc, argv);
            }
        }
    }
    return unknown_option(command, first, argc, argv);
}

// No command, an unknown command, or an unknown option of the command line
// or of its command; empty when the arguments have none of them.
std::string unknown_command_or_option(CLI::App& app, int argc, char** argv) {
    std::vector<std::string> commands;
    for (const auto* sub : app.get_subcommands({})) {
        commands.push_back(sub->get_name());
    }
    if (argc < 2) {
        return "suite: a command is required: " + joined(commands, ", ") + " (suite --help describes them)";
    }
    const std::string first = argv[1];
    if (!option_word(first).empty()) {
        return unknown_option(app, 1, 2, argv);
    }
    if (std::find(commands.begin(), commands.end(), first) == commands.end()) {
        return "suite: unknown command '" + first + "'" + did_you_mean(first, commands) +
               "; commands: " + joined(commands, ", ");
    }
    return unknown_nested(*app.get_subcommand(first), 2, argc, argv);
}

// Arguments that no option or positional of the command takes.
std::string unexpected_arguments(const CLI::App& command) {
    std::vector<std::string> quoted;
    for (const auto& arg : command.remaining()) {
        quoted.push_back("'" + arg + "'");
    }
    return command_name(command) + ": unexpected " + (quoted.size() == 1 ? "argument " : "arguments ") +
           joined(quoted, ", ") + see_help(command);
}

// A refusal that concerns one option. The parser's messages start with the
// option's name ("--size: ...", "--output is required"); what follows that
// name in a refused value's message is the option's own check speaking.
std::string option_refusal(CLI::App& command, const CLI::ParseError& error) {
    const std::string text = error.what();
    const std::string name = text.substr(0, text.find_first_of(": "));
    CLI::Option* option = command.get_option_no_throw(name);
    const std::string prefix = command_name(command) + ": ";
    if (option == nullptr) {
        return prefix + text + see_help(command);
    }
    const std::string what = what_it_needs(*option);
    switch (static_cast<CLI::ExitCodes>(error.get_exit_code())) {
        case CLI::ExitCodes::RequiredError:
            return prefix + shown(*option) + " is required" + (what.empty() ? see_help(command) : ": " + what);
        case CLI::ExitCodes::ArgumentMismatch:
            return prefix + shown(*option) + " needs " + (what.empty() ? "a value" : what);
        case CLI::ExitCodes::ValidationError:
            return prefix + shown(*option) + " " + text.substr(std::min(text.size(), name.size() + 2));
        default:
            return prefix + text + see_help(command);
    }
}

}  // namespace

std::string usage_error(CLI::App& app, const CLI::ParseError& error, int argc, char** argv) {
    const std::string unknown = unknown_command_or_option(app, argc, argv);
    if (!unknown.empty()) {
        return unknown;
    }
    const std::vector<CLI::App*> parsed = app.get_subcommands();
    CLI::App* innermost = parsed.empty() ? &app : parsed.back();
    while (!innermost->get_subcommands().empty()) {
        innermost = innermost->get_subcommands().back();
    }
    CLI::App& command = *innermost;
    if (static_cast<CLI::ExitCodes>(error.get_exit_code()) == CLI::ExitCodes::ExtrasError) {
        return unexpected_arguments(command);
    }
    return option_refusal(command, error);
}

}  // namespace suite
