// hk_bench --bases=DIR [--bulletins=DIR] [benchmark flags]: times, over the
// bases that hk_make_bases wrote to DIR and on warm caches,
//   floor      reading USERIDX.DAT and USER.DAT once (readFloor: 256 KiB
//              preads into one page-aligned buffer)
//   floor16    the same into a buffer 16 bytes past a page boundary, where a
//              std::vector's data starts: the floor as first measured
//   floor64    the same 64 bytes past a page boundary, as the scan's index
//              reads may be
//   scan       scanUsers, its progress text to /dev/null through PosixTextOutput
//   bulletins  writeBulletins from the tables of a finished scan
//   run        runRanker, the whole job (standard output to /dev/null)
//   baseline   the scan ported straightforwardly to fopen/fseek/fread
//   fetch      every user's two records in turn with fetchUser (two preads
//              a user), as hkstats' record reads the base
//   fetcher    the same through UserFetcher's blocks
// then prints the ratios (peak memory: bench/run_bench.sh).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bases.h"
#include "baseline_scan.h"
#include "floor.h"
#include "bulletin/bulletins.h"
#include "config/configuration.h"
#include "platform/posix_clock.h"
#include "platform/posix_platform.h"
#include "ranking/scan.h"
#include "run/run.h"
#include "userbase/user_base.h"
#include "userbase/user_fetcher.h"

