// The hkview program (main.cpp over the POSIX platform) as a SysOp runs it:
// exit codes, standard output and error, output files on real file systems,
// odd input files, pictures; and the man pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "sample_bulletins.h"
#include "support/fixture.h"
#include "support/host_run.h"
#include "ranking/category.h"
#include "view/decode.h"
#include "view/render.h"

namespace hk::view {
namespace {

using hk::test::readHostFile;
using hk::test::TempDir;
using hk::test::writeHostFile;

constexpr std::size_t kMaxInput = std::size_t{4} << 20;

struct Ran {
    int exitCode;
    std::string out;
    std::string err;
};

// Runs `command` through the shell with standard output and error caught in
// files (so standard output is not a terminal).
Ran run(const TempDir& dir, const std::string& command) {
    const std::string out = (dir.path() / "stdout").string();
    const std::string err = (dir.path() / "stderr").string();
    const int status = hk::test::runShellScript(command + " >'" + out + "' 2>'" + err + "'");
    return {status, readHostFile(out), readHostFile(err)};
}

std::string hkview(const std::string& arguments) { return std::string("'") + HK_VIEW_EXE + "' " + arguments; }

// Writes a sample bulletin into `dir` and returns its quoted path.
std::string sampleFile(const TempDir& dir, const std::string& name) {
    writeHostFile(dir.path() / name, test::sampleBulletins().at(name));
    return std::string("'").append((dir.path() / name).string()).append("'");
}

TEST(Program, VersionAndHelp) {
    TempDir dir;
    const Ran version = run(dir, hkview("--version"));
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out,
              "hkview (HKRanker) 1.00\n"
              "Copyright (c) 2026 the HKRanker developers.\n"
              "Released under the MIT License.\n");
    EXPECT_EQ(version.err, "");
    const Ran help = run(dir, hkview("--help"));
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: hkview [OPTION]... FILE...\n", 0), 0u);
    EXPECT_EQ(help.out.find("without libansilove") == std::string::npos, bool(HK_VIEW_PICTURES));
    EXPECT_EQ(help.err, "");
    // The short spellings, and either word anywhere before "--" wins over
    // the rest of the line.
    for (const char* line : {"-h", "--bogus -h FILE", "--html --help"}) {
        const Ran ran = run(dir, hkview(line));
        EXPECT_EQ(ran.exitCode, 0) << line;
        EXPECT_EQ(ran.out, help.out) << line;
    }
    for (const char* line : {"-V", "--rows=0 -V"}) {
        const Ran ran = run(dir, hkview(line));
        EXPECT_EQ(ran.exitCode, 0) << line;
        EXPECT_EQ(ran.out, version.out) << line;
    }
    // With the picture library the help is the golden text, byte for byte.
    if (HK_VIEW_PICTURES) {
        EXPECT_EQ(help.out, readHostFile(std::string(HK_SOURCE_DIR) + "/tests/view/golden/help.txt"));
    }
}

TEST(Program, ErrorsGoToStandardErrorWithTheirExitCodes) {
    TempDir dir;
    const std::string good = sampleFile(dir, "TOPCALL.ASC");
    struct Case {
        std::string arguments;
        int exitCode;
        std::string err;
        bool someOutput;
    };
    const Case cases[] = {
        {"--bogus " + good, 2,
         "hkview: unknown option --bogus\nTry 'hkview --help' for more information.\n", false},
        {"", 2, "hkview: no bulletin file given\nTry 'hkview --help' for more information.\n", false},
        {"--rows " + good, 2, "hkview: option --rows takes a number from 1 to 10000\nTry 'hkview --help' for more "
                              "information.\n",
         false},
        // After "--" every argument is a file, -h and --help too.
        {"-- -h --help", 1, "hkview: cannot read -h: No such file or directory\nhkview: cannot read --help: No such "
                            "file or directory\n",
         false},
        {"/nonexistent/TOPPOST.ANS", 1,
         "hkview: cannot read /nonexistent/TOPPOST.ANS: No such file or directory\n", false},
        {"/nonexistent/TOPPOST.ANS " + good, 1,
         "hkview: cannot read /nonexistent/TOPPOST.ANS: No such file or directory\n", true},
        {std::string("'").append(dir.path().string()).append("'"), 1,
         "hkview: cannot read " + dir.path().string() + ": Is a directory\n", false},
    };
    for (const Case& c : cases) {
        const Ran ran = run(dir, hkview(c.arguments));
        EXPECT_EQ(ran.exitCode, c.exitCode) << c.arguments;
        EXPECT_EQ(ran.err, c.err) << c.arguments;
        EXPECT_EQ(!ran.out.empty(), c.someOutput) << c.arguments;
    }
}

TEST(Program, PlainUtf8WhenNotATerminalColoursOnRequest) {
    TempDir dir;
    const std::string& bytes = test::sampleBulletins().at("TOPPOST.AVT");
    const Screen screen = decode(bytes, Rendition::avatar);
    const std::string file = sampleFile(dir, "TOPPOST.AVT");

    const Ran plain = run(dir, hkview(file));
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_EQ(plain.out, toTerminalText(screen, false));
    EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);
    EXPECT_NE(plain.out.find("┌ Top Ten BBS Posters ┐\n"), std::string::npos);

