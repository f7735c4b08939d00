// The host side: DOS paths on POSIX, replacement files, the consoles.
#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>

#include <filesystem>

#include "run/failures.h"
#include "codec/text_mode.h"
#include "codec/colour.h"
#include "codec/cp437.h"
#include "platform/dos_path.h"
#include "platform/fake_platform.h"
#include "platform/posix_platform.h"
#include "support/fixture.h"

namespace hk {
namespace {

namespace fs = std::filesystem;
using testing::readHostFile;
using testing::TempDir;
using testing::writeHostFile;

// Checks the host side on POSIX together with some of the text and colour conversions used for
// output. DOS paths are mapped to host paths and then matched without regard to case;
// PosixFileSystem combines both steps when it opens or replaces a file. A replacement is created,
// written and committed in that order, and the tests look at the directory in between and after an
// abandoned or interrupted one. The last test runs the ranker itself in a shell and reads back
// what reached each stream.
TEST(TextMode, EveryLineFeedBecomesCrLfAndNothingElseChanges) {
    struct Case {
        std::string text;
        std::string bytes;
    };
    // The last row gives its lengths because of the zero byte inside. The 0x1A in front of it is
    // the DOS end-of-file mark, and it passes through without ending the text.
    const Case cases[] = {
        {"", ""},
        {"\n", "\r\n"},
        {"a\nb\n\n", "a\r\nb\r\n\r\n"},
        {"\r\n", "\r\r\n"},  // an existing CR is kept, the LF still gets one
        {"\rUsers read: 7", "\rUsers read: 7"},
        {std::string("\x1a\x00\xff", 3), std::string("\x1a\x00\xff", 3)},
    };
    for (const Case& c : cases) {
        // The conversion appends, so each case needs an empty string to start from.
        std::string out;
        codec::appendTextMode(out, c.text);
        EXPECT_EQ(out, c.bytes);
    }
}

TEST(HostPath, DrivesAndSeparators) {
    platform::FakeEnvironment env;
    env.variables["HK_DRIVE_C"] = "/srv/bbs";
    env.variables["HK_DRIVE_D"] = "/mnt/d/";
    env.variables["HK_DRIVE_E"] = "";
    struct Case {
        const char* dos;
        const char* host;
    };
    // A mapped drive is replaced by its variable as it stands, then the backslashes become
    // slashes. D: maps to "/mnt/d/", which already ends in a slash, so D:\DATA gives
    // "/mnt/d//DATA"; POSIX reads the doubled slash as one.
    const Case cases[] = {
        {"C:\\HK\\HK.DAT", "/srv/bbs/HK/HK.DAT"},
        {"c:\\hk\\", "/srv/bbs/hk/"},         // the drive letter in either case
        {"D:\\DATA\\USER.DAT", "/mnt/d//DATA/USER.DAT"},
        {"C:HK.DAT", "/srv/bbs/HK.DAT"},       // drive-relative: the mapped directory
        {"E:\\X", "E:/X"},                     // empty mapping: left as it is
        {"F:\\X", "F:/X"},                     // no mapping
        {"HK.DAT", "HK.DAT"},
        {"\\BBS\\BULL\\TOPPOST.ASC", "/BBS/BULL/TOPPOST.ASC"},
        {"data\\sub/USER.DAT", "data/sub/USER.DAT"},
        {"1:\\X", "1:/X"},                     // not a drive letter
    };
    for (const Case& c : cases) EXPECT_EQ(platform::hostPathFor(c.dos, env), c.host) << c.dos;
}

TEST(ResolveCase, FindsEntriesThatDifferOnlyInCase) {
    TempDir dir;
    const fs::path root = dir.path();
    writeHostFile(root / "hk" / "data" / "user.dat", "u");
    writeHostFile(root / "hk" / "data" / "UserIdx.Dat", "i");
    writeHostFile(root / "Exact" / "HK.DAT", "h");
    const std::string base = root.string() + "/";
    struct Case {
        std::string written;
        std::string resolved;
    };
    // Each part of the path is matched on its own: HK finds hk, DATA finds data. Where the last
    // part has no match, the parts already found keep their real spelling, so a new file would go
    // into the existing directory. An exact name comes back unchanged.
    const Case cases[] = {
        {base + "HK/DATA/USER.DAT", base + "hk/data/user.dat"},
        {base + "hk/data/USERIDX.DAT", base + "hk/data/UserIdx.Dat"},
        {base + "Exact/HK.DAT", base + "Exact/HK.DAT"},
        {base + "HK/DATA/MISSING.DAT", base + "hk/data/MISSING.DAT"},  // nothing matches: as written
        {base + "HK/DATA/", base + "hk/data/"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::resolveCase(c.written), c.resolved);
}

TEST(PosixFileSystem, ReadsThroughDriveMappingAndAnyCase) {
    TempDir dir;
    writeHostFile(dir.path() / "bbs" / "data" / "userinfo.dat", "0123456789");
    platform::FakeEnvironment env;
    env.variables["HK_DRIVE_C"] = dir.path().string();
    platform::PosixFileSystem files(env);
    const auto opened = files.openForReading("C:\\BBS\\DATA\\USERINFO.DAT");
    ASSERT_TRUE(opened.ok());
    const auto& file = opened.value();
    std::array<std::uint8_t, 4> buffer{};
    // Filling the buffer first makes untouched bytes visible. The read at offset 8 of ten bytes
    // has to give "89" and leave "xx" behind it.
    buffer.fill('x');
    EXPECT_EQ(file->readAt(2, buffer), 4u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "2345");
    buffer.fill('x');
    EXPECT_EQ(file->readAt(8, buffer), 2u);  // short: the rest is left alone
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "89xx");
    EXPECT_EQ(file->readAt(100, buffer), 0u);
    // This offset turns negative in a signed 64-bit file offset. It has to count as past the end,
    // with zero bytes read, and not as an error.
    EXPECT_EQ(file->readAt(std::uint64_t{1} << 63, buffer), 0u);
    const auto none = files.openForReading("C:\\BBS\\DATA\\NONE.DAT");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().systemError, ENOENT);
    // The error carries the path that was really tried: directories in the spelling found on disk,
    // and the missing name as it was asked for.
    EXPECT_EQ(none.error().hostPath, dir.path().string() + "/bbs/data/NONE.DAT");
    EXPECT_FALSE(files.openForReading("C:\\BBS\\DATA").ok());  // a directory is not a file
}

// Sorted because a directory iterator returns entries in no fixed order, and the tests compare
// whole lists.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PosixFileSystem, ReplacementAppearsOnlyOnCommit) {
    TempDir dir;
    platform::FakeEnvironment env;
    env.variables["HK_DRIVE_B"] = dir.path().string();
    platform::PosixFileSystem files(env);
    writeHostFile(dir.path() / "bull" / "toppost.asc", "old");