namespace {

std::string gBasesDir;
std::string gBulletinRoot = hk::bench::kDefaultBulletinRoot;

std::string baseDir(const hk::bench::BaseSpec& spec) { return gBasesDir + "/" + spec.name + "/"; }
std::string bulletinDir(const hk::bench::BaseSpec& spec) { return gBulletinRoot + "/" + spec.name + "/"; }

// Standard output goes to /dev/null while a benchmark runs, so the progress
// text costs what it costs on a redirected run and the report stays readable.
class StdoutToDevNull {
public:
    StdoutToDevNull() {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~StdoutToDevNull() {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }

private:
    int saved_;
};

class NullConsole : public hk::platform::DirectConsole {
public:
    void setAttribute(std::uint8_t) override {}
    void write(std::string_view) override {}
    void finish() override {}
};

void floorRead(benchmark::State& state, hk::bench::BaseSpec spec, std::size_t misalignment) {
    const std::string dir = baseDir(spec);
    const std::string index = dir + "USERIDX.DAT";
    const std::string users = dir + "USER.DAT";
    const char* const files[] = {index.c_str(), users.c_str()};
    for (auto _ : state) benchmark::DoNotOptimize(hk::bench::readFloor(files, misalignment));
}

void scan(benchmark::State& state, hk::bench::BaseSpec spec) {
    hk::platform::PosixEnvironment environment;
    hk::platform::PosixFileSystem files(environment);
    const hk::ranking::ExclusionList none;
    hk::ranking::RankTables tables;
    StdoutToDevNull quiet;
    for (auto _ : state) {
        hk::platform::PosixTextOutput out;
        hk::ranking::clearRankTables(tables);
        if (!hk::ranking::scanUsers(files, out, baseDir(spec), none, tables)) std::abort();
        out.flush();
        benchmark::DoNotOptimize(tables);
    }
}

// Every user's records, fetched in turn to the first that comes up short;
// the names' lengths summed so that nothing is left unread.
void fetchEveryUser(benchmark::State& state, hk::bench::BaseSpec spec, bool blocks) {
    hk::platform::PosixEnvironment environment;
    hk::platform::PosixFileSystem files(environment);
    for (auto _ : state) {
        auto base = hk::userbase::openUserBase(files, baseDir(spec)).value();
        hk::userbase::UserFetcher fetcher(base);
        hk::userbase::UserIndexRecord index;
        hk::userbase::UserRecord user;
        std::size_t total = 0;
        for (hk::userbase::IndexNumber n = 1;; ++n) {
            const bool whole = blocks ? fetcher.fetch(n, index, user) : hk::userbase::fetchUser(base, n, index, user);
            if (!whole) break;
            total += user.bytes[hk::userbase::kUserNameOffset];
        }
        benchmark::DoNotOptimize(total);
    }
}

void baseline(benchmark::State& state, hk::bench::BaseSpec spec) {
    hk::ranking::RankTables tables;
    StdoutToDevNull quiet;
    for (auto _ : state) {
        hk::ranking::clearRankTables(tables);
        if (!hk::bench::baselineScan(baseDir(spec), tables)) std::abort();
        std::fflush(stdout);
        benchmark::DoNotOptimize(tables);
    }
}

void bulletins(benchmark::State& state, hk::bench::BaseSpec spec) {
    hk::platform::PosixEnvironment environment;
    hk::platform::PosixFileSystem files(environment);
    hk::ranking::RankTables tables;
    hk::ranking::clearRankTables(tables);
    StdoutToDevNull quiet;
    hk::platform::PosixTextOutput out;
    if (!hk::ranking::scanUsers(files, out, baseDir(spec), {}, tables)) std::abort();
    const hk::config::Configuration configuration{"Benchmark BBS", "Bench Sysop", baseDir(spec),
                                                  bulletinDir(spec)};
    for (auto _ : state) {
        if (!hk::bulletin::writeBulletins(files, out, configuration, tables)) std::abort();
        out.flush();
    }
}

void wholeRun(benchmark::State& state, hk::bench::BaseSpec spec) {
    ::setenv("HK", baseDir(spec).c_str(), 1);
    hk::platform::PosixEnvironment environment;
    hk::platform::PosixFileSystem files(environment);
    NullConsole console;
    StdoutToDevNull quiet;
    for (auto _ : state) {
        hk::platform::PosixTextOutput out;
        hk::platform::PosixDiagnosticOutput diagnostics;
        auto bytesOut = hk::platform::PosixByteOutput::standardOutput();
        auto bytesErr = hk::platform::PosixByteOutput::standardError();
        const hk::platform::PosixClock clock;
        const hk::platform::PosixLocalCalendar calendar;
        hk::shell::Host platform{files, environment, clock, calendar, bytesOut, bytesErr, out, diagnostics, console};
        if (hk::run::runRanker(platform, {}) != 0) std::abort();
        out.flush();
    }
}

// Collects each benchmark's real time (milliseconds) while printing as usual.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> milliseconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.error_message.empty()) {
                std::string name = run.benchmark_name();
                const auto suffix = name.find("/real_time");
                if (suffix != std::string::npos) name.erase(suffix);
                milliseconds[name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

double figure(const std::map<std::string, double>& times, const std::string& name) {
    const auto it = times.find(name);
    return it == times.end() ? 0.0 : it->second;
}

void printSummary(const std::map<std::string, double>& times) {
    std::printf("\n%-10s %9s %9s %9s %9s %9s %9s %9s %9s %9s %9s\n", "base", "floor ms", "floor16",
                "scan ms", "baseline", "bulletins", "run ms", "scan/flr", "run/flr", "base/scan", "ns/record");
    for (const hk::bench::BaseSpec& spec : hk::bench::kBases) {
        const std::string n = spec.name;
        const double floor = figure(times, "floor/" + n);
        const double floor16 = figure(times, "floor16/" + n);
        const double scanMs = figure(times, "scan/" + n);
        const double base = figure(times, "baseline/" + n);
        const double bull = figure(times, "bulletins/" + n);
        const double run = figure(times, "run/" + n);
        if (scanMs == 0.0) continue;
        std::printf("%-10s %9.3f %9.3f %9.3f %9.2f %9.3f %9.3f %9.2f %9.2f %9.2f %9.1f\n",
                    spec.name, floor, floor16, scanMs, base, bull, run, floor > 0 ? scanMs / floor : 0.0,
                    floor > 0 ? run / floor : 0.0, base / scanMs,
                    scanMs * 1e6 / static_cast<double>(spec.indexRecords));
    }
    // A child spawned from this large process inherits its resident-set
    // high-water mark, so peak memory is measured by run_bench.sh instead.
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--bases=", 8) == 0) {
            gBasesDir = argv[i] + 8;
        } else if (std::strncmp(argv[i], "--bulletins=", 12) == 0) {
            gBulletinRoot = argv[i] + 12;
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (gBasesDir.empty()) {
        std::fprintf(stderr, "usage: hk_bench --bases=DIR [--bulletins=DIR] [benchmark flags]\n");
        return 2;
    }
    for (const hk::bench::BaseSpec& spec : hk::bench::kBases) {
        const std::string n = spec.name;
        benchmark::RegisterBenchmark(("floor/" + n).c_str(), floorRead, spec, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("floor16/" + n).c_str(), floorRead, spec, 16)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("floor64/" + n).c_str(), floorRead, spec, 64)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("scan/" + n).c_str(), scan, spec)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("fetch/" + n).c_str(), fetchEveryUser, spec, false)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("fetcher/" + n).c_str(), fetchEveryUser, spec, true)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        // Ten seconds an iteration on the 4,000,000-record index: left out.
        if (spec.indexRecords <= 1000000) {
            benchmark::RegisterBenchmark(("baseline/" + n).c_str(), baseline, spec)->Unit(benchmark::kMillisecond)->UseRealTime();
        }
        benchmark::RegisterBenchmark(("bulletins/" + n).c_str(), bulletins, spec)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("run/" + n).c_str(), wholeRun, spec)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter.milliseconds);
    benchmark::Shutdown();
    return 0;
}
