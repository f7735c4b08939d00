// hkstats built from the same library, for tests that must stop a `record`
// at a known point:
//
//   hkstats_paused before|inside MARKER ARGUMENTS...
//
// `before`: creates MARKER just before the record's write transaction begins
// and goes on. `inside`: creates MARKER once every row is written, the
// transaction still open, and waits until MARKER is removed.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/entry.h"
#include "stats/stats.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: hkstats_paused before|inside MARKER ARGUMENTS...\n", stderr);
        return 2;
    }
    const std::string when = argv[1];
    const std::string marker = argv[2];
    const auto mark = [marker] { std::ofstream(marker).put('\n'); };
    const auto markAndWait = [marker, mark] {
        mark();
        while (std::filesystem::exists(marker)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    const auto withHooks = [](hk::stats::RecordHooks hooks) {
        return [hooks](hk::shell::Host& host, const std::vector<std::string>& arguments) {
            return hk::stats::runStats(host, arguments, hooks);
        };
    };
    // argv[2] stands in for the program's name, so hkstats sees the rest.
    if (when == "before") return hk::shell::runMain(argc - 2, argv + 2, withHooks({mark, {}}));
    if (when == "inside") return hk::shell::runMain(argc - 2, argv + 2, withHooks({{}, markAndWait}));
    std::fputs("hkstats_paused: the first argument is before or inside\n", stderr);
    return 2;
}
