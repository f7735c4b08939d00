// A live BBS: while runs repeat, another thread keeps changing USERIDX.DAT
// and USER.DAT as a BBS would (users added and deleted, records half
// written, files replaced or briefly missing). No run may crash or hang;
// each ends with exit code 0 or 1 (a user file missing when it is opened),
// and after each the 21 bulletins are whole, well-formed files with nothing
// left beside them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "bulletin/bulletins.h"
#include "run/failures.h"
#include "fake/fake_platform.h"
#include "support/host_platform.h"
#include "ranking/scan.h"
#include "run/run.h"
#include "support/bulletin_check.h"
#include "support/fixture.h"
#include "userbase/user_base.h"

namespace hk {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kDuration = std::chrono::milliseconds(1500);
constexpr int kMinimumRuns = 20;

const config::Configuration kTexts{"Live BBS", "Ann Lee", "C:\\DATA\\", "C:\\BULL\\"};

// The states the writer moves the user base through: empty, small, larger,
// a last record cut short, a record pointing past USER.DAT.
std::vector<test::UserFiles> userBaseStates() {
    std::mt19937 random(11);
    std::vector<test::UserFiles> states;
    for (const std::size_t users : {0, 1, 4, 12, 30}) {
        test::FixtureBase base;
        base.users = test::randomUsers(random, users);
        states.push_back(test::buildUserFiles(base));
        base.indexCut = 45;
        base.userCut = 300;
        if (users > 3) base.rawRecordNumbers[3] = 900;
        states.push_back(test::buildUserFiles(base));
    }
    return states;
}

std::vector<std::string> exitOneMessages() {
    return {run::failureMessage(Reason::userFileMissing),
            run::failureMessage(Reason::indexFileMissing),
            run::failureMessage(Reason::userBaseMissingInPass, kTexts.userDataDir + userbase::kUserFileName),
            run::failureMessage(Reason::userBaseMissingInPass, kTexts.userDataDir + userbase::kIndexFileName)};
}

// Checks one run's outcome; `read` gives a bulletin's bytes by DOS path.
// With `setsMayMix` another run may be replacing the bulletins meanwhile, so
// the three files of a set may come from different runs: each file is then
// judged by itself.
void checkRun(int exitCode, const std::string& out,
              const std::function<std::optional<std::string>(const std::string&)>& read, bool anySuccess,
              bool setsMayMix = false) {
    ASSERT_TRUE(exitCode == 0 || exitCode == 1) << "exit code " << exitCode << ": " << out;
    if (exitCode == 0) {
        EXPECT_TRUE(out.ends_with("TOPULK.*.\r\n")) << out;
    } else {
        const auto messages = exitOneMessages();
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                                [&](const std::string& m) { return out.ends_with(m); }))
            << out;
    }
    // Once a run has succeeded, all 21 exist; a failed run keeps them whole.
    if (!anySuccess) return;
    if (!setsMayMix) {
        EXPECT_EQ(test::bulletinSetProblems(read, kTexts.bulletinDir, true), std::vector<std::string>{});
        return;
    }
    for (const ranking::Category& category : ranking::kCategories) {
        for (const bulletin::Rendition r : bulletin::kRenditions) {
            const std::string path = bulletin::bulletinPath(kTexts.bulletinDir, category, r);
            const auto bytes = read(path);
            ASSERT_TRUE(bytes) << path;
            EXPECT_EQ(test::renditionProblems(category, r, *bytes), std::vector<std::string>{}) << path;
        }
    }
}

