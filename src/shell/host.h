// What the host gives a program, gathered in one place: every program
// (hkranker, hkview, hkstats) runs over one of these, the POSIX host in
// its executable (runMain) and the fakes in the tests.
#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"

namespace hk::shell {

struct Host {
    platform::FileSystem& files;
    const platform::Environment& environment;
    const platform::Clock& clock;
    const platform::LocalCalendar& calendar;
    platform::ByteOutput& out;                // standard output, the bytes as given
    platform::ByteOutput& err;                // standard error, the bytes as given (hkview's, hkstats's)
    platform::TextOutput& textOut;            // standard output in text mode (hkranker's)
    platform::DiagnosticOutput& diagnostics;  // standard error, a line after hkranker's text output
    platform::DirectConsole& console;
};

}  // namespace hk::shell
