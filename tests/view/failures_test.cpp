// hkview's failure table: every reason's exact message and exit status.
#include "view/failures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include "fake/fake_platform.h"

namespace hk::view {
namespace {

// Each row pairs an error with its whole message, compared byte for byte, final newline included.
// An error's file part holds the path, the system's error number and a text of its own, which
// gives the reason when the number is 0. The path is added to the message only where it differs
// from the name the user gave: TOPPOST.ANS appears once, a DOS name with its host path behind it.
TEST(ViewFailures, EveryReasonHasItsMessageAndExitStatus) {
    struct Case {
        ViewError error;
        // Status 2 goes with a command line that cannot be carried out: wrong usage, pictures in a
        // build without them, a file not named as a board. All other rows expect 1.
        int exitCode;
        std::string message;
    };
    // clang-format off
    const Case cases[] = {
        {{ViewReason::usage, "unknown option --x", {}}, 2,
         "hkview: unknown option --x\nTry 'hkview --help' for more information.\n"},
        {{ViewReason::picturesUnavailable, "", {}}, 2,
         "hkview: this build of hkview cannot write pictures (built without libansilove)\n"},
        {{ViewReason::inputUnreadable, "TOPPOST.ANS", {"TOPPOST.ANS", ENOENT, {}}}, 1,
         "hkview: cannot read TOPPOST.ANS: No such file or directory\n"},
        {{ViewReason::inputUnreadable, "C:\\HK\\BULLETIN\\TOPPOST.ANS", {"/srv/bbs/hk/bulletin/TOPPOST.ANS", 0,
                                                                          "a FIFO, not a regular file"}},
         1,
         "hkview: cannot read C:\\HK\\BULLETIN\\TOPPOST.ANS (/srv/bbs/hk/bulletin/TOPPOST.ANS): a FIFO, not a "
         "regular file\n"},
        {{ViewReason::inputTooLarge, "-", {}}, 1,
         "hkview: - is larger than 4 MiB, more than any bulletin: not read\n"},
        {{ViewReason::nothingToDraw, "EMPTY.ANS", {}}, 1, "hkview: EMPTY.ANS shows nothing to draw\n"},
        {{ViewReason::pictureDraw, "cannot start the picture renderer", {}}, 1,
         "hkview: cannot draw the picture: cannot start the picture renderer\n"},
        {{ViewReason::outputUnwritable, "top10.html", {"top10.html", ENOSPC, {}}}, 1,
         "hkview: cannot write top10.html: No space left on device\n"},
        {{ViewReason::outputIsBbsFile, "/srv/bbs/data/user.dat", {"/srv/bbs/data/user.dat", 0, "USER.DAT"}}, 1,
         "hkview: cannot write /srv/bbs/data/user.dat: it is the BBS's USER.DAT, which is never written\n"},
        {{ViewReason::standardOutput, "", {"", EPIPE, {}}}, 1,
         "hkview: cannot write to standard output: Broken pipe\n"},
#ifdef _WIN32
        // Windows: drive letters absolute, values quoted for cmd.exe.
        {{ViewReason::bulletinUnreadable, "C:\\HK\\BULLETIN\\TOPDLK.ANS", {"D:\\Bbs\\hk\\bulletin\\TOPDLK.ANS", ENOENT, {}}},
         1,
         "hkview: cannot read a bulletin: C:\\HK\\BULLETIN\\TOPDLK.ANS is D:\\Bbs\\hk\\bulletin\\TOPDLK.ANS "
         "(HK_DRIVE_C=D:\\Bbs): No such file or directory\n"},
        {{ViewReason::configurationMissing, "C:\\HK\\HK.DAT", {"D:\\Bbs\\hk\\HK.DAT", EACCES, {}}}, 1,
         "hkview: cannot read the BBS configuration: C:\\HK\\HK.DAT is D:\\Bbs\\hk\\HK.DAT "
         "(HK=C:\\HK, HK_DRIVE_C=D:\\Bbs): Permission denied\n"},
        {{ViewReason::configurationMissing, "E:\\HK\\HK.DAT", {"E:\\HK\\HK.DAT", ENOENT, {}}}, 1,
         "hkview: cannot read the BBS configuration: E:\\HK\\HK.DAT "
         "(HK=C:\\HK, HK_DRIVE_E unset): No such file or directory\n"},
        {{ViewReason::configurationShort, "C:\\HK\\HK.DAT", {"D:\\Bbs\\hk\\HK.DAT", 0, "6000 of its 6141 bytes read"}}, 1,
         "hkview: the BBS configuration is shorter than its record: C:\\HK\\HK.DAT is D:\\Bbs\\hk\\HK.DAT "
         "(HK=C:\\HK, HK_DRIVE_C=D:\\Bbs)\n"},
#else
        {{ViewReason::bulletinUnreadable, "C:\\HK\\BULLETIN\\TOPDLK.ANS", {"/srv/bbs/hk/bulletin/TOPDLK.ANS", ENOENT, {}}},
         1,
         "hkview: cannot read a bulletin: C:\\HK\\BULLETIN\\TOPDLK.ANS is /srv/bbs/hk/bulletin/TOPDLK.ANS "
         "(HK_DRIVE_C=/srv/bbs): No such file or directory\n"},
        {{ViewReason::configurationMissing, "C:\\HK\\HK.DAT", {"/srv/bbs/hk/HK.DAT", EACCES, {}}}, 1,
         "hkview: cannot read the BBS configuration: C:\\HK\\HK.DAT is /srv/bbs/hk/HK.DAT "
         "(HK='C:\\HK', HK_DRIVE_C=/srv/bbs): Permission denied\n"},
        {{ViewReason::configurationMissing, "D:\\HK\\HK.DAT", {"D:/HK/HK.DAT", ENOENT, {}}}, 1,
         "hkview: cannot read the BBS configuration: D:\\HK\\HK.DAT is /home/sysop/D:/HK/HK.DAT "
         "(HK='C:\\HK', HK_DRIVE_D unset): No such file or directory\n"},
        {{ViewReason::configurationShort, "C:\\HK\\HK.DAT", {"/srv/bbs/hk/HK.DAT", 0, "6000 of its 6141 bytes read"}}, 1,
         "hkview: the BBS configuration is shorter than its record: C:\\HK\\HK.DAT is /srv/bbs/hk/HK.DAT "
         "(HK='C:\\HK', HK_DRIVE_C=/srv/bbs)\n"},
#endif
        {{ViewReason::notABoard, "notes.ans", {}}, 2,
         "hkview: --site: notes.ans is not named as a board (TOP*, WK*, MO*, YR*, AL* and a category)\n"
         "Try 'hkview --help' for more information.\n"},
    };
    // clang-format on
    // The BBS's variables as a SysOp set them, one drive left out.
    platform::FakeEnvironment environment;
#ifdef _WIN32
    // Drive E is left out on purpose: its message must say that HK_DRIVE_E is unset. The path
    // already names its drive, so it is shown as it is, without the working directory.
    environment.variables = {{"HK", "C:\\HK"}, {"HK_DRIVE_C", "D:\\Bbs"}};
    environment.workingDirectory = "C:\\Users\\sysop";
#else
    // Drive D is left out on purpose: its message must say that HK_DRIVE_D is unset. HK comes out
    // in quotes because of its backslash, while /srv/bbs needs none.
    environment.variables = {{"HK", "C:\\HK"}, {"HK_DRIVE_C", "/srv/bbs"}};
    // Shows up in the row for the unmapped drive: the relative path D:/HK/HK.DAT is reported as
    // /home/sysop/D:/HK/HK.DAT, the place really looked at.
    environment.workingDirectory = "/home/sysop";
#endif
    // A set, since some reasons have two rows: the fifteen rows above name thirteen reasons.
    std::set<ViewReason> seen;
    for (const Case& c : cases) {
        EXPECT_EQ(failureMessage(c.error, environment), c.message);
        // The exit status comes from the reason alone, without the names or the environment, so
        // two rows with the same reason must expect the same status.
        EXPECT_EQ(failureText(c.error.reason).exitCode, c.exitCode) << c.message;
        seen.insert(c.error.reason);
    }
    // Ties the table to the enumeration: a reason added without a row here makes the counts differ
    // and fails the test.
    EXPECT_EQ(seen.size(), shell::kReasonCountOf<ViewReason>);
}

TEST(ViewFailures, NamesInMessagesAreShownPrintable) {
    // ESC, BEL and a byte that is not valid UTF-8, in both the name and the path. The two are
    // equal, so the message shows the name once.
    const ViewError error{ViewReason::inputUnreadable, "a\x1b]52;c;x\x07\xff", {"a\x1b]52;c;x\x07\xff", ENOENT, {}}};
    // Each of the three bytes becomes a backslash, an x and two hex digits, while the printable
    // ]52;c;x between them stays as it is. No raw ESC may reach the terminal, where it could start
    // a command. This message uses no variables, so an empty environment will do.
    EXPECT_EQ(failureMessage(error, platform::FakeEnvironment{}), "hkview: cannot read a\\x1b]52;c;x\\x07\\xff: No such file or directory\n");
}

}  // namespace
}  // namespace hk::view
