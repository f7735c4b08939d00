// Rendering a decoded screen: terminal text, the HTML page, and the ANSI
// stream that the picture is drawn from.
#include "view/render.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <string>

#include "sample_bulletins.h"
#include "support/fixture.h"
#include "view/decode.h"

namespace hk::view {
namespace {

// Golden files are found from HK_SOURCE_DIR, so the test doesn't depend on the directory it is
// started in.
std::string goldenPath(const char* name) {
    return std::string(HK_SOURCE_DIR) + "/tests/view/golden/" + name;
}

TEST(TerminalText, ColourChangesAndResets) {
    struct Case {
        const char* name;
        std::string input;
        Rendition format;
        std::string plain;
        std::string coloured;
    };
    // In the first case B and C share an attribute and get one sequence between them. The blanks
    // after C are dropped, and the empty line carries no sequence at all. D must name its colour
    // again, because the reset at the end of the first line cleared it. In the third case the
    // blank after W stays: on a blue background (attribute 0x1f) it is visible.
    const Case cases[] = {
        {"a change per run of one attribute, a reset per coloured line",
         "\x1b[0;31mA\x1b[0;1;37mBC  \r\n\r\nD", Rendition::ansi, "ABC\n\nD\n",
         "\x1b[0;31mA\x1b[0;1;37mBC\x1b[0m\n\n\x1b[0;1;37mD\x1b[0m\n"},
        {"box characters as Unicode", "\x16\x01\x04\xda\xc4\xbf\xdf", Rendition::avatar, "┌─┐▀\n",
         "\x1b[0;31m┌─┐▀\x1b[0m\n"},
        {"background and blink", "\x16\x01\x1f\x16\x02W ", Rendition::avatar, "W \n",
         "\x1b[0;1;5;37;44mW \x1b[0m\n"},
        {"blanks on black at the end are dropped", "A   \x16\x01\x04   ", Rendition::avatar, "A\n",
         "\x1b[0;37mA\x1b[0m\n"},
        {"nothing", "", Rendition::plain, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Screen screen = decode(c.input, c.format);
        EXPECT_EQ(toTerminalText(screen, false), c.plain);
        EXPECT_EQ(toTerminalText(screen, true), c.coloured);
    }
}

TEST(Html, SmallPageMatchesGoldenFile) {
    const Screen screen = decode(hk::test::readHostFile(goldenPath("small.ans")), Rendition::ansi);
    const Page page{"small.ans", screen};
    // The comparison is byte for byte, so a change to the markup or the style sheet needs a new
    // small.html as well.
    EXPECT_EQ(toHtml(Document{"small.ans", "", {&page, 1}}), hk::test::readHostFile(goldenPath("small.html")));
}

TEST(Html, HasNoScriptsAndEscapesTheTitle) {
    const Screen screen = decode("<script>", Rendition::plain);
    const Page pages[] = {{"A&B", screen}, {"<i>", screen}};
    const std::string html = toHtml(Document{"A&B, <i>", "As of <now>", pages});
    // The search leaves out the closing bracket, so it would also find a script element with
    // attributes. The screen's own text is "<script>", which may appear only in its escaped form.
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_NE(html.find("<title>A&amp;B, &lt;i&gt;</title>"), std::string::npos);
    EXPECT_NE(html.find("<h1>A&amp;B, &lt;i&gt;</h1>"), std::string::npos);
    EXPECT_NE(html.find("<p>As of &lt;now&gt;</p>"), std::string::npos);
    EXPECT_NE(html.find("<h2>A&amp;B</h2>"), std::string::npos);
    EXPECT_NE(html.find("<h2>&lt;i&gt;</h2>"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;"), std::string::npos);
}

TEST(Html, ControlBytesAndInvalidUtf8InNamesAreShownEscaped) {
    const Screen screen = decode("x", Rendition::plain);
    // ESC ] 52 is the terminal sequence that sets the clipboard, and the byte 0xff never occurs in
    // UTF-8. The document's title ends in 0xc3, which opens a two-byte character that never comes.
    // Each such byte must appear as a backslash, an x and two hex digits.
    const Page page{"TOP\x1b]52;c;eA==\a\xff.ANS", screen};
    const std::string html = toHtml(Document{"B\x1b[2Jd\xc3", "", {&page, 1}});
    EXPECT_NE(html.find("<title>B\\x1b[2Jd\\xc3</title>"), std::string::npos) << html;
    EXPECT_NE(html.find("<h2>TOP\\x1b]52;c;eA==\\x07\\xff.ANS</h2>"), std::string::npos);
    for (const char c : html) {
        // Where char is signed, the bytes of a UTF-8 box character are negative and would fail the
        // test for 0x20 without this cast.
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte >= 0x20 || byte == '\n') << int(byte);
        EXPECT_NE(byte, 0xFF);
    }
}

TEST(Html, EveryRowIsOneBlockOfTheCellHeight) {
    const Screen screen = decode("\xda\xc4\xbf\r\n\xb3 \xb3\r\n\r\n\xc0\xc4\xd9", Rendition::plain);
    const Page page{"frame", screen};
    const std::string html = toHtml(Document{"t", "", {&page, 1}});
    // The third row has no cells but still gets its div: without it the bottom edge would move up
    // by one row.
    EXPECT_NE(html.find("<div class=\"s\">\n"
                        "<div><span class=\"f7\" aria-hidden=\"true\">┌─┐</span></div>\n"
                        "<div><span class=\"f7\" aria-hidden=\"true\">│ │</span></div>\n"
                        "<div></div>\n"
                        "<div><span class=\"f7\" aria-hidden=\"true\">└─┘</span></div>\n"
                        "</div>\n"),
              std::string::npos)
        << html;
    // The row height equals the font's line height, so that the vertical bars of neighbouring rows
    // meet. A factor such as 1.2 would open gaps between them.
    EXPECT_NE(html.find(".s div { height: 16px; white-space: pre; }"), std::string::npos);
    EXPECT_NE(html.find("font: 16px/16px "), std::string::npos);
    EXPECT_EQ(html.find("line-height: 1."), std::string::npos);
}

TEST(Html, FramesAreHiddenFromScreenReadersTheTextIsNot) {
    // One attribute throughout: the row splits where text meets frame, and
    // blanks stay with what they stand in.
    const Screen screen = decode("\xb3 Rank  \xb3\xdb\xdf Jo \xb3", Rendition::plain);
    const Page page{"t", screen};
    const std::string html = toHtml(Document{"t", "", {&page, 1}});
    // All five spans have class f7, so only aria-hidden separates them. The blank after the first
    // bar is hidden with it, while the two after "Rank" stay in the text. The block characters
    // count as frame, like the bars.
    EXPECT_NE(html.find("<div><span class=\"f7\" aria-hidden=\"true\">│ </span>"
                        "<span class=\"f7\">Rank  </span>"
                        "<span class=\"f7\" aria-hidden=\"true\">│█▀ </span>"
                        "<span class=\"f7\">Jo </span>"
                        "<span class=\"f7\" aria-hidden=\"true\">│</span></div>"),
              std::string::npos)
        << html;
}

TEST(Html, AsOfAndFirstLine) {
    struct Case {
        std::int64_t seconds;
        const char* text;
    };
    // The last case is the final second of a leap day: 86399 seconds after midnight is 23:59:59,
    // and the seconds are cut off, not rounded up.
    const Case cases[] = {
        {0, "As of 1970-01-01 00:00 UTC"},
        {1798032660, "As of 2026-12-23 13:31 UTC"},
        {951782400 + 86399, "As of 2000-02-29 23:59 UTC"},
    };
    for (const Case& c : cases) EXPECT_EQ(asOfText(c.seconds), c.text);
    // Byte 0x81 is ü in code page 437 and comes out as UTF-8, with the blanks on both sides
    // removed.
    EXPECT_EQ(firstLineText(decode("   The \x81 BBS  \r\nnext", Rendition::plain)), "The ü BBS");
    EXPECT_EQ(firstLineText(decode("", Rendition::plain)), "");
}

TEST(AnsiStream, ReadsBackToTheSameScreenForEverySampleBulletin) {
    for (const auto& [name, bytes] : test::sampleBulletins()) {
        const Screen screen = decode(bytes, detectFormat(bytes, name));
        const Screen again = decode(toAnsiStream(screen), Rendition::ansi);
        // A different line count ends the test here, before the row by row comparisons. Those
        // cover visible cells only, so blanks that show nothing may differ.
        ASSERT_EQ(again.lines, screen.lines) << name;
        EXPECT_EQ(test::linesOf(again), test::linesOf(screen)) << name;
        EXPECT_EQ(test::attributesOf(again), test::attributesOf(screen)) << name;
    }
}

TEST(AnsiStream, CellsThatWouldActAsCommandsBecomeBlanks) {
    // ^Y shows TAB, LF, CR, ^Z and ESC as characters; the stream must not
    // carry them as such.
    const Screen screen = decode("\x19\x09\x01\x19\x0a\x01\x19\x0d\x01\x19\x1a\x01\x19\x1b\x01Z",
                                 Rendition::avatar);
    EXPECT_EQ(toAnsiStream(screen), "\x1b[0;37m     Z\r\n");
}

TEST(AnsiStream, FullLinesWrapByThemselvesAndAnEmptyLastLineIsKept) {
    const std::string full(80, 'x');
    struct Case {
        std::string input;
        std::string stream;
    };
    // The 80 x's fill the line and the console wraps by itself, so no CR LF follows them. The
    // colour is still named again before the y. In the second case the empty last line is sent as
    // a single blank, and a screen without lines gives an empty stream, without even a colour.
    const Case cases[] = {
        {full + "y", "\x1b[0;37m" + full + "\x1b[0;37my\r\n"},
        {"A\r\n\r\n", "\x1b[0;37mA\r\n\x1b[0;37m \r\n"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toAnsiStream(decode(c.input, Rendition::plain)), c.stream) << c.input;
    }
}

}  // namespace
}  // namespace hk::view
