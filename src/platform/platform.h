// What the host provides to a run, gathered in one place.
#pragma once

#include "platform/console.h"
#include "platform/file_system.h"

namespace hk::platform {

struct Platform {
    FileSystem& files;
    DirectConsole& console;
    TextOutput& out;
    const Environment& environment;
    DiagnosticOutput& diagnostics;
};

}  // namespace hk::platform