    const Ran coloured = run(dir, "NO_COLOR= TERM=dumb " + hkview("--color=always " + file));
    EXPECT_EQ(coloured.out, toTerminalText(screen, true));
    const Ran never = run(dir, hkview("--color=never " + file));
    EXPECT_EQ(never.out, plain.out);
}

TEST(Program, HtmlPageOfTheGoldenSample) {
    TempDir dir;
    const std::string golden = std::string(HK_SOURCE_DIR) + "/tests/view/golden/";
    const Ran ran = run(dir, "TZ=UTC0 " + hkview("--html '" + golden + "small.ans'"));
    EXPECT_EQ(ran.exitCode, 0);
    // The page is the golden one with the file's time under the title.
    const std::size_t asOf = ran.out.find("<p>As of ");
    ASSERT_NE(asOf, std::string::npos);
    const std::size_t end = ran.out.find("</p>\n", asOf);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(end - asOf, std::string("<p>As of 2026-12-23 16:10 UTC").size());
    EXPECT_EQ(ran.out.substr(0, asOf) + ran.out.substr(end + 5), readHostFile(golden + "small.html"));
    // In the BBS's zone (TZ, as hkstats reads it), with its offset.
    const Ran zoned = run(dir, "TZ=EST5EDT,M3.2.0,M11.1.0 " + hkview("--html '" + golden + "small.ans'"));
    EXPECT_TRUE(std::regex_search(zoned.out, std::regex("<p>As of [0-9-]{10} [0-9:]{5} UTC-0[45]:00</p>")))
        << zoned.out.substr(0, zoned.out.find("<section>"));
}

struct PngSize {
    std::uint32_t width = 0, height = 0;
};

// The size from a PNG's header chunk; zero when the bytes are no PNG.
PngSize pngSize(const std::string& png) {
    if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || png.compare(12, 4, "IHDR") != 0) {
        return {};
    }
    const auto big = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<std::uint8_t>(png[at + i]);
        return value;
    };
    return {big(16), big(20)};
}

TEST(Program, PictureIsEightyColumnsByTheLineCount) {
    if (!HK_VIEW_PICTURES) GTEST_SKIP() << "built without libansilove";
    TempDir dir;
    // 8 x 16 pixels a cell: 80 columns, 18 lines.
    for (const char* name : {"TOPPOST.AVT", "TOPDLK.ANS", "TOPCALL.ASC"}) {
        const std::string picture = (dir.path() / "out.png").string();
        const Ran ran = run(dir, hkview("--png '" + picture + "' " + sampleFile(dir, name)));
        EXPECT_EQ(ran.exitCode, 0) << name;
        EXPECT_EQ(ran.err, "") << name;
        const PngSize size = pngSize(readHostFile(picture));
        EXPECT_EQ(size.width, 640u) << name;
        EXPECT_EQ(size.height, 18u * 16u) << name;
        std::filesystem::remove(picture);
    }
    // A file of 3 lines, one wrapped: 4 lines.
    writeHostFile(dir.path() / "W.ANS", "\x1b[0;31mA\r\n" + std::string(85, 'x') + "\r\nB\r\n");
    const std::string picture = (dir.path() / "w.png").string();
    EXPECT_EQ(run(dir, hkview("--png '" + picture + "' '" + (dir.path() / "W.ANS").string() + "'")).exitCode, 0);
    EXPECT_EQ(pngSize(readHostFile(picture)).height, 4u * 16u);
}