    {
        // With B: mapped to the temporary directory, this leads to the bull/toppost.asc made
        // above, although each part is written in capitals.
        auto created = files.createReplacement("B:\\BULL\\TOPPOST.ASC");
        ASSERT_TRUE(created.ok());
        auto& replacement = created.value();
        // Two writes add up to one content: the commit below has to show "new content" and not
        // just the second piece.
        EXPECT_TRUE(replacement->write("new ").ok());
        EXPECT_TRUE(replacement->write("content").ok());
        EXPECT_EQ(readHostFile(dir.path() / "bull" / "toppost.asc"), "old");
        EXPECT_EQ(entries(dir.path() / "bull").size(), 2u);  // the temporary beside it
        EXPECT_TRUE(replacement->commit().ok());
    }
    // The entry that differed only in case was replaced, nothing written beside it.
    EXPECT_EQ(entries(dir.path() / "bull"), std::vector<std::string>{"toppost.asc"});
    EXPECT_EQ(readHostFile(dir.path() / "bull" / "toppost.asc"), "new content");

    {
        auto abandoned = files.createReplacement("B:\\BULL\\TOPPOST.ASC");
        ASSERT_TRUE(abandoned.ok());
        EXPECT_TRUE(abandoned.value()->write("half").ok());
    }  // destroyed without commit: old content kept, temporary removed
    EXPECT_EQ(entries(dir.path() / "bull"), std::vector<std::string>{"toppost.asc"});
    EXPECT_EQ(readHostFile(dir.path() / "bull" / "toppost.asc"), "new content");

    // Missing directories are not made for a replacement; the failure comes at creation, before
    // there is anything to write.
    EXPECT_FALSE(files.createReplacement("B:\\NO\\SUCH\\DIR\\TOPPOST.ASC").ok());
    EXPECT_FALSE(files.createReplacement("B:\\BULL").ok());  // a directory
}

