// How a Windows host spells its paths and cmd.exe's words in messages, and
// where it keeps a program's state.
#include <gtest/gtest.h>

#include "fake/fake_platform.h"
#include "platform/host_path.h"

namespace hk {
namespace {

// Treats Windows paths as plain text, so nothing here needs the named drives, shares or files to
// exist. It covers which paths stand on their own, how one is quoted for cmd.exe, how parts are
// joined and split, and where the default state file goes. The last of these reads a fake
// environment, so the host's own variables play no part.
TEST(Win32HostPath, AbsoluteFromADriveOrAShare) {
    struct Case {
        const char* path;
        bool absolute;
    };
    const Case cases[] = {
        {"C:\\HK\\HK.DAT", true},
        {"d:/bbs", true},
        {"\\\\nas\\bbs\\HK.DAT", true},  // a share
        {"//nas/bbs", true},
        {"\\\\?\\C:\\HK", true},
        {"\\HK\\HK.DAT", false},  // the current drive's root
        {"C:HK.DAT", false},      // the current directory of drive C:
        {"HK.DAT", false},
        {"1:\\HK", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::isAbsoluteHostPath(c.path), c.absolute) << c.path;
}

TEST(Win32HostPath, QuotedSoCmdReadsOneWordBack) {
    struct Case {
        const char* value;
        const char* quoted;
    };
    // Quotes are added when a word is empty or holds a space or a character special to cmd.
    // Backslashes are not doubled, but a double quote inside is: say "hi" becomes "say ""hi""".
    const Case cases[] = {
        {"C:\\HK", "C:\\HK"},  // nothing special: as it is
        {"it's", "it's"},      // a single quote is nothing to cmd
        {"", "\"\""},
        {"D:\\Emu\\My BBS", "\"D:\\Emu\\My BBS\""},
        {"a&b", "\"a&b\""},
        {"a|b<c>d^e", "\"a|b<c>d^e\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"100%", "\"100%\""},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::quotedForHostShell(c.value), c.quoted) << c.value;
}

TEST(Win32HostPath, JoinsAndSplitsInEitherSeparator) {
    EXPECT_EQ(platform::joinHostPath("C:\\Users\\sysop", "bbs\\HK.DAT"), "C:\\Users\\sysop\\bbs\\HK.DAT");
    // A separator is added only where the first part does not already end in one, and an existing
    // forward slash is kept as it is.
    EXPECT_EQ(platform::joinHostPath("C:\\", "HK.DAT"), "C:\\HK.DAT");
    EXPECT_EQ(platform::joinHostPath("C:/bbs/", "HK.DAT"), "C:/bbs/HK.DAT");
    EXPECT_EQ(platform::joinHostPath("D:\\Srv", "\\b\\X"), "D:\\b\\X");  // the drive's root
    // A second part with its own drive replaces the first entirely; a rooted one, as above, keeps
    // just the drive.
    EXPECT_EQ(platform::joinHostPath("D:\\Srv", "E:X"), "E:X");
    // The split comes after the last separator of either kind, and that separator stays with the
    // directory.
    EXPECT_EQ(platform::hostDirectoryOf("C:\\state/hkranker\\history.sqlite"), "C:\\state/hkranker\\");
    // The result keeps the colon and gains no backslash: "C:" is the current directory of that
    // drive, while "C:\" would be its root.
    EXPECT_EQ(platform::hostDirectoryOf("C:history.sqlite"), "C:");
    EXPECT_EQ(platform::hostDirectoryOf("history.sqlite"), "");
}

TEST(Win32HostPath, TheStateOfAProgramLivesUnderLocalAppData) {
    platform::FakeEnvironment environment;
    EXPECT_EQ(platform::defaultStateFile(environment, "hkranker/history.sqlite"), std::nullopt);
    environment.variables["HOME"] = "C:\\Users\\sysop";  // no Windows place
    EXPECT_EQ(platform::defaultStateFile(environment, "hkranker/history.sqlite"), std::nullopt);
    // A relative value counts as unset, since the state file would otherwise move with the current
    // directory.
    environment.variables["LOCALAPPDATA"] = "relative";
    EXPECT_EQ(platform::defaultStateFile(environment, "hkranker/history.sqlite"), std::nullopt);
    environment.variables["LOCALAPPDATA"] = "C:\\Users\\sysop\\AppData\\Local";
    EXPECT_EQ(platform::defaultStateFile(environment, "hkranker/history.sqlite"),
              "C:\\Users\\sysop\\AppData\\Local\\hkranker\\history.sqlite");
}

}  // namespace
}  // namespace hk
