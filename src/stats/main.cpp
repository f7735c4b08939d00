// hkstats: a history of a Hollyhock BBS's user base, and top lists of a
// week, month or year from it.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/posix_clock.h"
#include "platform/posix_platform.h"
#include "stats/stats.h"

namespace {

bool writeAll(std::FILE* stream, const std::string& bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() && std::fflush(stream) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away (hkstats top | head) ends the output with an
    // error instead of a signal; an interrupted `bulletins` leaves no
    // temporaries.
    hk::platform::prepareSignals();

    hk::platform::PosixEnvironment environment;
    hk::platform::PosixFileSystem files(environment);
    hk::platform::PosixClock clock;
    hk::platform::PosixLocalCalendar calendar;
    hk::stats::StatsHost host{files, environment, clock, calendar};

    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    hk::stats::StatsOutput output;
    int exitCode = hk::stats::runStats(host, arguments, output);
    if (!writeAll(stdout, output.out)) {
        output.err += "hkstats: cannot write to standard output\n";
        if (exitCode == hk::stats::kExitSuccess) exitCode = hk::stats::kExitFailure;
    }
    writeAll(stderr, output.err);
    return exitCode;
}