TEST(PosixFileSystem, ALinkedBulletinIsReplacedWhereTheLinkPoints) {
    TempDir dir;
    writeHostFile(dir.path() / "www" / "TOPPOST.ASC", "old");
    fs::create_directories(dir.path() / "bull");
    // The target of a symbolic link is relative to the directory of the link, so it has to be
    // followed from bull, not from the current directory.
    fs::create_symlink("../www/TOPPOST.ASC", dir.path() / "bull" / "TOPPOST.ASC");
    platform::FakeEnvironment env;
    platform::PosixFileSystem files(env);
    auto replacement = files.createReplacement((dir.path() / "bull" / "TOPPOST.ASC").string());
    ASSERT_TRUE(replacement && replacement.value()->write("new") && replacement.value()->commit());
    // A rename over the link's own name would have turned it into a regular file and left
    // www/TOPPOST.ASC old. The link has to be followed first, so that the file it points to is
    // replaced.
    EXPECT_TRUE(fs::is_symlink(dir.path() / "bull" / "TOPPOST.ASC"));
    EXPECT_EQ(readHostFile(dir.path() / "www" / "TOPPOST.ASC"), "new");
    EXPECT_EQ(entries(dir.path() / "www"), std::vector<std::string>{"TOPPOST.ASC"});
}

TEST(PosixFileSystem, AFifoWhereAFileShouldBeIsNotOpened) {
    TempDir dir;
    const std::string fifo = (dir.path() / "USER.DAT").string();
    // Opening a FIFO for reading normally waits for a writer. None comes here, so an open that
    // waited would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    platform::FakeEnvironment env;
    platform::PosixFileSystem files(env);
    EXPECT_FALSE(files.openForReading(fifo).ok());  // returns at once: no writer is waited for
}

TEST(PosixFileSystem, InterruptedRunsLeaveNoTemporaries) {
    TempDir dir;
    platform::FakeEnvironment env;
    platform::PosixFileSystem files(env);
    writeHostFile(dir.path() / "TOPCALL.ASC", "old");
    // Two replacements live at the same time, one for a file that exists and one for a name that
    // does not yet. The three entries counted below are the old file and two temporaries.
    auto first = files.createReplacement((dir.path() / "TOPCALL.ASC").string());
    auto second = files.createReplacement((dir.path() / "TOPCALL.ANS").string());
    ASSERT_TRUE(first && second && first.value()->write("half") && second.value()->write("half"));
    EXPECT_EQ(entries(dir.path()).size(), 3u);
    // Called directly, without raising a signal. It has to find the temporaries of both
    // replacements, although the objects that made them are still alive.
    platform::removeLiveTemporaries();  // what SIGINT, SIGTERM and SIGHUP do before dying
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"TOPCALL.ASC"});
    EXPECT_EQ(readHostFile(dir.path() / "TOPCALL.ASC"), "old");
    // The temporary is gone while its object lives on, so the commit has to report a failure
    // instead of claiming that the new content is in place.
    EXPECT_FALSE(first.value()->commit().ok());  // nothing left to put in place
}

TEST(PosixFileSystem, NewFilesGetThePlainCreateMode) {
    TempDir dir;
    platform::FakeEnvironment env;
    platform::PosixFileSystem files(env);
    // The mask can be read only by setting it, so it is set to 0 and put back in the next
    // statement.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const std::string path = dir.path().string() + "/TOPCALL.ANS";
    auto replacement = files.createReplacement(path);
    ASSERT_TRUE(replacement && replacement.value()->write("x") && replacement.value()->commit());
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // With a mask of 022 this is 0666 & ~022 = 0644, the mode an ordinary create would give. A
    // temporary with tighter permissions must not pass them on to the finished file.
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);

    // Replacing keeps the permissions the SysOp gave the file.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    auto again = files.createReplacement(path);
    ASSERT_TRUE(again && again.value()->write("y") && again.value()->commit());
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The replacement is a new file, so the old mode has to be carried over to it. With a mask of
    // 022 a fresh file would have had 0644 and opened the bulletin to everyone.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(DirectConsole, AttributesAsAnsiColours) {
    struct Case {
        std::uint8_t attribute;
        const char* sequence;
    };
    // In the attribute byte the low three bits are the foreground, bit 3 is bright, the next three
    // bits are the background and the top bit is blink. DOS counts blue as 1 and red as 4, ANSI
    // the other way round, so 0x1F (bright 7 on 1) gives 1;37;44 and 0x8C (blinking, bright 4)
    // gives 1;5;31. The leading 0 clears earlier settings, and a black background adds no code.
    const Case cases[] = {
        {0x0E, "\x1b[0;1;33m"},  // yellow
        {0x0C, "\x1b[0;1;31m"},  // light red
        {0x0F, "\x1b[0;1;37m"},  // bright white
        {0x09, "\x1b[0;1;34m"},  // light blue
        {0x01, "\x1b[0;34m"},
        {0x03, "\x1b[0;36m"},
        {0x1F, "\x1b[0;1;37;44m"},
        {0x8C, "\x1b[0;1;5;31m"},
        {0x00, "\x1b[0;30m"},
    };
    for (const Case& c : cases) EXPECT_EQ(codec::ansiForAttribute(c.attribute), c.sequence);
}

