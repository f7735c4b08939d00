#include "shell/entry.h"

#include "platform/native_host.h"

namespace hk::shell {

// Hands the native services to the program as a Host.
int runMain(int argc, char** argv, const Program& program) {
    return platform::runOnNativeHost(
        argc, argv, [&program](const platform::NativeServices& s, const std::vector<std::string>& arguments) {
            // Filled by position, so the order must follow Host's members; out and err swapped
            // would still compile.
            Host host{s.files, s.environment, s.clock, s.calendar, s.out, s.err, s.textOut, s.diagnostics, s.console};
            return program(host, arguments);
        });
}

}  // namespace hk::shell
