// hkstats over real SQLite files on the host: user files of any bytes
// recorded into a new history, and a real history with bytes changed opened
// by `top` and `record`.
//
// Input: a mode byte. Even: the lengths of USERIDX.DAT (4 bytes) and its
// bytes, then the rest as USER.DAT; the BBS is recorded on two nights and
// ranked. Odd: the rest as edits of a real history file of two samples
// (pairs of a 4-byte offset, taken modulo the file's size, and a byte); the
// damaged file is ranked, recorded into and ranked again.
//
// Every run must end with an exit code of hkstats' table, and every line of
// standard error must be a row of its failure or warning table. User files
// of any bytes are a user base: recording and ranking them must succeed.
#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/configuration.h"
#include "fake/fake_clock.h"
#include "fake/fake_platform.h"
#include "fuzz_support.h"
#include "platform/posix_platform.h"
#include "shell/host.h"
#include "stats/error.h"
#include "stats/stats.h"
#include "support/fixture.h"

namespace {

using namespace hk;
namespace fs = std::filesystem;

constexpr platform::UnixSeconds kNight = 1798000200;  // 2026-12-23 04:30 UTC
constexpr platform::UnixSeconds kDay = 86400;

struct Output {
    int exitCode = 0;
    std::string out;
    std::string err;
};

// A BBS and its history on the host, beneath one directory made once.
class Bbs {
public:
    Bbs() {
        environment_.variables["HK"] = "C:\\HK";
        environment_.variables["HK_DRIVE_C"] = dir_.path().string();
        const config::Configuration texts{"Fuzz BBS", "Ann Lee", "C:\\HK\\DATA\\", "C:\\HK\\BULLETIN\\"};
        test::writeHostFile(dir_.path() / "HK" / "HK.DAT", test::encodeConfigRecord(texts));
        fs::create_directories(dir_.path() / "HK" / "BULLETIN");
    }

    void setUserFiles(const std::string& index, const std::string& users) {
        test::writeHostFile(dir_.path() / "HK" / "DATA" / "USERIDX.DAT", index);
        test::writeHostFile(dir_.path() / "HK" / "DATA" / "USER.DAT", users);
    }

    std::string database() const { return (dir_.path() / "history.sqlite").string(); }

    void removeHistory() const {
        for (const char* side : {"", "-wal", "-shm", "-journal"}) fs::remove(database() + side);
    }

