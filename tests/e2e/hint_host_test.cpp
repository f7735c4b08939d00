// The real hkranker, run as a SysOp would: for each failure over HK.DAT, a
// user file or a bulletin, standard output carries exactly the fixed text it
// always did, and standard error ends with one line naming the host path that
// was tried, the variables that decided it and the system's reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "support/fixture.h"
#include "support/host_run.h"
#include "support/lines.h"

namespace hk {
namespace {

namespace fs = std::filesystem;

std::string lastLine(const std::string& text) {
    std::string body = text;
    if (!body.empty() && body.back() == '\n') body.pop_back();
    return body.substr(body.rfind('\n') + 1);
}

struct Case {
    const char* name;
    // Sets the run up in `root` (the sample BBS is at root/bbs).
    std::function<void(const fs::path& root, test::HostRunOptions&)> setUp;
    int exitCode;
    std::string stdoutEnd;  // the message, in text mode
    std::string hint;       // "%R" stands for root
};

TEST(FailureHintOnTheHost, EachFailureNamesTheHostPathTriedOnStandardError) {
    const std::string hkDatMessage = "Error reading HK.DAT.  Please set the HK environment variable\r\nproperly.";
    const Case cases[] = {
        {"no drive mapping",
         [](const fs::path&, test::HostRunOptions& o) { o.environment = {{"HK", "C:\\HK"}}; }, 1,
         hkDatMessage,
         HK_ON_HOST("hkranker: C:\\HK\\HK.DAT is %R/C:/HK/HK.DAT (HK='C:\\HK', HK_DRIVE_C unset): No such file or directory",
                    "hkranker: C:\\HK\\HK.DAT (HK=C:\\HK, HK_DRIVE_C unset): No such file or directory")},
        {"a mapping to a missing directory",
         [](const fs::path& root, test::HostRunOptions& o) {
             o.environment = {{"HK", "C:\\HK"}, {"HK_DRIVE_C", (root / "gone").string()}};
         },
         1, hkDatMessage,
         HK_ON_HOST("hkranker: C:\\HK\\HK.DAT is %R/gone/HK/HK.DAT (HK='C:\\HK', HK_DRIVE_C=%R/gone): "
                    "No such file or directory",
                    "hkranker: C:\\HK\\HK.DAT is %R\\gone\\HK\\HK.DAT (HK=C:\\HK, HK_DRIVE_C=%R\\gone): "
                    "No such file or directory")},
        {"a relative mapping run from elsewhere",
         [](const fs::path& root, test::HostRunOptions& o) {
             fs::create_directories(root / "elsewhere");
             o.workingDirectory = (root / "elsewhere").string();
             o.environment = {{"HK", "C:\\HK"}, {"HK_DRIVE_C", "bbs"}};
         },
         1, hkDatMessage,
         HK_ON_HOST("hkranker: C:\\HK\\HK.DAT is %R/elsewhere/bbs/HK/HK.DAT (HK='C:\\HK', HK_DRIVE_C=bbs): "
                    "No such file or directory",
                    "hkranker: C:\\HK\\HK.DAT is %R\\elsewhere\\bbs\\HK\\HK.DAT (HK=C:\\HK, HK_DRIVE_C=bbs): "
                    "No such file or directory")},
        {"a short HK.DAT",
         [](const fs::path& root, test::HostRunOptions& o) {
             fs::resize_file(root / "bbs" / "hk" / "HK.DAT", 6000);
             o.environment = {{"HK", "C:\\HK"}, {"HK_DRIVE_C", (root / "bbs").string()}};
         },
         1, "HK.DAT file is corrupt!",
         HK_ON_HOST("hkranker: C:\\HK\\HK.DAT is %R/bbs/hk/HK.DAT (HK='C:\\HK', HK_DRIVE_C=%R/bbs): 6000 of its 6141 "
                    "bytes read",
                    "hkranker: C:\\HK\\HK.DAT is %R\\bbs\\HK\\HK.DAT (HK=C:\\HK, HK_DRIVE_C=%R\\bbs): 6000 of its 6141 "
                    "bytes read")},
        {"no index file",
         [](const fs::path& root, test::HostRunOptions& o) {
             fs::remove(root / "bbs" / "hk" / "data" / "useridx.dat");
             o.environment = {{"HK", "C:\\HK"}, {"HK_DRIVE_C", (root / "bbs").string()}};
         },
         1, "Error reading USERIDX.DAT.  Please check configuration, and HK.DAT.",
         HK_ON_HOST("hkranker: C:\\HK\\DATA\\USERIDX.DAT is %R/bbs/hk/data/USERIDX.DAT (HK_DRIVE_C=%R/bbs): "
                    "No such file or directory",
                    "hkranker: C:\\HK\\DATA\\USERIDX.DAT is %R\\bbs\\HK\\DATA\\USERIDX.DAT (HK_DRIVE_C=%R\\bbs): "
                    "No such file or directory")},
        {"a host-style HK with DOS paths in HK.DAT",
         [](const fs::path& root, test::HostRunOptions& o) {
             o.environment = {{"HK", (root / "bbs" / "hk").string()}};
         },
         1, "Error reading USER.DAT.  Please check configuration, and HK.DAT.",
         HK_ON_HOST("hkranker: C:\\HK\\DATA\\USER.DAT is %R/C:/HK/DATA/USER.DAT (HK_DRIVE_C unset): "
                    "No such file or directory",
                    "hkranker: C:\\HK\\DATA\\USER.DAT (HK_DRIVE_C unset): No such file or directory")},
        {"no bulletin directory",
         [](const fs::path& root, test::HostRunOptions& o) {
             fs::remove_all(root / "bbs" / "hk" / "bulletin");
             o.environment = {{"HK", "C:\\HK"}, {"HK_DRIVE_C", (root / "bbs").string()}};
         },
         2, "Hardware error encountered trying to open C:\\HK\\BULLETIN\\TOPPOST.ASC.",
         HK_ON_HOST("hkranker: C:\\HK\\BULLETIN\\TOPPOST.ASC is %R/bbs/hk/BULLETIN/TOPPOST.ASC (HK_DRIVE_C=%R/bbs): "
                    "No such file or directory",
                    "hkranker: C:\\HK\\BULLETIN\\TOPPOST.ASC is %R\\bbs\\HK\\BULLETIN\\TOPPOST.ASC "
                    "(HK_DRIVE_C=%R\\bbs): No such file or directory")},
        {"a bulletin that does not fit",
         [](const fs::path& root, test::HostRunOptions& o) {
             o.environment = {{"HK", "C:\\HK"}, {"HK_DRIVE_C", (root / "bbs").string()}};
             o.fileSizeLimit = 1000;  // room for standard error, not for a bulletin
         },
         2, "Hardware error encountered trying to write C:\\HK\\BULLETIN\\TOPPOST.ASC.",
         "hkranker: C:\\HK\\BULLETIN\\TOPPOST.ASC is %R/bbs/hk/bulletin/TOPPOST.ASC (HK_DRIVE_C=%R/bbs): "
         "File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // (RLIMIT_FSIZE: a POSIX host's alone.)
        if (std::string(c.name) == "a bulletin that does not fit" && !test::hostLimitsFileSizes()) continue;
        test::TempDir dir;
        const fs::path root = fs::canonical(dir.path());
        fs::copy(fs::path(HK_SOURCE_DIR) / "sample" / "bbs", root / "bbs", fs::copy_options::recursive);
        test::HostRunOptions options;
        options.workingDirectory = root.string();
        c.setUp(root, options);
        const test::HostRunResult result = test::runHostProgram(HK_RANKER_EXE, options);
        EXPECT_EQ(result.exitCode, c.exitCode);

        // Standard output: the progress text (if any) and the message, and
        // nothing of the hint.
        EXPECT_TRUE(result.out.ends_with(c.stdoutEnd)) << result.out;
        EXPECT_EQ(result.out.find("hkranker:"), std::string::npos) << result.out;
        if (c.stdoutEnd == hkDatMessage) {
            EXPECT_EQ(result.out, hkDatMessage);
        }

        std::string hint = c.hint;
        for (std::size_t at; (at = hint.find("%R")) != std::string::npos;) hint.replace(at, 2, root.string());
        const std::string err = test::withoutRunLogLine(result.err);
        EXPECT_EQ(lastLine(err), hint);
        EXPECT_TRUE(err.ends_with("\n" + hint + "\n")) << result.err;
    }
}

// `>>log 2>&1`: standard error is the same file as standard output, whose
// message ends without a line break; the line after it starts a line of its
// own, and standard output's bytes are still exactly the message.
TEST(FailureHintOnTheHost, StartsALineOfItsOwnInAFileSharedWithStandardOutput) {
    test::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    const std::string log = (root / "log").string();
    const std::string script = "cd '" + root.string() + "' && HK='C:\\HK' setsid env -u HK_DRIVE_C '" HK_RANKER_EXE "' >'" + log + "' 2>&1 </dev/null";
    EXPECT_NE(test::runShellScript(script), 0);
    const std::string text = test::readHostFile(log);
    const std::string tail = std::string("Error reading HK.DAT.  Please set the HK environment variable\r\nproperly.\n") +
                             HK_ON_HOST("hkranker: C:\\HK\\HK.DAT is " + root.string() +
                                            "/C:/HK/HK.DAT (HK='C:\\HK', HK_DRIVE_C unset): No such file or directory\n",
                                        std::string("hkranker: C:\\HK\\HK.DAT (HK=C:\\HK, HK_DRIVE_C unset): No such "
                                                    "file or directory\n"));
    EXPECT_TRUE(test::withoutRunLogLine(text).ends_with(tail)) << text;
    EXPECT_EQ(text.find("\n\n", text.size() - tail.size() - 1), std::string::npos) << text;
    // Before the message: the banner (standard error too, as there is no terminal).
    EXPECT_EQ(text.rfind("HKRanker v1.00 ", 0), 0u) << text;
}

// The same for a run that went well: standard output ended its last line,
// so the log line follows it with no blank line between.
TEST(FailureHintOnTheHost, TheLogLineOfAGoodRunFollowsTheProgressText) {
    test::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    fs::copy(fs::path(HK_SOURCE_DIR) / "sample" / "bbs", root / "bbs", fs::copy_options::recursive);
    const std::string log = (root / "log").string();
    const std::string script = "cd '" + root.string() + "' && HK='C:\\HK' HK_DRIVE_C='" + (root / "bbs").string() +
                               "' setsid '" HK_RANKER_EXE "' >'" + log + "' 2>&1 </dev/null";
    EXPECT_EQ(test::runShellScript(script), 0);
    const std::string text = test::readHostFile(log);
    const std::string before = test::withoutRunLogLine(text);
    EXPECT_TRUE(before.ends_with("TOPULK.*.\r\n")) << text;
}

}  // namespace
}  // namespace hk
