// hkstats on a Windows host: the Win32 platform, the command line from
// CommandLineToArgvW, the output on standard output and standard error in
// binary mode (LF line ends, as on a POSIX host). argc and argv are unused:
// the UTF-16 command line is the whole of what was typed.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32_clock.h"
#include "platform/win32_platform.h"
#include "stats/program.h"
#include "stats/stats.h"

namespace hk::stats {

int runProgram(int, char**, std::function<void()> beforeRecordTransaction,
               std::function<void()> insideRecordTransaction) {
    platform::prepareConsoleEvents();

    platform::Win32Environment environment;
    platform::Win32FileSystem files(environment);
    platform::Win32Clock clock;
    platform::Win32LocalCalendar calendar;
    StatsHost host{files, environment, clock, calendar, std::move(beforeRecordTransaction),
                   std::move(insideRecordTransaction)};

    StatsOutput output;
    int exitCode = runStats(host, platform::win32Arguments(), output);
    auto out = platform::Win32ByteOutput::standardOutput();
    auto err = platform::Win32ByteOutput::standardError();
    if (!out.write(output.out).ok()) {
        output.err += "hkstats: cannot write to standard output\n";
        if (exitCode == kExitSuccess) exitCode = kExitFailure;
    }
    (void)err.write(output.err);
    return exitCode;
}

}  // namespace hk::stats
