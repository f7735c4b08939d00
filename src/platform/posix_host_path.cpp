/*
 * Forms host paths as text and quotes values for a shell. Nothing here touches the disk: the state
 * file functions only combine environment variables with a relative name, so the directories they
 * name may not exist yet.
 */
#include "platform/host_path.h"

namespace hk::platform {

bool isAbsoluteHostPath(std::string_view hostPath) { return !hostPath.empty() && hostPath.front() == '/'; }

// A POSIX shell: in single quotes, a single quote itself written as '\''.
std::string quotedForHostShell(std::string_view value) {
    // An empty value is not plain: it must become '' or the shell would see no argument at all.
    const bool plain = !value.empty() && value.find_first_not_of(
                                             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                             "0123456789/._-+,:@%") == std::string_view::npos;
    if (plain) return std::string(value);
    std::string quoted = "'";
    for (const char c : value) {
        if (c == '\'') {
            // Closes the quotes, adds an escaped quote and opens them again: it's becomes
            // 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted.push_back(c);
        }
    }
    quoted.push_back('\'');
    return quoted;
}

std::string joinHostPath(std::string directory, std::string_view relative) {
    // An empty directory becomes the root, so joining it with a gives /a.
    if (directory.empty() || directory.back() != '/') directory.push_back('/');
    return directory.append(relative);
}

std::string hostDirectoryOf(std::string_view hostPath) {
    const auto slash = hostPath.rfind('/');
    // The slash stays on the result: /a/b gives /a/, and b alone gives an empty string.
    return slash == std::string_view::npos ? std::string() : std::string(hostPath.substr(0, slash + 1));
}

// $XDG_STATE_HOME (when absolute), else $HOME/.local/state.
std::optional<std::string> defaultStateFile(const Environment& environment, std::string_view relative) {
    if (auto state = environment.lookup("XDG_STATE_HOME"); state && isAbsoluteHostPath(*state)) {
        return *state + "/" + std::string(relative);
    }
    if (auto home = environment.lookup("HOME"); home && !home->empty()) {
        return *home + "/.local/state/" + std::string(relative);
    }
    return std::nullopt;
}

std::optional<std::string> namedStateFile(const Environment& environment, std::string_view relative) {
    if (auto state = environment.lookup("XDG_STATE_HOME"); state && isAbsoluteHostPath(*state)) {
        return *state + "/" + std::string(relative);
    }
    return std::nullopt;
}

std::optional<std::string> systemStateDirectory(std::string_view name) { return "/var/lib/" + std::string(name); }

}  // namespace hk::platform