TEST(DirectConsole, ColourOnlyOnATerminalThatWantsIt) {
    using Maybe = std::optional<std::string>;
    struct Case {
        bool terminal;
        Maybe noColor;
        Maybe term;
        bool colour;
    };
    // Colour needs a terminal, NO_COLOR unset or empty, and a TERM other than "dumb". A missing
    // TERM does not switch it off.
    const Case cases[] = {
        {true, std::nullopt, "xterm-256color", true},
        {true, "", "xterm", true},        // NO_COLOR set but empty counts as unset
        {true, std::nullopt, std::nullopt, true},
        {true, "1", "xterm", false},
        {true, std::nullopt, "dumb", false},
        {false, std::nullopt, "xterm", false},  // standard error to a file, cron
    };
    for (const Case& c : cases) {
        EXPECT_EQ(codec::colourWanted(c.terminal, c.noColor, c.term), c.colour)
            << c.terminal << " " << c.noColor.value_or("(unset)") << " " << c.term.value_or("(unset)");
    }
}

TEST(Cp437, ConvertsHighBytesAndKeepsControls) {
    // Byte 0xFA is the middle dot in code page 437. It becomes two bytes in UTF-8, while the CR
    // and LF after it stay as they are.
    EXPECT_EQ(codec::cp437TextToUtf8("\xfa 1993 \xfa\r\n"), "\u00b7 1993 \u00b7\r\n");
    EXPECT_EQ(codec::cp437TextToUtf8("\xda\xc4\xbf\xb3\xc0\xd9\xdf"), "┌─┐│└┘▀");
    EXPECT_EQ(codec::cp437TextToUtf8("\x1b[0m"), "\x1b[0m");
    // The two functions treat low codes differently. The glyph of 0x01 is the smiling face that a
    // DOS screen shows, while the text conversion above leaves the escape byte 0x1B alone, so that
    // colour sequences still work.
    EXPECT_EQ(codec::cp437Glyph(0x01), U'\u263A');
    EXPECT_EQ(codec::cp437Glyph(0xFF), U'\u00A0');
}

// The banner never reaches standard output; failures and progress do.
TEST(Executable, BannerStaysOffStandardOutput) {
    TempDir dir;
    const std::string out = (dir.path() / "out").string();
    const std::string err = (dir.path() / "err").string();
    // Run without a controlling terminal so the banner goes to standard error.
    const std::string script = "cd '" + dir.path().string() + "' && setsid env -u HK '" HK_RANKER_EXE
                               "' >'" + out + "' 2>'" + err + "' </dev/null; echo $? >'" +
                               (dir.path() / "rc").string() + "'";
    // Zero here says that the shell finished its script, not that the ranker succeeded; the
    // ranker's status is read from the file below.
    ASSERT_EQ(std::system(script.c_str()), 0);
    EXPECT_EQ(readHostFile(dir.path() / "rc"), "1\n");
    std::string message;
    // Standard output carries CR LF line ends, so the expected message goes through the same
    // conversion before the comparison.
    codec::appendTextMode(message, run::failureMessage(Reason::configurationMissing));
    EXPECT_EQ(readHostFile(out), message);
    const std::string banner = readHostFile(err);
    // Eighteen bytes, not characters: the middle dot takes two of them in UTF-8.
    EXPECT_EQ(banner.substr(0, 18), "HKRanker v1.00 \u00b7 ");
    EXPECT_EQ(banner.find('\x1b'), std::string::npos);  // not a terminal: no colour
    // The last 43 bytes are the two of the first line end, the 38 of the sentence and the three of
    // the closing "\r\n\n". A change to the sentence has to change this number too.
    EXPECT_EQ(banner.substr(banner.size() - 43), "\r\nFor use with the Hollyhock BBS System.\r\n\n");
}

}  // namespace
}  // namespace hk
