#include "run/hint.h"

#include <cstring>
#include <vector>

#include "platform/dos_path.h"

namespace hk::run {

namespace {

// A value as a POSIX shell would take it back: as it is when it holds only
// characters no shell treats specially, in single quotes otherwise.
std::string shellQuoted(const std::string& value) {
    const bool plain = !value.empty() && value.find_first_not_of(
                                             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                             "0123456789/._-+,:@%") == std::string::npos;
    if (plain) return value;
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

std::string setting(const std::string& name, const platform::Environment& environment) {
    const auto value = environment.lookup(name);
    if (!value) return name + " unset";
    return name + "=" + shellQuoted(*value);
}

bool concernsConfiguration(Reason reason) {
    return reason == Reason::configurationMissing || reason == Reason::configurationShort;
}

}  // namespace

std::string failureHint(const Error& error, const platform::Environment& environment) {
    const FileError& file = error.file;
    if (file.hostPath.empty()) return {};

    std::string hostPath = file.hostPath;
    if (hostPath.front() != '/') {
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
