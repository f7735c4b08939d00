// How a POSIX host spells its paths and its shell's words in messages.
#include "platform/host_path.h"

#include "fake/fake_platform.h"

#include <gtest/gtest.h>

namespace hk {
namespace {

// Only a leading slash makes a path absolute here, so a drive letter, a leading backslash and the
// empty string all count as relative.
TEST(PosixHostPath, AbsoluteOnlyFromTheRoot) {
    struct Case {
        const char* path;
        bool absolute;
    };
    const Case cases[] = {
        {"/srv/bbs/HK.DAT", true},
        {"/", true},
        {"HK.DAT", false},
        {"./HK.DAT", false},
        {"C:/HK/HK.DAT", false},
        {"\\HK", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::isAbsoluteHostPath(c.path), c.absolute) << c.path;
}

// Inside single quotes a POSIX shell expands nothing, but a single quote cannot stand there
// itself. So it's becomes 'it', then \', then 's', three pieces the shell joins back into one
// word.
TEST(PosixHostPath, QuotedSoTheShellReadsOneWordBack) {
    struct Case {
        const char* value;
        const char* quoted;
    };
    const Case cases[] = {
        {"/srv/bbs", "/srv/bbs"},
        {"a-b_c.d+e,f:g@h%", "a-b_c.d+e,f:g@h%"},  // nothing special: as it is
        {"", "''"},                                // empty: still one word
        {"C:\\HK", "'C:\\HK'"},
        {"two words", "'two words'"},
        {"it's", "'it'\\''s'"},
        {"$HOME`x`", "'$HOME`x`'"},
        {"*?[]", "'*?[]'"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::quotedForHostShell(c.value), c.quoted) << c.value;
}

TEST(PosixHostPath, JoinsAndSplitsAtSlashes) {
    EXPECT_EQ(platform::joinHostPath("/srv", "bbs/HK.DAT"), "/srv/bbs/HK.DAT");
    // The root already ends in a slash, so no second one is added.
    EXPECT_EQ(platform::joinHostPath("/", "HK.DAT"), "/HK.DAT");
    // An empty directory does not mean the current one: the result is absolute, below the root.
    EXPECT_EQ(platform::joinHostPath("", "HK.DAT"), "/HK.DAT");
    // The directory keeps its final slash, so a file name can be appended to it directly.
    EXPECT_EQ(platform::hostDirectoryOf("/s/hkranker/history.sqlite"), "/s/hkranker/");
    EXPECT_EQ(platform::hostDirectoryOf("C:\\history.sqlite"), "");  // a backslash is part of a name
}

// The steps share one environment and build on each other, so their order matters: HOME must still
// be set when the relative XDG_STATE_HOME falls back to it.
TEST(PosixHostPath, TheStateOfAProgramLivesUnderXdgStateHomeElseHome) {
    platform::FakeEnvironment environment;
    EXPECT_EQ(platform::defaultStateFile(environment, "hkranker/history.sqlite"), std::nullopt);
    environment.variables["HOME"] = "/home/sysop";
    EXPECT_EQ(platform::defaultStateFile(environment, "hkranker/history.sqlite"),
              "/home/sysop/.local/state/hkranker/history.sqlite");
    environment.variables["XDG_STATE_HOME"] = "relative";  // not absolute: ignored
    EXPECT_EQ(platform::defaultStateFile(environment, "hkranker/history.sqlite"),
              "/home/sysop/.local/state/hkranker/history.sqlite");
    // An absolute value wins over HOME and is itself the state directory, so no .local/state is
    // put in between.
    environment.variables["XDG_STATE_HOME"] = "/var/state";
    EXPECT_EQ(platform::defaultStateFile(environment, "hkranker/history.sqlite"), "/var/state/hkranker/history.sqlite");
    environment.variables["LOCALAPPDATA"] = "C:\\Users\\sysop\\AppData\\Local";  // not this host's
    EXPECT_EQ(platform::defaultStateFile(environment, "hkranker/history.sqlite"), "/var/state/hkranker/history.sqlite");
}

}  // namespace
}  // namespace hk
