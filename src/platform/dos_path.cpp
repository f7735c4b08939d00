/*
 * Turns a DOS path into a host path in two stages. hostPathFor changes only the spelling, taking
 * the drive's directory from the environment, and resolveCase then matches each component against
 * the entries on disk. The order matters, because resolveCase splits at '/' alone and would take a
 * path with backslashes as one component.
 */
#include "platform/dos_path.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "codec/ascii_case.h"

namespace hk::platform {

std::optional<std::string> driveVariableFor(std::string_view dosPath) {
    // The cast keeps isalpha defined for bytes above 127, which a signed char holds as negative
    // values.
    if (dosPath.size() < 2 || dosPath[1] != ':' || !std::isalpha(static_cast<unsigned char>(dosPath[0]))) {
        return std::nullopt;
    }
    std::string name = "HK_DRIVE_";
    name.push_back(codec::asciiUpper(dosPath[0]));
    return name;
}

std::string hostPathFor(std::string_view dosPath, const Environment& environment) {
    std::string path;
    if (const auto variable = driveVariableFor(dosPath)) {
        const auto drive = environment.lookup(*variable);
        // With the variable unset or empty the drive stays in the result: "C:\A" becomes "C:/A".
        if (drive && !drive->empty()) {
            path = *drive;
            dosPath.remove_prefix(2);
            // "C:NAME" is relative to the drive's current directory; with the
            // drive mapped to a directory that is the directory itself.
            if (!dosPath.empty() && dosPath.front() != '\\' && dosPath.front() != '/' &&
                path.back() != '/') {
                path.push_back('/');
            }
        }
    }
    for (const char c : dosPath) path.push_back(c == '\\' ? '/' : c);
    return path;
}

namespace {

std::optional<std::string> findIgnoringCase(const std::string& directory, const std::string& name,
                                            const DirectoryLookup& host) {
    std::optional<std::string> first;
    for (std::string& entry : host.entries(directory)) {
        // Keeping the smallest match makes the result independent of the order in which the host
        // lists entries.
        if (codec::equalIgnoringCase(entry, name) && (!first || entry < *first)) first = std::move(entry);
    }
    return first;
}

}  // namespace

std::string resolveCase(const std::string& hostPath, const DirectoryLookup& host) {
    // A path that exists as written resolves to itself: every directory on
    // the way exists as written too, so each step below would keep its
    // component. One lstat instead of one per component.
    if (!hostPath.empty() && host.existsAsWritten(hostPath)) return hostPath;
    std::string resolved;
    std::size_t start = 0;
    if (!hostPath.empty() && hostPath.front() == '/') {
        resolved.push_back('/');
        start = 1;
    }
    // A trailing slash leaves start equal to the size; that last, empty component adds nothing and
    // the loop breaks.
    while (start <= hostPath.size()) {
        const std::size_t slash = hostPath.find('/', start);
        const std::size_t end = slash == std::string::npos ? hostPath.size() : slash;
        const std::string component = hostPath.substr(start, end - start);
        // Looked up under the part already resolved: with Data/file.dat on disk, "DATA/FILE.DAT"
        // first becomes "Data/", and FILE.DAT is then sought there.
        if (!component.empty() && component != "." && component != ".." &&
            !host.existsAsWritten(resolved + component)) {
            if (auto match = findIgnoringCase(resolved, component, host)) {
                resolved += *match;
            } else {
                resolved += component;
            }
        } else {
            resolved += component;
        }
        if (slash == std::string::npos) break;
        resolved.push_back('/');
        start = slash + 1;
    }
    return resolved;
}

std::pair<std::string, std::string> splitDirectory(const std::string& hostPath) {
    const std::size_t slash = hostPath.rfind('/');
    if (slash == std::string::npos) return {"", hostPath};
    // The slash stays with the directory, so joining both parts gives the path back: "/x" splits
    // into "/" and "x".
    return {hostPath.substr(0, slash + 1), hostPath.substr(slash + 1)};
}

}  // namespace hk::platform
