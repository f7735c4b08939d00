#include "run/run.h"

#include <cstdint>

#include "bulletin/bulletins.h"
#include "codec/calendar.h"
#include "common/version.h"
#include "config/configuration.h"
#include "ranking/scan.h"
#include "run/failures.h"
#include "run/hint.h"
#include "shell/command_line.h"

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

// The run's line for the SysOp's log, last on standard error: when it ended,
// in the host's zone with its offset, and how. Standard output's progress text
// and messages stay as they are; a nightly job's log gets one dated line per
// run whatever else it keeps.
void logOutcome(shell::Host& platform, int exitCode, std::string_view message) {
    const platform::UnixSeconds now = platform.clock.now();
    std::string line = "hkranker: " + codec::localTimeWithOffset(now, platform.calendar.toLocal(now));
    if (exitCode == kExitSuccess) {
        const std::size_t bulletins = ranking::kCategoryCount * bulletin::kRenditions.size();
        line += " done: " + std::to_string(bulletins) + " bulletins written, exit 0";
    } else {
        line += " failed, exit " + std::to_string(exitCode) + ": ";
        for (const char c : message) line.push_back(c == '\n' ? ' ' : c);
    }
    platform.diagnostics.writeLine(line);
}

// The one place where a failure of the run becomes its message and exit code:
// the message on standard output, as it always was, then on standard error
// the host path that was tried, when there was one.
int reportFailure(shell::Host& platform, const Error& error) {
    platform.textOut.write(failureMessage(error));
    platform.textOut.flush();
    if (const std::string hint = failureHint(error, platform.environment); !hint.empty()) {
        platform.diagnostics.writeLine(hint);
    }
    const int exitCode = failureText(error.reason).exitCode;
    logOutcome(platform, exitCode, failureMessage(error));
    return exitCode;
}

}  // namespace

std::string helpText() {
    return "Usage: hkranker [USER-NUMBER]...\n"
           "Rank the users of a Hollyhock BBS in seven categories and write the top-ten\n"
           "bulletins (TOP*.ASC, .ANS and .AVT) into the BBS's bulletin directory.\n"
           "Each USER-NUMBER is a user left out of the tables; every argument is read\n"
           "as one, and none is refused.\n"
           "\n"
           "The BBS is found through HK, its directory as the BBS names it (C:\\HK), and\n"
           "HK_DRIVE_C (for drive C:), the host directory that holds the drive.\n"
           "\n"
           "  --help     (alone) show this help and exit\n"
           "  --version  (alone) show the version and exit\n"
           "\n"
           "Exit status: 0 if all went well, 1 if HK.DAT or the user base could not be\n"
           "read, 2 if a bulletin could not be written. See hkranker(1).\n";
}

std::string versionText() { return shell::versionWithLicence("hkranker"); }

int runRanker(shell::Host& platform, const std::vector<std::string>& arguments) {
    // No script runs hkranker with these words alone: they ask, and change
    // nothing.
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "--version")) {
        (void)platform.out.write(arguments[0] == "--help" ? helpText() : versionText());
        return kExitSuccess;
    }
    showBanner(platform.console);
    ranking::RankTables tables;
    ranking::clearRankTables(tables);

    const auto loaded = config::loadConfiguration(platform.files, platform.environment);
    if (!loaded) return reportFailure(platform, loaded.error());
    const config::Configuration& configuration = loaded.value();

    const ranking::ExclusionList exclusions = readExclusionList(arguments);

    if (const auto scanned = ranking::scanUsers(platform.files, platform.textOut, configuration.userDataDir,
                                                exclusions, tables);
        !scanned) {
        return reportFailure(platform, scanned.error());
    }
    if (const auto written = bulletin::writeBulletins(platform.files, platform.textOut, configuration, tables);
        !written) {
        return reportFailure(platform, written.error());
    }
    platform.textOut.flush();
    logOutcome(platform, kExitSuccess, {});
    return kExitSuccess;
}

}  // namespace hk::run
