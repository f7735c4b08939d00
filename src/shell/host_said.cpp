/*
 * Words a failed file operation for the reader of a log: hostSaid gives the system's reason,
 * whereOnHost the host path and the settings behind it. The settings are read from the environment
 * when the text is made.
 */
#include "shell/host_said.h"

#include <cstring>
#include <vector>

#include "platform/dos_path.h"
#include "platform/host_path.h"

namespace hk::shell {

namespace {

std::string setting(const std::string& name, const platform::Environment& environment) {
    const auto value = environment.lookup(name);
    if (!value) return name + " unset";
    return name + "=" + platform::quotedForHostShell(*value);
}

}  // namespace

std::string hostSaid(const FileError& file) {
    // strerror(0) would word a success, so without an error number the detail stands alone.
    if (file.systemError == 0) return file.detail;
    std::string said = std::strerror(file.systemError);
    if (!file.detail.empty()) said.append(" (").append(file.detail).append(")");
    return said;
}

std::string whereOnHost(std::string_view dosPath, const std::string& hostPath, bool withHk,
                        const platform::Environment& environment) {
    std::string where(dosPath);
    if (hostPath.empty()) return where;
    std::string absolute = hostPath;
    if (!platform::isAbsoluteHostPath(absolute)) {
        // When the current directory is not available, the path is shown relative as it came.
        if (const auto cwd = environment.currentDirectory()) absolute = platform::joinHostPath(*cwd, absolute);
    }
    std::vector<std::string> settings;
    if (withHk) settings.push_back(setting("HK", environment));
    // A path that has no drive variable adds no setting; if HK is not wanted either, the
    // parentheses are left out.
    if (const auto drive = platform::driveVariableFor(dosPath)) {
        settings.push_back(setting(*drive, environment));
    }
    // A host that keeps DOS paths as they are needs no "is".
    if (absolute != where) where.append(" is ").append(absolute);
    if (!settings.empty()) {
        where += " (";
        for (std::size_t i = 0; i < settings.size(); ++i) {
            if (i > 0) where += ", ";
            where += settings[i];
        }
        where += ")";
    }
    return where;
}

}  // namespace hk::shell