TEST(LiveBbs, FakeFileSystemChangingDuringRuns) {
    platform::FakePlatform p;
    p.environment.variables["HK"] = "C:\\";
    p.files.setFile("C:\\HK.DAT", test::encodeConfigRecord(kTexts));
    const auto states = userBaseStates();
    const std::string indexPath = kTexts.userDataDir + userbase::kIndexFileName;
    const std::string usersPath = kTexts.userDataDir + userbase::kUserFileName;
    p.files.setFile(indexPath, states[4].index);
    p.files.setFile(usersPath, states[4].users);

    std::atomic<bool> stop = false;
    std::thread bbs([&] {
        std::mt19937 random(3);
        while (!stop) {
            const auto& state = states[random() % states.size()];
            switch (random() % 16) {
                case 0: p.files.removeFile(indexPath); break;
                case 1: p.files.removeFile(usersPath); break;
                default:
                    // The two files change one after the other, never together.
                    p.files.setFile(indexPath, state.index);
                    p.files.setFile(usersPath, state.users);
            }
            std::this_thread::yield();
        }
    });

    int runs = 0;
    int successes = 0;
    const auto end = Clock::now() + kDuration;
    while (runs < kMinimumRuns || Clock::now() < end) {
        platform::FakeConsole console;
        platform::FakeTextOutput out;
        platform::FakeDiagnosticOutput diagnostics;
        platform::FakeByteOutput bytesOut;
        platform::FakeByteOutput bytesErr;
        const platform::FakeClock clock;
        const platform::UtcCalendar calendar;
        platform::FakeDirectorySets directorySets;
        shell::Host platform{p.files, p.environment, clock, calendar, bytesOut,
                             bytesErr, out, diagnostics, console, directorySets};
        const int exitCode = run::runRanker(platform, {});
        ++runs;
        if (exitCode == 0) ++successes;
        checkRun(
            exitCode, out.bytes, [&](const std::string& path) { return p.files.contents(path); },
            successes > 0);
        // Nothing but the BBS's files and the bulletins.
        for (const std::string& path : p.files.paths()) {
            EXPECT_TRUE(path == "C:\\HK.DAT" || path == indexPath || path == usersPath ||
                        (path.starts_with(kTexts.bulletinDir + "TOP") &&
                         path.size() <= kTexts.bulletinDir.size() + 11))
                << path;
        }
        if (HasFailure()) break;
    }
    stop = true;
    bbs.join();
    EXPECT_GT(successes, 0) << runs << " runs";
    std::cout << "[ live     ] " << runs << " runs over the fake file system, " << successes << " complete\n";
}

// A writer that changes real files in place, a record at a time, or
// replaces them whole, as a BBS would.
class LiveWriter {
public:
    LiveWriter(fs::path dataDir, std::vector<test::UserFiles> states)
        : dataDir_(std::move(dataDir)), states_(std::move(states)) {}

    void run(const std::atomic<bool>& stop) {
        std::mt19937 random(5);
        while (!stop) {
            const auto& state = states_[random() % states_.size()];
            const bool replace = random() % 4 == 0;
            for (const auto& [name, bytes, record] :
                 {std::tuple{"USERIDX.DAT", &state.index, userbase::kIndexRecordSize},
                  std::tuple{"USER.DAT", &state.users, userbase::kUserRecordSize}}) {
                if (replace) {
                    replaceWhole(name, *bytes);
                } else {
                    rewriteInPlace(name, *bytes, record, random);
                }
            }
        }
    }

private:
    void replaceWhole(const char* name, const std::string& bytes) {
        const fs::path temp = dataDir_ / (std::string(name) + ".new");
        test::writeHostFile(temp, bytes);
#ifdef _WIN32
        // Windows refuses to put a file in the place of one a run holds open
        // at that moment: this change is left out and the next one made.
        std::error_code refused;
        fs::rename(temp, dataDir_ / name, refused);
        if (refused) fs::remove(temp, refused);
#else
        fs::rename(temp, dataDir_ / name);
#endif
    }

    // Shrinks or grows the file to its new size, then writes it a record
    // at a time, so readers see every mix of old and new records.
    void rewriteInPlace(const char* name, const std::string& bytes, std::size_t record, std::mt19937& random) {
        const fs::path path = dataDir_ / name;
        std::error_code error;
        if (random() % 2 == 0) {
            fs::resize_file(path, bytes.size(), error);
            EXPECT_FALSE(error) << error.message();
        }
        {
            // Opened for writing without truncating; each record flushed to
            // the file before the next.
            std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
            if (!file) return;
            for (std::size_t at = 0; at < bytes.size(); at += record) {
                const std::size_t n = std::min(record, bytes.size() - at);
                file.seekp(static_cast<std::streamoff>(at));
                file.write(bytes.data() + at, static_cast<std::streamsize>(n));
                file.flush();
                EXPECT_TRUE(file.good());
            }
        }
        fs::resize_file(path, bytes.size(), error);
        EXPECT_FALSE(error) << error.message();
    }

