/*
 * Holds the parts of option parsing and help layout that do not depend on a program's option type.
 */
#include "shell/command_line.h"

#include "common/version.h"

namespace hk::shell {

namespace detail {

bool isOperand(const std::string& argument, const ParseRules& rules) {
    if (argument.size() < 2 || argument[0] != '-') return true;  // "", "-" and every non-option
    // The size check above guarantees that argument[1] exists.
    return rules.dashDigitIsOperand && argument[1] >= '0' && argument[1] <= '9';
}

}  // namespace detail

std::string helpLine(std::string usage, std::string_view help, std::size_t column) {
    // At least two spaces part the usage from the help: with column 20, a usage of 19 characters
    // is padded to 21.
    usage.resize(std::max(usage.size() + 2, column), ' ');
    for (const char c : help) {
        usage += c;
        if (c == '\n') usage.append(column, ' ');
    }
    usage += '\n';
    return usage;
}

std::string versionWithLicence(std::string_view program) {
    std::string text(program);
    text.append(" (HKRanker) ").append(kVersionText).append("\n").append(kCopyrightText).append("\n");
    text.append("Released under the ").append(kLicenceText).append(".\n");
    return text;
}

}  // namespace hk::shell
