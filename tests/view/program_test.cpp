// The hkview program as a SysOp runs it: exit codes, standard output and
// error, pictures; and the man pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "sample_bulletins.h"
#include "support/fixture.h"
#include "view/decode.h"
#include "view/render.h"

namespace hk::view {
namespace {

using hk::test::readHostFile;
using hk::test::TempDir;
using hk::test::writeHostFile;

// Holds copies of both streams, so an earlier result stays usable after the next run overwrites
// the files.
struct Ran {
    int exitCode;
    std::string out;
    std::string err;
};

// Runs `command` through the shell with standard output and error caught in
// files (so standard output is not a terminal).
Ran run(const TempDir& dir, const std::string& command) {
    // The same two files serve every run in a directory, and the paths stand in single quotes, so
    // the directory's own path must not contain one.
    const std::string out = (dir.path() / "stdout").string();
    const std::string err = (dir.path() / "stderr").string();
    // std::system returns only when the shell has finished, so both files are complete when they
    // are read below. The redirections are appended to the end of the text, so `command` should be
    // a single command.
    const int status = std::system((command + " >'" + out + "' 2>'" + err + "'").c_str());
    // The wait status is not the exit code itself; a shell ended by a signal gives -1, which
    // matches no expected code.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readHostFile(out), readHostFile(err)};
}

// Only the program's path is quoted here. The arguments reach the shell as written, so callers can
// pass several at once and must quote paths themselves.
std::string hkview(const std::string& arguments) { return std::string("'") + HK_VIEW_EXE + "' " + arguments; }

// Writes a sample bulletin into `dir` and returns its quoted path.
std::string sampleFile(const TempDir& dir, const std::string& name) {
    writeHostFile(dir.path() / name, testing::sampleBulletins().at(name));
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
    // rfind from position 0 can match only at the start, so this checks the first line and leaves
    // the rest of the help free to change.
    EXPECT_EQ(help.out.rfind("Usage: hkview [OPTION]... FILE...\n", 0), 0u);
    EXPECT_EQ(help.out.find("without libansilove") == std::string::npos, bool(HK_VIEW_PICTURES));
    EXPECT_EQ(help.err, "");
}

TEST(Program, ErrorsGoToStandardErrorWithTheirExitCodes) {
    TempDir dir;
    // A readable file, so that the unknown option is seen to stop all output, and a missing file
    // before it is seen not to.
    const std::string good = sampleFile(dir, "TOPCALL.ASC");
    struct Case {
        std::string arguments;
        int exitCode;
        std::string err;
        // Whether anything reaches standard output: true for the missing file followed by a good
        // one, where the good one is still shown although the exit code is 1.
        bool someOutput;
    };
    const Case cases[] = {
        {"--bogus " + good, 2,
         "hkview: unknown option --bogus\nTry 'hkview --help' for more information.\n", false},
        {"", 2, "hkview: no bulletin file given\nTry 'hkview --help' for more information.\n", false},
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
    const std::string& bytes = testing::sampleBulletins().at("TOPPOST.AVT");
    // The expected screen is decoded with the format named outright, while the program gets just
    // the file and has to settle on the same format itself.
    const Screen screen = decode(bytes, Format::avatar);
    const std::string file = sampleFile(dir, "TOPPOST.AVT");

    const Ran plain = run(dir, hkview(file));
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_EQ(plain.out, toTerminalText(screen, false));
    EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);
    // The comparison above uses the same renderer on both sides and would miss a mistake they
    // share; this literal line ties the result to known text.
    EXPECT_NE(plain.out.find("┌ Top Ten BBS Posters ┐\n"), std::string::npos);

    // The variables are set for this one command. Output goes to a file and TERM is dumb, yet
    // --color=always must still give the coloured text.
    const Ran coloured = run(dir, "NO_COLOR= TERM=dumb " + hkview("--color=always " + file));
    EXPECT_EQ(coloured.out, toTerminalText(screen, true));
    const Ran never = run(dir, hkview("--color=never " + file));
    EXPECT_EQ(never.out, plain.out);
}

TEST(Program, HtmlPageOfTheGoldenSample) {
    TempDir dir;
    const std::string golden = std::string(HK_SOURCE_DIR) + "/tests/view/golden/";
    const Ran ran = run(dir, hkview("--html '" + golden + "small.ans'"));
    EXPECT_EQ(ran.exitCode, 0);
    // Compared byte for byte, so any change to the page's markup needs small.html changed with it.
    EXPECT_EQ(ran.out, readHostFile(golden + "small.html"));
}

struct PngSize {
    std::uint32_t width = 0, height = 0;
};

// The size from a PNG's header chunk; zero when the bytes are no PNG.
PngSize pngSize(const std::string& png) {
    // 24 bytes are the 8 of the signature, 4 each for the chunk's length and type, then 4 each for
    // width and height. Testing the size first keeps the later reads in range.
    if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || png.compare(12, 4, "IHDR") != 0) {
        return {};
    }
    const auto big = [&](std::size_t at) {
        std::uint32_t value = 0;
        // Most significant byte first: 00 00 02 80 gives 0x280, which is 640. Without the cast a
        // signed char of 0x80 would extend to 0xFFFFFF80 and spoil the higher bytes.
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
        // All three samples have the same size, so a picture left behind would let a later run
        // that wrote nothing pass.
        std::filesystem::remove(picture);
    }
    // A file of 3 lines, one wrapped: 4 lines.
    writeHostFile(dir.path() / "W.ANS", "\x1b[0;31mA\r\n" + std::string(85, 'x') + "\r\nB\r\n");
    const std::string picture = (dir.path() / "w.png").string();
    EXPECT_EQ(run(dir, hkview("--png '" + picture + "' '" + (dir.path() / "W.ANS").string() + "'")).exitCode, 0);
    // The 85 letters fill one row of 80 and put 5 on the next, which with A and B makes 4 rows, 64
    // pixels; the final line break adds none.
    EXPECT_EQ(pngSize(readHostFile(picture)).height, 4u * 16u);
}

TEST(Program, PictureFailuresAreReported) {
    TempDir dir;
    const std::string file = sampleFile(dir, "TOPPOST.ANS");
    const Ran ran = run(dir, hkview("--png /nonexistent/dir/out.png " + file));
    if (HK_VIEW_PICTURES) {
        EXPECT_EQ(ran.exitCode, 1);
        EXPECT_EQ(ran.err.rfind("hkview: cannot write /nonexistent/dir/out.png", 0), 0u) << ran.err;
    } else {
        // Without the library, asking for a picture ends with 2, the code also used for a wrong
        // option, and not with 1 as for a failed write.
        EXPECT_EQ(ran.exitCode, 2);
        EXPECT_NE(ran.err.find("built without libansilove"), std::string::npos);
    }
}

#ifdef HK_GROFF
// -ww turns on all of groff's warnings and -z drops the formatted page. Warnings alone need not
// change the exit code, so standard error must be empty too.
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
        // The options after -P go to the terminal driver and turn off colour escapes and
        // overstriking for bold and underline, which would otherwise be counted as columns.
        const Ran ran = run(dir, std::string("'") + HK_GROFF + "' -man -Tutf8 -rLL=78n -P-cbou '" +
                                     entry.path().string() + "'");
        ASSERT_EQ(ran.exitCode, 0) << entry.path();
        std::size_t start = 0;
        while (start < ran.out.size()) {
            // With no newline left, find gives npos and min turns it into the text's size; start
            // then lands one past the end and the loop stops.
            const std::size_t end = std::min(ran.out.find('\n', start), ran.out.size());
            const std::string line = ran.out.substr(start, end - start);
            // Columns are characters: count every byte but UTF-8 continuation bytes.
            const auto columns = std::count_if(line.begin(), line.end(), [](char c) {
                // For C3 BC, one letter, C3 masks to C0 and counts, BC masks to 80 and does not:
                // one column.
                return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            });
            EXPECT_LE(columns, 80) << entry.path().filename() << ": " << line;
            start = end + 1;
        }
    }
    // Without this a directory holding no pages would pass, the loop having checked nothing.
    EXPECT_GE(pages, 2);
}
#else
// Both tests keep their names without groff, so they are reported as skipped and do not vanish
// from the results; rename them in both branches.
TEST(ManPages, RenderWithoutWarnings) { GTEST_SKIP() << "groff is not installed"; }
TEST(ManPages, FitEightyColumns) { GTEST_SKIP() << "groff is not installed"; }
#endif

}  // namespace
}  // namespace hk::view