    Output run(platform::UnixSeconds now, std::vector<std::string> arguments) {
        platform::PosixFileSystem files(environment_);
        platform::FakeClock clock(now);
        platform::UtcCalendar calendar;
        platform::FakePlatform fakes;  // the standard streams, console and directory sets
        shell::Host host = fakes.platformOver(files, environment_, clock, calendar);
        arguments.insert(arguments.begin(), {"--db", database()});
        Output output;
        output.exitCode = stats::runStats(host, arguments);
        output.out = fakes.bytesOut.bytes;
        output.err = fakes.bytesErr.bytes;
        return output;
    }

private:
    test::TempDir dir_;
    platform::FakeEnvironment environment_;
};

// Whether `line` is `text` with each %-part filled in by anything (the
// parts may hold line breaks of their own, as a usage error's second line).
bool fills(std::string_view text, std::string_view line) {
    std::size_t at = 0;
    bool first = true;
    for (std::size_t k = 0; k <= text.size();) {
        const std::size_t part = std::min(text.find('%', k), text.size());
        const std::string_view literal = text.substr(k, part - k);
        if (first) {
            if (!line.starts_with(literal)) return false;
            at = literal.size();
            first = false;
        } else if (part == text.size()) {
            return line.size() >= at + literal.size() && line.ends_with(literal);
        } else {
            const std::size_t found = line.find(literal, at);
            if (found == std::string_view::npos) return false;
            at = found + literal.size();
        }
        if (part == text.size()) return at == line.size();
        k = part + 2;
    }
    return false;
}

// Standard error as a run must leave it: warnings, then at most one failure
// (its row's exit code the run's), each a row of hkstats' tables.
void requireTableRows(const Output& output, const char* command) {
    std::string_view rest = output.err;
    std::vector<std::string_view> failures;
    while (!rest.empty()) {
        fuzz::require(rest.starts_with("hkstats: "), "standard error not from a table", output.err);
        rest.remove_prefix(9);
        bool matched = false;
        for (const auto& [warning, text] : stats::kStatsWarningTexts) {
            (void)warning;
            const std::size_t end = rest.find('\n');
            if (end != std::string_view::npos && fills(text, rest.substr(0, end))) {
                rest.remove_prefix(end + 1);
                matched = true;
                break;
            }
        }
        if (matched) continue;
        // A failure ends standard error.
        fuzz::require(rest.ends_with('\n'), "standard error not ending a line", output.err);
        const std::string_view message = rest.substr(0, rest.size() - 1);
        const auto row = std::find_if(stats::kStatsFailureTexts.begin(), stats::kStatsFailureTexts.end(),
                                      [&](const auto& r) { return fills(r.text, message); });
        fuzz::require(row != stats::kStatsFailureTexts.end(), "a failure that is no row of the table", output.err);
        fuzz::require(row->exitCode == output.exitCode, "a failure with another row's exit code",
                      std::string(command) + ": " + output.err);
        failures.push_back(message);
        rest = {};
    }
    fuzz::require(output.exitCode == 0 || failures.size() == 1, "a failure without its message",
                  std::string(command) + ": exit " + std::to_string(output.exitCode));
    fuzz::require(output.exitCode != 0 || failures.empty(), "success with a failure's message", output.err);
}

Bbs& bbs() {
    static Bbs shared;
    return shared;
}

// A real history of two samples of a small base, its bytes as hkstats left
// it (closed, its WAL checkpointed into the file).
const std::string& historyBytes() {
    static const std::string bytes = [] {
        Bbs& b = bbs();
        b.removeHistory();
        test::FixtureBase base;
        base.users = {{"Sysop", {}}, {"Ann Lee", {40, 10, 20}}, {"Bob Ray", {30, 5, 9}}, {"Cy Dee", {3, 2, 1}}};
        test::UserFiles files = test::buildUserFiles(base);
        b.setUserFiles(files.index, files.users);
        fuzz::require(b.run(kNight - 2 * kDay, {"record"}).exitCode == 0, "the history could not be made");
        base.users[1].counters.posts += 9;
        base.users[3].name = "Cy Dee-Lite";
        files = test::buildUserFiles(base);
        b.setUserFiles(files.index, files.users);
        fuzz::require(b.run(kNight - kDay, {"record"}).exitCode == 0, "the history could not be made");
        return test::readHostFile(b.database());
    }();
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const std::uint8_t mode = input.byte();
    Bbs& b = bbs();
    if (mode % 2 == 0) {
        const std::string index = input.bytes(input.u32() % (1u << 20));
        const std::string users = input.rest();
        b.removeHistory();
        b.setUserFiles(index, users);
        const struct {
            platform::UnixSeconds at;
            std::vector<std::string> arguments;
        } runs[] = {
            {kNight, {"record"}},
            {kNight + kDay, {"record"}},
            {kNight + kDay, {"top", "--format", "json", "--period", "all"}},
            {kNight + kDay, {"top", "--format", "csv", "--period", "week"}},
        };
        for (const auto& r : runs) {
            const Output output = b.run(r.at, r.arguments);
            requireTableRows(output, r.arguments.front().c_str());
            fuzz::require(output.exitCode == 0, "user files of any bytes were not recorded and ranked", output.err);
        }
        return 0;
    }

    std::string bytes = historyBytes();
    while (true) {
        const std::string edit = input.bytes(5);
        if (edit.size() < 5) break;
        std::uint32_t offset = 0;
        for (int i = 0; i < 4; ++i) offset |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(edit[i])) << (8 * i);
        bytes[offset % bytes.size()] = edit[4];
    }
    b.removeHistory();
    test::writeHostFile(b.database(), bytes);
    const struct {
        platform::UnixSeconds at;
        std::vector<std::string> arguments;
    } runs[] = {
        {kNight, {"top", "--format", "json", "--period", "all"}},
        {kNight, {"record"}},
        {kNight, {"top", "--period", "week"}},
    };
    for (const auto& r : runs) requireTableRows(b.run(r.at, r.arguments), r.arguments.front().c_str());
    return 0;
}