// The sample BBS's files under `root`, the names of its directories and
// files in upper or lower case, with the bulletins the sample run writes.
void layOutSampleBbs(const std::filesystem::path& root, bool upper) {
    const std::string sample = std::string(HK_SOURCE_DIR) + "/sample/bbs/hk/";
    const auto name = [&](std::string lower) {
        if (upper) {
            for (char& c : lower) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return lower;
    };
    const std::filesystem::path hk = root / name("hk");
    writeHostFile(hk / "HK.DAT", readHostFile(sample + "HK.DAT"));
    writeHostFile(hk / name("data") / name("user.dat"), readHostFile(sample + "data/user.dat"));
    writeHostFile(hk / name("data") / name("useridx.dat"), readHostFile(sample + "data/useridx.dat"));
    for (const auto& [file, bytes] : test::sampleBulletins()) {
        std::string stored = file;
        if (!upper) {
            for (char& c : stored) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        writeHostFile(hk / name("bulletin") / stored, bytes);
    }
}

TEST(Program, BbsBulletinsByNameInAnyCaseWithDosOrHostHk) {
    TempDir dir;
    for (const bool upper : {false, true}) {
        const std::filesystem::path root = dir.path() / (upper ? "upper" : "lower");
        layOutSampleBbs(root, upper);
        const std::string hostHk = (root / (upper ? "HK" : "hk")).string();
        // The same page as the seven .ANS files named one by one, in
        // category order.
        std::string files;
        for (const ranking::Category& category : ranking::kCategories) {
            std::string name = "TOP" + std::string(category.code) + ".ANS";
            if (!upper) {
                for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            files += " '" + (std::filesystem::path(hostHk) / (upper ? "BULLETIN" : "bulletin") / name).string() + "'";
        }
        const Ran named = run(dir, hkview("--html" + files));
        ASSERT_EQ(named.exitCode, 0) << named.err;
        // A host path typed in the other case finds the file too.
        const std::string otherCase = (root / (upper ? "hk/bulletin/toppost.asc" : "HK/BULLETIN/TOPPOST.ASC")).string();
        const Ran typed = run(dir, hkview("'" + otherCase + "'"));
        EXPECT_EQ(typed.exitCode, 0) << typed.err;
        EXPECT_EQ(typed.out, toTerminalText(decode(test::sampleBulletins().at("TOPPOST.ASC"), Rendition::plain), false));
        std::vector<std::string> hks{"'C:\\HK'"};
        // On Windows a host path on drive C: is read through HK_DRIVE_C as
        // the BBS's own C: is (one letter, one drive): HK as a host path
        // beside a mapped C: is a POSIX host's case.
#ifndef _WIN32
        hks.push_back("'" + hostHk + "'");
#endif
        for (const std::string& hk : hks) {
            SCOPED_TRACE(root.string() + " HK=" + hk);
            const std::string environment = "HK=" + hk + " HK_DRIVE_C='" + root.string() + "' ";
            const Ran ran = run(dir, environment + hkview("--html --bbs"));
            EXPECT_EQ(ran.exitCode, 0);
            EXPECT_EQ(ran.err, "");
            EXPECT_EQ(ran.out, named.out);
            EXPECT_NE(ran.out.find("<title>The Hollyhock Garden BBS</title>"), std::string::npos);
            std::size_t at = 0;
            for (const ranking::Category& category : ranking::kCategories) {
                std::string title(category.title);
                title = title.substr(1, title.size() - 2);
                at = ran.out.find("<h2>" + title + "</h2>", at);
                EXPECT_NE(at, std::string::npos) << title;
            }
            // The other renditions, and a DOS name typed on the command line.
            const Ran avatar = run(dir, environment + hkview("--bbs=avatar --color=never"));
            EXPECT_EQ(avatar.exitCode, 0);
            std::string expected;
            for (const ranking::Category& category : ranking::kCategories) {
                const std::string& bytes = test::sampleBulletins().at("TOP" + std::string(category.code) + ".AVT");
                expected += toTerminalText(decode(bytes, Rendition::avatar), false);
            }
            EXPECT_EQ(avatar.out, expected);
            const Ran dos = run(dir, environment + hkview("'C:\\HK\\BULLETIN\\TOPPOST.ASC'"));
            EXPECT_EQ(dos.exitCode, 0) << dos.err;
            EXPECT_EQ(dos.out, toTerminalText(decode(test::sampleBulletins().at("TOPPOST.ASC"), Rendition::plain), false));
        }
    }
    // No HK.DAT where HK points, and a bulletin missing: each said clearly.
    const Ran noConfig = run(dir, "HK='" + dir.path().string() + "' " + hkview("--html --bbs"));
    EXPECT_EQ(noConfig.exitCode, 1);
    EXPECT_EQ(noConfig.err,
              HK_ON_HOST("hkview: cannot read the BBS configuration: " + dir.path().string() + "\\HK.DAT is " +
                             dir.path().string() + "/HK.DAT (HK=" + dir.path().string() +
                             "): No such file or directory\n",
                         // A Windows path names its drive, which is not mapped.
                         "hkview: cannot read the BBS configuration: " + dir.path().string() + "\\HK.DAT (HK=" +
                             dir.path().string() + ", HK_DRIVE_C unset): No such file or directory\n"));
    std::filesystem::remove(dir.path() / "lower/hk/bulletin/topdlk.ans");
    const Ran missing = run(dir, "HK='C:\\HK' HK_DRIVE_C='" + (dir.path() / "lower").string() + "' " +
                                     hkview("--html --bbs -o '" + (dir.path() / "page.html").string() + "'"));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "hkview: cannot read a bulletin: C:\\HK\\BULLETIN\\TOPDLK.ANS is " +
                               (dir.path() / "lower").string() +
                               HK_ON_HOST("/hk/bulletin/TOPDLK.ANS", "\\HK\\BULLETIN\\TOPDLK.ANS") + " (HK_DRIVE_C=" +
                               (dir.path() / "lower").string() + "): No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "page.html"));
}

// Only the page's own file in `directory`: no temporary left beside it.
std::vector<std::string> entriesOf(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Program, OutputFileIsWrittenWholeOrLeftAsItWas) {
    TempDir dir;
    const std::string file = sampleFile(dir, "TOPPOST.ANS");
    const std::filesystem::path out = dir.path() / "out";
    std::filesystem::create_directory(out);
    const std::string page = (out / "top10.html").string();
    const Ran toStdout = run(dir, hkview("--html " + file));
    for (const char* option : {"-o ", "--output ", "--output="}) {
        std::filesystem::remove(page);
        const Ran ran = run(dir, hkview("--html " + std::string(option) + "'" + page + "' " + file));
        EXPECT_EQ(ran.exitCode, 0) << option;
        EXPECT_EQ(ran.out, "") << option;
        EXPECT_EQ(readHostFile(page), toStdout.out) << option;
    }
    const Ran text = run(dir, hkview("-o '" + (out / "top.txt").string() + "' " + file));
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_EQ(readHostFile(out / "top.txt"), run(dir, hkview(file)).out);
    EXPECT_EQ(entriesOf(out), (std::vector<std::string>{"top.txt", "top10.html"}));

    // An input that cannot be read leaves the old page as it was.
    writeHostFile(page, "old page");
    const Ran unreadable = run(dir, hkview("--html -o '" + page + "' " + file + " /nonexistent/TOPCALL.ANS"));
    EXPECT_EQ(unreadable.exitCode, 1);
    EXPECT_EQ(readHostFile(page), "old page");
    // So does a directory that cannot take it.
    const Ran noDir = run(dir, hkview("--html -o /nonexistent/dir/top10.html " + file));
    EXPECT_EQ(noDir.exitCode, 1);
    EXPECT_EQ(noDir.err, "hkview: cannot write /nonexistent/dir/top10.html: No such file or directory\n");
}

// The site of a board: on POSIX a set under its link; on Windows, which makes
// no symbolic link without a privilege, refused with its reason and nothing
// written.
TEST(Program, TheSiteIsPublishedUnderItsLinkOrOnWindowsRefused) {
    TempDir dir;
    const std::string file = sampleFile(dir, "TOPPOST.ANS");
    const std::filesystem::path out = dir.path() / "out";
    std::filesystem::create_directory(out);
    const std::string site = (out / "www").string();
    const Ran ran = run(dir, hkview("--site '" + site + "' " + file));
    EXPECT_EQ(ran.out, "");
#ifdef _WIN32
    EXPECT_EQ(ran.exitCode, 1);
    EXPECT_EQ(ran.err, "hkview: cannot write " + site +
                           ": a site is published under a symbolic link, which this Windows build does not make; "
                           "publish it from a Linux host\n");
    EXPECT_EQ(entriesOf(out), std::vector<std::string>{});
#else
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    EXPECT_EQ(std::filesystem::read_symlink(site), "www.1");
    EXPECT_EQ(entriesOf(out), (std::vector<std::string>{"www", "www.1"}));
    EXPECT_TRUE(std::filesystem::is_regular_file(out / "www" / "index.html"));
#endif
}

TEST(Program, AFullFileSystemLeavesTheOldPageWhole) {
    HK_POSIX_ONLY("a small tmpfs mounted for the test (wine has no volume of its own to fill)");
    if (!hk::test::runningAsRoot()) GTEST_SKIP() << "mounting a small tmpfs needs root";
    TempDir dir;
    const std::string file = sampleFile(dir, "TOPPOST.ANS");
    const std::filesystem::path mountPoint = dir.path() / "small";
    std::filesystem::create_directory(mountPoint);
    if (run(dir, "mount -t tmpfs -o size=12k tmpfs '" + mountPoint.string() + "'").exitCode != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    struct Unmount {
        std::string path;
        ~Unmount() { (void)hk::test::runShellScript("umount '" + path + "'"); }
    } unmount{mountPoint.string()};
    const std::string page = (mountPoint / "top10.html").string();
    writeHostFile(page, "old page");
    // The page (some 10 KiB) and the old one do not both fit in 12 KiB
    // with the filler.
    writeHostFile(mountPoint / "filler", std::string(2048, 'x'));
    const Ran html = run(dir, hkview("--html -o '" + page + "' " + file));
    EXPECT_EQ(html.exitCode, 1);
    EXPECT_EQ(html.err, "hkview: cannot write " + page + ": No space left on device\n");
    EXPECT_EQ(readHostFile(page), "old page");
    EXPECT_EQ(entriesOf(mountPoint), (std::vector<std::string>{"filler", "top10.html"}));
    if (HK_VIEW_PICTURES) {
        const std::string picture = (mountPoint / "top.png").string();
        writeHostFile(picture, "old picture");
        const Ran png = run(dir, hkview("--png '" + picture + "' " + file));
        EXPECT_EQ(png.exitCode, 1);
        EXPECT_EQ(png.err, "hkview: cannot write " + picture + ": No space left on device\n");
        EXPECT_EQ(readHostFile(picture), "old picture");
    }
}

TEST(Program, ADeviceTargetIsWrittenThroughAndItsFailureReported) {
    HK_POSIX_ONLY("a device node of /dev/full's (Windows has no device that refuses writes)");
    if (!hk::test::runningAsRoot()) GTEST_SKIP() << "making a device node needs root";
    TempDir dir;
    const std::string file = sampleFile(dir, "TOPPOST.ANS");
    // A node of /dev/full's own, so that nothing outside the test is at stake.
    const std::string full = (dir.path() / "full").string();
    if (run(dir, "mknod '" + full + "' c 1 7").exitCode != 0) GTEST_SKIP() << "cannot make a device node here";
    const std::filesystem::path link = dir.path() / "top10.html";
    std::filesystem::create_symlink(full, link);
    const Ran ran = run(dir, hkview("--html -o '" + link.string() + "' " + file));
    EXPECT_EQ(ran.exitCode, 1);
    EXPECT_NE(ran.err.find("No space left on device"), std::string::npos) << ran.err;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::is_character_file(full));
}

TEST(Program, OnlyRegularFilesAreReadAndWithinBounds) {
    TempDir dir;
#ifndef _WIN32
    const std::string fifo = (dir.path() / "TOPFIFO.ANS").string();
    ASSERT_EQ(run(dir, "mkfifo '" + fifo + "'").exitCode, 0);
    const std::filesystem::path zero = dir.path() / "TOPZERO.ANS";
    std::filesystem::create_symlink("/dev/zero", zero);
#endif
    writeHostFile(dir.path() / "big.ans", std::string(kMaxInput + 1, 'x'));
    writeHostFile(dir.path() / "trailer.ans", "Hi\x1a" + std::string(kMaxInput + 1, 'x'));
    const std::string tooLarge = " is larger than 4 MiB, more than any bulletin: not read\n";
    struct Case {
        std::string arguments;
        int exitCode;
        std::string err;
        std::string out;
    };
    const Case cases[] = {
#ifdef _WIN32
        // Windows has no FIFO in a folder, nor a device without end: its
        // NUL device, and standard input from a file too large.
        {"NUL", 1, "hkview: cannot read NUL: a device, not a regular file\n", ""},
        {"- <'" + (dir.path() / "big.ans").string() + "'", 1, "hkview: -" + tooLarge, ""},
#else
        {"'" + fifo + "'", 1, "hkview: cannot read " + fifo + ": a FIFO, not a regular file\n", ""},
        {"'" + zero.string() + "'", 1, "hkview: cannot read " + zero.string() + ": a device, not a regular file\n",
         ""},
        {"- </dev/zero", 1, "hkview: -" + tooLarge, ""},
#endif
        {"'" + dir.path().string() + "'", 1, "hkview: cannot read " + dir.path().string() + ": Is a directory\n",
         ""},
        {"'" + (dir.path() / "big.ans").string() + "'", 1, "hkview: " + (dir.path() / "big.ans").string() + tooLarge,
         ""},
        {"'" + (dir.path() / "trailer.ans").string() + "'", 0, "", "Hi\n"},
        {"- <'" + (dir.path() / "trailer.ans").string() + "'", 0, "", "Hi\n"},
    };
    for (const Case& c : cases) {
        // A hang would stop at the timeout and fail the exit code.
        const Ran ran = run(dir, "timeout 20 " + hkview(c.arguments));
        EXPECT_EQ(ran.exitCode, c.exitCode) << c.arguments;
        EXPECT_EQ(ran.err, c.err) << c.arguments;
        EXPECT_EQ(ran.out, c.out) << c.arguments;
    }
}

TEST(Program, NamesAreShownEscapedInMessagesAndPages) {
    TempDir dir;
    // ESC ] 52 ; ... BEL would set the terminal's clipboard; 0xFF is no UTF-8.
#ifdef _WIN32
    // Windows passes arguments as UTF-16, so a name carries no byte that is
    // no UTF-8, and its file names hold no control characters: the name
    // reaches the message, the page is a POSIX host's case.
    const std::string raw = "x\x1b]52;c;aGk=\x07.ans";
    const std::string shown = "x\\x1b]52;c;aGk=\\x07.ans";
#else
    const std::string raw = "x\x1b]52;c;aGk=\x07\xff.ans";
    const std::string shown = "x\\x1b]52;c;aGk=\\x07\\xff.ans";
#endif
    const Ran missing = run(dir, hkview("'" + (dir.path() / raw).string() + "'"));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err,
              "hkview: cannot read " + (dir.path() / shown).string() + ": No such file or directory\n");
    const Ran option = run(dir, hkview("'--\x1b[2J' A"));
    EXPECT_EQ(option.err, "hkview: unknown option --\\x1b[2J\nTry 'hkview --help' for more information.\n");

#ifdef _WIN32
    return;
#endif
    writeHostFile(dir.path() / raw, "Hello");
    const Ran page = run(dir, hkview("--html '" + (dir.path() / raw).string() + "'"));
    EXPECT_EQ(page.exitCode, 0);
    EXPECT_NE(page.out.find("<title>" + shown + "</title>"), std::string::npos) << page.out;
    EXPECT_NE(page.out.find("<h2>" + shown + "</h2>"), std::string::npos);
    EXPECT_EQ(page.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(page.out.find('\x07'), std::string::npos);
    EXPECT_EQ(page.out.find('\xff'), std::string::npos);
}

TEST(Program, PictureFailuresAreReported) {
    TempDir dir;
    const std::string file = sampleFile(dir, "TOPPOST.ANS");
    const Ran ran = run(dir, hkview("--png /nonexistent/dir/out.png " + file));
    if (HK_VIEW_PICTURES) {
        EXPECT_EQ(ran.exitCode, 1);
        EXPECT_EQ(ran.err.rfind("hkview: cannot write /nonexistent/dir/out.png", 0), 0u) << ran.err;
        EXPECT_EQ(ran.err, "hkview: cannot write /nonexistent/dir/out.png: No such file or directory\n");
    } else {
        EXPECT_EQ(ran.exitCode, 2);
        EXPECT_NE(ran.err.find("built without libansilove"), std::string::npos);
    }
}

#ifdef HK_GROFF
TEST(ManPages, RenderWithoutWarnings) {
    TempDir dir;
    for (const char* page : {"hkranker.1", "hkview.1"}) {
        const std::string path = std::string(HK_SOURCE_DIR) + "/man/" + page;
        const Ran ran = run(dir, std::string("'") + HK_GROFF + "' -man -ww -z '" + path + "'");
        EXPECT_EQ(ran.exitCode, 0) << page;
        EXPECT_EQ(ran.err, "") << page;
        // The sections a SysOp looks for.
        const std::string source = readHostFile(path);
        for (const char* section : {".SH SYNOPSIS", ".SH ENVIRONMENT", ".SH FILES", ".SH EXIT STATUS",
                                    ".SH EXAMPLES"}) {
            EXPECT_NE(source.find(section), std::string::npos) << page << " " << section;
        }
    }
}

// As man(1) shows them on an 80-column terminal (a 78-column line): nothing,
// the examples included, runs past the 80th column.
TEST(ManPages, FitEightyColumns) {
    TempDir dir;
    int pages = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(HK_SOURCE_DIR) + "/man")) {
        if (entry.path().extension() != ".1") continue;
        ++pages;
        const Ran ran = run(dir, std::string("'") + HK_GROFF + "' -man -Tutf8 -rLL=78n -P-cbou '" +
                                     entry.path().string() + "'");
        ASSERT_EQ(ran.exitCode, 0) << entry.path();
        std::size_t start = 0;
        while (start < ran.out.size()) {
            const std::size_t end = std::min(ran.out.find('\n', start), ran.out.size());
            const std::string line = ran.out.substr(start, end - start);
            // Columns are characters: count every byte but UTF-8 continuation bytes.
            const auto columns = std::count_if(line.begin(), line.end(), [](char c) {
                return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            });
            EXPECT_LE(columns, 80) << entry.path().filename() << ": " << line;
            start = end + 1;
        }
    }
    EXPECT_GE(pages, 2);
}
#else
TEST(ManPages, RenderWithoutWarnings) { GTEST_SKIP() << "groff is not installed"; }
TEST(ManPages, FitEightyColumns) { GTEST_SKIP() << "groff is not installed"; }
#endif

}  // namespace
}  // namespace hk::view
