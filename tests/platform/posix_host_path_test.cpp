// How a POSIX host spells its paths and its shell's words in messages.
#include "platform/host_path.h"

#include <gtest/gtest.h>

namespace hk {
namespace {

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

}  // namespace
}  // namespace hk
