/*
 * Joins the place where a failed file was looked for and the system's own words about it into one
 * line.
 */
#include "run/hint.h"

#include "shell/host_said.h"

namespace hk::run {

std::string failureHint(const Error& error, const platform::Environment& environment) {
    const FileError& file = error.file;
    if (file.hostPath.empty()) return {};
    // Just these two reasons make the line show the HK variable too.
    const bool configuration = error.reason == Reason::configurationMissing || error.reason == Reason::configurationShort;
    std::string hint = "hkranker: " + shell::whereOnHost(error.path, file.hostPath, configuration, environment);
    if (const std::string said = shell::hostSaid(file); !said.empty()) hint.append(": ").append(said);
    return hint;
}

}  // namespace hk::run
