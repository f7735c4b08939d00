// hkranker's failure table: the texts and exit codes that BBS event scripts
// and SysOps know. This is the one place in the tests that spells them out;
// every other test reads them from the table.
#include <gtest/gtest.h>

#include "run/failures.h"

namespace hk {
namespace {

TEST(FailureTable, EachReasonHasItsFixedTextAndExitCode) {
    struct Case {
        Reason reason;
        const char* path;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {Reason::configurationMissing, "C:\\HK\\HK.DAT", 1,
         "Error reading HK.DAT.  Please set the HK environment variable\nproperly."},
        {Reason::configurationShort, "C:\\HK\\HK.DAT", 1, "HK.DAT file is corrupt!"},
        {Reason::userFileMissing, "C:\\HK\\DATA\\USER.DAT", 1,
         "Error reading USER.DAT.  Please check configuration, and HK.DAT."},
        {Reason::indexFileMissing, "C:\\HK\\DATA\\USERIDX.DAT", 1,
         "Error reading USERIDX.DAT.  Please check configuration, and HK.DAT."},
        {Reason::userBaseMissingInPass, "C:\\HK\\DATA\\USERIDX.DAT", 1,
         "Error opening C:\\HK\\DATA\\USERIDX.DAT."},
        {Reason::bulletinCreate, "C:\\HK\\BULL\\TOPPOST.ASC", 2,
         "Hardware error encountered trying to open C:\\HK\\BULL\\TOPPOST.ASC."},
        {Reason::bulletinWrite, "C:\\HK\\BULL\\TOPULK.AVT", 2,
         "Hardware error encountered trying to write C:\\HK\\BULL\\TOPULK.AVT."},
    };
    static_assert(std::size(cases) == shell::kReasonCountOf<Reason>, "one case per Reason");
    for (const Case& c : cases) {
        EXPECT_EQ(run::failureMessage(Error{c.reason, c.path, {}}), c.message);
        EXPECT_EQ(run::failureText(c.reason).exitCode, c.exitCode) << c.message;
    }
}

TEST(FailureTable, APathIsPutInPlaceOnceAndAsItIs) {
    // A path holding "%s" or "%d" is shown as the BBS names it, not expanded.
    EXPECT_EQ(run::failureMessage(Reason::bulletinCreate, "C:\\%s%d\\TOPCALL.ANS"),
              "Hardware error encountered trying to open C:\\%s%d\\TOPCALL.ANS.");
}

}  // namespace
}  // namespace hk
