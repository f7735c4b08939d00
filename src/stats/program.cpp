#include "stats/program.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix_clock.h"
#include "platform/posix_platform.h"
#include "stats/stats.h"

namespace hk::stats {

namespace {

bool writeAll(std::FILE* stream, const std::string& bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() && std::fflush(stream) == 0;
}

}  // namespace

int runProgram(int argc, char** argv, std::function<void()> beforeRecordTransaction,
               std::function<void()> insideRecordTransaction) {
    // A reader that goes away (hkstats top | head) ends the output with an
    // error instead of a signal; an interrupted `bulletins` leaves no
    // temporaries.
    platform::prepareSignals();

    platform::PosixEnvironment environment;
    platform::PosixFileSystem files(environment);
    platform::PosixClock clock;
    platform::PosixLocalCalendar calendar;
    StatsHost host{files, environment, clock, calendar, std::move(beforeRecordTransaction),
                   std::move(insideRecordTransaction)};

    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    StatsOutput output;
    int exitCode = runStats(host, arguments, output);
    if (!writeAll(stdout, output.out)) {
        output.err += "hkstats: cannot write to standard output\n";
        if (exitCode == kExitSuccess) exitCode = kExitFailure;
    }
    writeAll(stderr, output.err);
    return exitCode;
}

}  // namespace hk::stats
