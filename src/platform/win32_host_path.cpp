#include "platform/host_path.h"

#include <algorithm>

namespace hk::platform {

namespace {

bool separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

// A drive and a separator ("C:\HK"), or a share or device path ("\\server\share", "\\?\C:\HK").
// "\HK" (the current drive's root) and "C:HK" (the current directory of drive C:) are not.
bool isAbsoluteHostPath(std::string_view hostPath) {
    if (hostPath.size() >= 3 && hostPath[1] == ':' && separator(hostPath[2])) {
        const char drive = hostPath[0];
        return (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
    }
    return hostPath.size() >= 2 && separator(hostPath[0]) && separator(hostPath[1]);
}

// cmd.exe: in double quotes where the value holds a space or a character
// cmd acts on (& | < > ^ ( ) , ; = % ! "), a double quote itself written
// twice. cmd expands %NAME% even inside quotes, as typed; a value with '%'
// is still written as it is.
std::string quotedForHostShell(std::string_view value) {
    const bool plain = !value.empty() && value.find_first_of(" \t&|<>^(),;=%!\"") == std::string_view::npos;
    if (plain) return std::string(value);
    std::string quoted = "\"";
    for (const char c : value) {
        if (c == '"') quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

// "\\x" is the root of the directory's drive; "C:x" is left as it is (the
// current directory of another drive is not known).
std::string joinHostPath(std::string directory, std::string_view relative) {
    if (!relative.empty() && separator(relative.front())) {
        const bool drive = directory.size() >= 2 && directory[1] == ':';
        return (drive ? directory.substr(0, 2) : std::string()).append(relative);
    }
    if (relative.size() >= 2 && relative[1] == ':') return std::string(relative);
    if (directory.empty() || !separator(directory.back())) directory.push_back('\\');
    return directory.append(relative);
}

std::string hostDirectoryOf(std::string_view hostPath) {
    const auto at = hostPath.find_last_of("\\/");
    if (at != std::string_view::npos) return std::string(hostPath.substr(0, at + 1));
    // "C:history.sqlite": the current directory of drive C:.
    if (hostPath.size() >= 2 && hostPath[1] == ':') return std::string(hostPath.substr(0, 2));
    return {};
}

// %LOCALAPPDATA% (when absolute): the user's own state, kept on this
// machine and not roamed.
std::optional<std::string> defaultStateFile(const Environment& environment, std::string_view relative) {
    const auto local = environment.lookup("LOCALAPPDATA");
    if (!local || !isAbsoluteHostPath(*local)) return std::nullopt;
    std::string path(relative);
    std::replace(path.begin(), path.end(), '/', '\\');
    return joinHostPath(*local, path);
}

// %LOCALAPPDATA% is always there: nothing names another on purpose.
std::optional<std::string> namedStateFile(const Environment&, std::string_view) { return std::nullopt; }

// No directory of every account's state is kept for a program here: the
// history stays the user's own.
std::optional<std::string> systemStateDirectory(std::string_view) { return std::nullopt; }

}  // namespace hk::platform
