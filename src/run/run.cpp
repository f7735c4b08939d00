#include "run/run.h"

#include <cstdint>

#include "bulletin/bulletins.h"
#include "common/version.h"
#include "config/configuration.h"
#include "ranking/scan.h"
#include "run/failures.h"
#include "run/hint.h"

namespace hk::run {

void showBanner(platform::DirectConsole& console) {
    console.setAttribute(0x0E);
    console.write(std::string("HKRanker v") + kVersionText + " ");
    console.setAttribute(0x0C);
    console.write(std::string("\xfa ") + kBuildDateText + " \xfa");
    console.setAttribute(0x0F);
    console.write(" Hollyhock Top Ten User Compiler\r\n");
    console.setAttribute(0x09);
    console.write(std::string(kCopyrightText) + "\r\nFor use with the Hollyhock BBS System.\r\n\n");
    console.finish();
}

ranking::ExclusionList readExclusionList(const std::vector<std::string>& arguments) {
    return ranking::exclusionListFromArguments(arguments);
}

namespace {

// The one place where a failure of the run becomes its message and exit code:
// the message on standard output, as it always was, then on standard error
// the host path that was tried, when there was one.
int reportFailure(platform::Platform& platform, const Error& error) {
    platform.out.write(failureMessage(error));
    platform.out.flush();
    if (const std::string hint = failureHint(error, platform.environment); !hint.empty()) {
        platform.diagnostics.writeLine(hint);
    }
    return failureText(error.reason).exitCode;
}

}  // namespace

int runRanker(platform::Platform& platform, const std::vector<std::string>& arguments) {
    showBanner(platform.console);
    ranking::RankTables tables;
    ranking::clearRankTables(tables);

    const auto loaded = config::loadConfiguration(platform.files, platform.environment);
    if (!loaded) return reportFailure(platform, loaded.error());
    const config::Configuration& configuration = loaded.value();

    const ranking::ExclusionList exclusions = readExclusionList(arguments);

    if (const auto scanned = ranking::scanUsers(platform.files, platform.out, configuration.userDataDir,
                                                exclusions, tables);
        !scanned) {
        return reportFailure(platform, scanned.error());
    }
    if (const auto written = bulletin::writeBulletins(platform.files, platform.out, configuration, tables);
        !written) {
        return reportFailure(platform, written.error());
    }
    platform.out.flush();
    return kExitSuccess;
}

}  // namespace hk::run