    fs::path dataDir_;
    std::vector<test::UserFiles> states_;
};

// With two runners the bulletins are also replaced under one run by another
// (the BBS's nightly event and the SysOp at once): each file must still be
// whole whenever it is read.
class LiveBbsRealFiles : public ::testing::TestWithParam<int> {};

TEST_P(LiveBbsRealFiles, ChangingDuringRuns) {
    const int runners = GetParam();
    test::TempDir dir;
    const auto states = userBaseStates();
    test::writeHostFile(dir.path() / "HK.DAT", test::encodeConfigRecord(kTexts));
    test::writeHostFile(dir.path() / "DATA" / "USERIDX.DAT", states[4].index);
    test::writeHostFile(dir.path() / "DATA" / "USER.DAT", states[4].users);
    fs::create_directories(dir.path() / "BULL");

    // Drive C: is the temporary directory.
    platform::FakeEnvironment environment;
    environment.variables["HK"] = "C:\\";
    environment.variables["HK_DRIVE_C"] = dir.path().string();
    test::HostFileSystem files(environment);

    std::atomic<bool> stop = false;
    LiveWriter writer(dir.path() / "DATA", states);
    std::thread bbs([&] { writer.run(stop); });

    std::set<std::string> bulletinNames;
    for (const ranking::Category& category : ranking::kCategories) {
        for (const bulletin::Rendition rendition : bulletin::kRenditions) {
            bulletinNames.insert(bulletin::bulletinPath("", category, rendition));
        }
    }
    const auto readBulletin = [&](const std::string& dosPath) -> std::optional<std::string> {
        const fs::path path = dir.path() / "BULL" / dosPath.substr(kTexts.bulletinDir.size());
        if (!fs::exists(path)) return std::nullopt;
#ifdef _WIN32
        // On Windows a file is not to be opened for the moment another run
        // puts a new one in its place: a reader there tries again.
        for (int attempt = 0; attempt < 100; ++attempt) {
            try {
                return test::readHostFile(path);
            } catch (const std::runtime_error&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
#endif
        return test::readHostFile(path);
    };
    const auto checkNothingLeft = [&] {
        for (const auto& entry : fs::directory_iterator(dir.path() / "BULL")) {
            EXPECT_TRUE(bulletinNames.count(entry.path().filename().string())) << "left behind: " << entry.path();
        }
    };

    std::atomic<int> runs = 0;
    std::atomic<int> successes = 0;
    const auto end = Clock::now() + kDuration;
    const auto runner = [&] {
        for (int mine = 0; mine < kMinimumRuns || Clock::now() < end; ++mine) {
            platform::FakeConsole console;
            platform::FakeTextOutput out;
            platform::FakeDiagnosticOutput diagnostics;
            platform::FakeByteOutput bytesOut;
            platform::FakeByteOutput bytesErr;
            const platform::FakeClock clock;
            const platform::UtcCalendar calendar;
            platform::FakeDirectorySets directorySets;
            shell::Host platform{files, environment, clock, calendar, bytesOut,
                                 bytesErr, out, diagnostics, console, directorySets};
            const int exitCode = run::runRanker(platform, {});
            ++runs;
            if (exitCode == 0) ++successes;
            checkRun(exitCode, out.bytes, readBulletin, successes > 0, runners > 1);
            // Another runner's temporary files may be there meanwhile.
            if (runners == 1) checkNothingLeft();
            if (::testing::Test::HasFailure()) break;
        }
    };
    std::vector<std::thread> others;
    for (int i = 1; i < runners; ++i) others.emplace_back(runner);
    runner();
    for (std::thread& other : others) other.join();
    stop = true;
    bbs.join();
    checkNothingLeft();
    EXPECT_GT(successes, 0) << runs << " runs";
    std::cout << "[ live     ] " << runs << " runs over real files by " << runners << " runner(s), "
              << successes << " complete\n";
}

INSTANTIATE_TEST_SUITE_P(Runners, LiveBbsRealFiles, ::testing::Values(1, 2), [](const ::testing::TestParamInfo<int>& info) {
    return std::to_string(info.param) + (info.param == 1 ? "Runner" : "Runners");
});

}  // namespace
}  // namespace hk
