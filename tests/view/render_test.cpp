// Rendering a decoded screen: terminal text, the HTML page, and the ANSI
// stream that the picture is drawn from.
#include "view/render.h"

#include <gtest/gtest.h>

#include <string>

#include "sample_bulletins.h"
#include "support/fixture.h"
#include "view/decode.h"

namespace hk::view {
namespace {

std::string goldenPath(const char* name) {
    return std::string(HK_SOURCE_DIR) + "/tests/view/golden/" + name;
}

TEST(TerminalText, ColourChangesAndResets) {
    struct Case {
        const char* name;
        std::string input;
        Format format;
        std::string plain;
        std::string coloured;
    };
    const Case cases[] = {
        {"a change per run of one attribute, a reset per coloured line",
         "\x1b[0;31mA\x1b[0;1;37mBC  \r\n\r\nD", Format::ansi, "ABC\n\nD\n",
         "\x1b[0;31mA\x1b[0;1;37mBC\x1b[0m\n\n\x1b[0;1;37mD\x1b[0m\n"},
        {"box characters as Unicode", "\x16\x01\x04\xda\xc4\xbf\xdf", Format::avatar, "┌─┐▀\n",
         "\x1b[0;31m┌─┐▀\x1b[0m\n"},
        {"background and blink", "\x16\x01\x1f\x16\x02W ", Format::avatar, "W \n",
         "\x1b[0;1;5;37;44mW \x1b[0m\n"},
        {"blanks on black at the end are dropped", "A   \x16\x01\x04   ", Format::avatar, "A\n",
         "\x1b[0;37mA\x1b[0m\n"},
        {"nothing", "", Format::plain, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Screen screen = decode(c.input, c.format);
        EXPECT_EQ(toTerminalText(screen, false), c.plain);
        EXPECT_EQ(toTerminalText(screen, true), c.coloured);
    }
}

TEST(Html, SmallPageMatchesGoldenFile) {
    const Screen screen = decode(hk::test::readHostFile(goldenPath("small.ans")), Format::ansi);
    const Page page{"small.ans", screen};
    EXPECT_EQ(toHtml({&page, 1}), hk::test::readHostFile(goldenPath("small.html")));
}

TEST(Html, HasNoScriptsAndEscapesTheTitle) {
    const Screen screen = decode("<script>", Format::plain);
    const Page pages[] = {{"A&B", screen}, {"<i>", screen}};
    const std::string html = toHtml(pages);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_NE(html.find("<title>A&amp;B, &lt;i&gt;</title>"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;"), std::string::npos);
}

TEST(AnsiStream, ReadsBackToTheSameScreenForEverySampleBulletin) {
    for (const auto& [name, bytes] : testing::sampleBulletins()) {
        const Screen screen = decode(bytes, detectFormat(bytes, name));
        const Screen again = decode(toAnsiStream(screen), Format::ansi);
        ASSERT_EQ(again.lines, screen.lines) << name;
        EXPECT_EQ(testing::linesOf(again), testing::linesOf(screen)) << name;
        EXPECT_EQ(testing::attributesOf(again), testing::attributesOf(screen)) << name;
    }
}

TEST(AnsiStream, CellsThatWouldActAsCommandsBecomeBlanks) {
    // ^Y shows TAB, LF, CR, ^Z and ESC as characters; the stream must not
    // carry them as such.
    const Screen screen = decode("\x19\x09\x01\x19\x0a\x01\x19\x0d\x01\x19\x1a\x01\x19\x1b\x01Z",
                                 Format::avatar);
    EXPECT_EQ(toAnsiStream(screen), "\x1b[0;37m     Z\r\n");
}

TEST(AnsiStream, FullLinesWrapByThemselvesAndAnEmptyLastLineIsKept) {
    const std::string full(80, 'x');
    struct Case {
        std::string input;
        std::string stream;
    };
    const Case cases[] = {
        {full + "y", "\x1b[0;37m" + full + "\x1b[0;37my\r\n"},
        {"A\r\n\r\n", "\x1b[0;37mA\r\n\x1b[0;37m \r\n"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toAnsiStream(decode(c.input, Format::plain)), c.stream) << c.input;
    }
}

}  // namespace
}  // namespace hk::view
