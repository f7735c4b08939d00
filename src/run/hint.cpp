#include "run/hint.h"

#include <cstring>
#include <vector>

#include "platform/dos_path.h"
#include "platform/host_path.h"

namespace hk::run {

namespace {

std::string setting(const std::string& name, const platform::Environment& environment) {
    const auto value = environment.lookup(name);
    if (!value) return name + " unset";
    return name + "=" + platform::quotedForHostShell(*value);
}

bool concernsConfiguration(Reason reason) {
    return reason == Reason::configurationMissing || reason == Reason::configurationShort;
}

}  // namespace

std::string failureHint(const Error& error, const platform::Environment& environment) {
    const FileError& file = error.file;
    if (file.hostPath.empty()) return {};

    std::string hostPath = file.hostPath;
    if (!platform::isAbsoluteHostPath(hostPath)) {
        if (const auto cwd = environment.currentDirectory()) {
            std::string absolute = *cwd;
            if (absolute.empty() || absolute.back() != '/') absolute.push_back('/');
            hostPath = absolute.append(hostPath);
        }
    }

    std::vector<std::string> settings;
    if (concernsConfiguration(error.reason)) settings.push_back(setting("HK", environment));
    if (const auto drive = platform::driveVariableFor(error.path)) {
        settings.push_back(setting(*drive, environment));
    }

    std::string hint = "hkranker: ";
    hint.append(error.path).append(" is ").append(hostPath);
    if (!settings.empty()) {
        hint += " (";
        for (std::size_t i = 0; i < settings.size(); ++i) {
            if (i > 0) hint += ", ";
            hint += settings[i];
        }
        hint += ")";
    }
    if (file.systemError != 0) {
        hint.append(": ").append(std::strerror(file.systemError));
        if (!file.detail.empty()) hint.append(" (").append(file.detail).append(")");
    } else if (!file.detail.empty()) {
        hint.append(": ").append(file.detail);
    }
    return hint;
}

}  // namespace hk::run
