#include "platform/host_path.h"

namespace hk::platform {

bool isAbsoluteHostPath(std::string_view hostPath) { return !hostPath.empty() && hostPath.front() == '/'; }

// A POSIX shell: in single quotes, a single quote itself written as '\''.
std::string quotedForHostShell(std::string_view value) {
    const bool plain = !value.empty() && value.find_first_not_of(
                                             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                             "0123456789/._-+,:@%") == std::string_view::npos;
    if (plain) return std::string(value);
    std::string quoted = "'";
    for (const char c : value) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted.push_back(c);
        }
    }
    quoted.push_back('\'');
    return quoted;
}

}  // namespace hk::platform
