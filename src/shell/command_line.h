// A program's command line declared as data: one table of options gives
// both the parser and the option lines of --help, with the conventions every
// program shares: -h/--help and -V/--version (they win over everything else
// before "--"), "--" ends the options, "--name=value" or "--name value",
// and a usage error (UsageError) that the program's failure table words as
// one line and a pointer to --help, exit status 2.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace hk::shell {

// What an option takes after it: nothing; a value (joined with '=' or the
// next argument); or an optional value, which must be joined with '='.
enum class Takes {
    nothing,
    value,
    joinedValue,
};

template <typename Id>
struct OptionSpec {
    Id id;
    char shortName;             // '\0': none
    std::string_view longName;  // "--html"
    std::string_view alias;     // another spelling of the long name, or empty
    Takes takes;
    std::string_view valueName;  // in --help: "FILE", "WHEN"
    std::string_view help;       // lines after the first indented in --help
    // The end of the usage error for a wrong or missing value: "option NAME "
    // and this ("needs a file name", "takes auto, always or never").
    std::string_view wrongValue;
};

// One option as given: its row, the name typed ("-o", "--colour") and its
// value, if it had one.
template <typename Id>
struct GivenOption {
    const OptionSpec<Id>* spec;
    std::string name;
    std::optional<std::string> value;

    // "option NAME " and the row's wrongValue.
    std::string wrongValue() const { return "option " + name + " " + std::string(spec->wrongValue); }
};

template <typename Id>
struct CommandLine {
    bool help = false;                     // -h or --help
    bool version = false;                  // -V or --version (help wins when both are given)
    std::vector<GivenOption<Id>> options;  // in the order given
    std::vector<std::string> operands;     // every other argument, in order
};

struct ParseRules {
    // "-5" is an operand (a negative number), not an unknown option.
    bool dashDigitIsOperand = false;
};

// The usage error's first line, without the program's name.
struct UsageError {
    std::string message;
};

namespace detail {

template <typename Id>
const OptionSpec<Id>* optionNamed(std::span<const OptionSpec<Id>> table, std::string_view name) {
    for (const OptionSpec<Id>& option : table) {
        if (name == option.longName || (!option.alias.empty() && name == option.alias) ||
            (option.shortName != '\0' && name.size() == 2 && name[0] == '-' && name[1] == option.shortName)) {
            return &option;
        }
    }
    return nullptr;
}

bool isOperand(const std::string& argument, const ParseRules& rules);

}  // namespace detail

// Reads `arguments` (those after the program's name) by `table`. An option
// whose value is missing is given without one: the program says what it
// needed (GivenOption::wrongValue). Fails on an unknown option and on a
// value given to an option that takes none.
template <typename Id>
Result<CommandLine<Id>, UsageError> parseOptions(std::span<const OptionSpec<Id>> table,
                                                 const std::vector<std::string>& arguments,
                                                 const ParseRules& rules = {}) {
    CommandLine<Id> line;
    for (const std::string& argument : arguments) {
        if (argument == "--") break;
        line.help = line.help || argument == "-h" || argument == "--help";
        line.version = line.version || argument == "-V" || argument == "--version";
    }
    if (line.help || line.version) return line;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || detail::isOperand(argument, rules)) {
            line.operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = argument;
        std::optional<std::string> value;
        if (const auto equals = argument.find('='); equals != std::string::npos && argument[1] == '-') {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        const OptionSpec<Id>* option = detail::optionNamed(table, name);
        if (option == nullptr) return UsageError{"unknown option " + argument};
        if (option->takes == Takes::nothing && value) return UsageError{"option " + name + " takes no value"};
        if (option->takes == Takes::value && !value && i + 1 < arguments.size()) value = arguments[++i];
        line.options.push_back({option, name, std::move(value)});
    }
    return line;
}

// The option lines of --help: each row as "  -o, --output FILE  help", the
// help starting at `column` (or two spaces after a longer left part) and its
// further lines indented to it; then -h/--help and -V/--version.
// `helpOf` may give a row another help text (empty: the row's own).
template <typename Id>
std::string optionsHelp(std::span<const OptionSpec<Id>> table, std::size_t column,
                        const std::function<std::string_view(const OptionSpec<Id>&)>& helpOf = {});

// One line of --help for an option: the left part and the help.
std::string helpLine(std::string usage, std::string_view help, std::size_t column);

// What --version prints: "PROGRAM (HKRanker) VERSION", the copyright and the
// licence, a line each.
std::string versionWithLicence(std::string_view program);

template <typename Id>
std::string optionsHelp(std::span<const OptionSpec<Id>> table, std::size_t column,
                        const std::function<std::string_view(const OptionSpec<Id>&)>& helpOf) {
    std::string text;
    for (const OptionSpec<Id>& option : table) {
        std::string usage = "  ";
        if (option.shortName != '\0') usage += std::string("-") + option.shortName + ", ";
        usage += option.longName;
        if (option.takes == Takes::value) usage.append(" ").append(option.valueName);
        if (option.takes == Takes::joinedValue) usage.append("[=").append(option.valueName).append("]");
        const std::string_view other = helpOf ? helpOf(option) : std::string_view{};
        text += helpLine(std::move(usage), other.empty() ? option.help : other, column);
    }
    text += helpLine("  -h, --help", "show this help and exit", column);
    text += helpLine("  -V, --version", "show the version and exit", column);
    return text;
}

}  // namespace hk::shell
