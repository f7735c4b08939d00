// The hkranker executable as a SysOp's script runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "codec/text_mode.h"
#include "run/failures.h"
#include "run/run.h"
#include "support/fixture.h"
#include "support/host_run.h"
#include "support/lines.h"

namespace hk {
namespace {

using test::TempDir;

// The banner never reaches standard output; failures and progress do.
TEST(Executable, BannerStaysOffStandardOutput) {
    TempDir dir;
    // No HK: HK.DAT is looked for in the empty working directory. No
    // controlling terminal, so the banner goes to standard error.
    test::HostRunOptions options;
    options.workingDirectory = dir.path().string();
    test::HostRunResult result;
    ASSERT_NO_THROW(result = test::runHostProgram(HK_RANKER_EXE, options));
    EXPECT_EQ(result.exitCode, 1);
    std::string message;
    codec::appendTextMode(message, run::failureMessage(Reason::configurationMissing));
    EXPECT_EQ(result.out, message);
    // Standard error: the banner, then the line that names the file tried,
    // then the run's dated log line.
    std::string banner = test::withoutRunLogLine(result.err);
    const std::string hint = "hkranker: HK.DAT is " + (std::filesystem::canonical(dir.path()) / "HK.DAT").string() +
                             " (HK unset): No such file or directory\n";
    ASSERT_TRUE(banner.ends_with(hint)) << banner;
    banner.resize(banner.size() - hint.size());
    EXPECT_EQ(banner.substr(0, 18), "HKRanker v1.00 \u00b7 ");
    EXPECT_EQ(banner.find('\x1b'), std::string::npos);  // not a terminal: no colour
    EXPECT_EQ(banner.substr(banner.size() - 43), "\r\nFor use with the Hollyhock BBS System.\r\n\n");
}

// hkranker --help on a BBS whose bulletins are in place: the help on
// standard output, nothing on standard error (not even the banner), and
// every file of the BBS as it was, no file added.
TEST(Executable, HelpLeavesEveryBulletinAsItWas) {
    TempDir dir;
    const config::Configuration texts{"BBS", "Op", "C:\\HK\\DATA\\", "C:\\HK\\BULLETIN\\"};
    test::writeHostFile(dir.path() / "HK" / "HK.DAT", test::encodeConfigRecord(texts));
    const test::UserFiles users = test::buildUserFiles(test::FixtureBase{});
    test::writeHostFile(dir.path() / "HK" / "DATA" / "USERIDX.DAT", users.index);
    test::writeHostFile(dir.path() / "HK" / "DATA" / "USER.DAT", users.users);
    for (const char* name : {"TOPPOST.ANS", "TOPPOST.ASC", "TOPPOST.AVT", "TOPCALL.ANS"}) {
        test::writeHostFile(dir.path() / "HK" / "BULLETIN" / name, std::string("yesterday's ") + name);
    }
    const auto snapshot = [&dir] {
        std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
            if (!entry.is_regular_file()) continue;
            files[entry.path().string()] = {test::readHostFile(entry.path()), entry.last_write_time()};
        }
        return files;
    };
    const auto before = snapshot();
    for (const char* word : {"--help", "--version"}) {
        test::HostRunOptions options;
        options.workingDirectory = dir.path().string();
        options.environment = {{"HK", "C:\\HK"}, {"HK_DRIVE_C", dir.path().string()}};
        options.arguments = {word};
        test::HostRunResult result;
        ASSERT_NO_THROW(result = test::runHostProgram(HK_RANKER_EXE, options));
        EXPECT_EQ(result.exitCode, 0) << word;
        EXPECT_EQ(result.out, word == std::string("--help") ? run::helpText() : run::versionText());
        EXPECT_EQ(result.err, "") << word;
        EXPECT_EQ(snapshot(), before) << word;
    }
    // The same BBS is ranked by a plain run: the help run found a BBS it
    // could have written.
    test::HostRunOptions options;
    options.workingDirectory = dir.path().string();
    options.environment = {{"HK", "C:\\HK"}, {"HK_DRIVE_C", dir.path().string()}};
    ASSERT_EQ(test::runHostProgram(HK_RANKER_EXE, options).exitCode, 0);
    EXPECT_NE(snapshot(), before);
}

}  // namespace
}  // namespace hk
