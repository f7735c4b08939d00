// The hkranker executable as a SysOp's script runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "codec/text_mode.h"
#include "run/failures.h"
#include "support/fixture.h"
#include "support/host_run.h"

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
    // Standard error: the banner, then the line that names the file tried.
    std::string banner = result.err;
    const std::string hint = "hkranker: HK.DAT is " + (std::filesystem::canonical(dir.path()) / "HK.DAT").string() +
                             " (HK unset): No such file or directory\n";
    ASSERT_TRUE(banner.ends_with(hint)) << banner;
    banner.resize(banner.size() - hint.size());
    EXPECT_EQ(banner.substr(0, 18), "HKRanker v1.00 \u00b7 ");
    EXPECT_EQ(banner.find('\x1b'), std::string::npos);  // not a terminal: no colour
    EXPECT_EQ(banner.substr(banner.size() - 43), "\r\nFor use with the Hollyhock BBS System.\r\n\n");
}

}  // namespace
}  // namespace hk
