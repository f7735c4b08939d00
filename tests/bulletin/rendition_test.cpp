// The three renditions of one template: the colour files are the plain one
// with its marks and box glyphs encoded.
#include "bulletin/rendition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "bulletin/render.h"
#include "bulletin_texts.h"
#include "support/bulletin_check.h"
#include "support/fixture.h"

namespace hk {
namespace {

using bulletin::RenditionTexts;
using bulletin::RowValues;
using test::avt;
using test::category;
using test::emptyRows;
using test::esc;
using test::linesOf;

// Holds the three texts that renderBulletin returns for one bulletin against each other, index 0
// being plain, 1 ANSI and 2 Avatar. Fixed sizes and command counts come first, then the one colour
// that differs by design, then random bulletins whose colour commands are stripped to get the
// plain text back. The last two tests cover what the renditions rest on: names made harmless to a
// caller's terminal, and the lookup of a rendition by name or by file name.
TEST(BulletinLayout, FileEndingsAndLengthDifferences) {
    const config::Configuration texts{"Night Owl", "Ann Lee", "", ""};
    for (const auto& cat : ranking::kCategories) {
        std::array<RowValues, 10> rows = emptyRows();
        rows[0] = RowValues{1, 77, 3, "Some One", 9};
        const RenditionTexts b = bulletin::renderBulletin(texts, cat, rows);
        const bool perCall = cat.perCall;
        // Colour commands alone lengthen a file, since each box glyph stands for one plain
        // character. Avatar commands take 3 bytes, so 54 of them add 162 and 64 add 192. A
        // per-call category has one more command in each of its ten rows, the ratio's, which is 9
        // bytes long in ANSI: 523 - 433 = 90.
        EXPECT_EQ(b[1].size() - b[0].size(), perCall ? 523u : 433u) << cat.code;
        EXPECT_EQ(b[2].size() - b[0].size(), perCall ? 192u : 162u) << cat.code;
        const std::string avtEnd = "\x16\x01\x04\xc4\xd9\r\n";
        const std::string ansEnd = esc("[0;31m") + "\xc4\xd9\r\n";
        EXPECT_EQ(b[2].substr(b[2].size() - avtEnd.size()), avtEnd);
        EXPECT_EQ(b[1].substr(b[1].size() - ansEnd.size()), ansEnd);
        EXPECT_EQ(b[0].substr(b[0].size() - 4), "-'\r\n");
        EXPECT_EQ(linesOf(b[0]).size(), 18u);
        // The first command of a colour file is the BBS name's, after the centring.
        EXPECT_EQ(b[1].find('\x1b'), 35u);
        // 35 is (79 - 9) / 2 for the nine letters of "Night Owl".
        EXPECT_EQ(b[2].find('\x16'), 35u);
        EXPECT_EQ(std::count(b[2].begin(), b[2].end(), '\x16'), perCall ? 64 : 54);
        EXPECT_EQ(std::count(b[1].begin(), b[1].end(), '\x1b'), perCall ? 64 : 54);
    }
}

TEST(BulletinLayout, RankMarkDiffersBetweenTheColourRenditions) {
    const config::Configuration texts{"BBS", "Op", "", ""};
    const RenditionTexts b = bulletin::renderBulletin(texts, category("POST"), emptyRows());
    const auto ansi = linesOf(b[1]);
    const auto avatar = linesOf(b[2]);
    EXPECT_EQ(ansi[7].substr(0, 3 + 9), "\xb3  " + esc("[0;1;34m"));
    EXPECT_EQ(avatar[7].substr(0, 6), "\xb3  " + avt(0x01));
    EXPECT_EQ(avatar[1].substr(avatar[1].find('\x16'), 3), avt(0x01));  // markSysopLabel
    EXPECT_NE(avatar[1].find(avt(0x09)), std::string::npos);            // markSysopName
}

// The fixed seed repeats the same rounds on each run, so a failure can be reproduced.
TEST(BulletinLayout, ColourRenditionsStripToThePlainOne) {
    std::mt19937 random(29121993);
    for (int round = 0; round < 20; ++round) {
        const auto users = test::randomUsers(random, 10);
        const config::Configuration texts{"Round " + std::to_string(round), users[0].name, "", ""};
        for (const auto& cat : ranking::kCategories) {
            std::array<RowValues, 10> rows;
            for (int k = 0; k < 10; ++k) {
                // Ranks count from 1 while the array counts from 0.
                rows[k] = RowValues{k + 1, users[k].counters.posts,
                                    static_cast<userbase::IndexNumber>(random() % 70000), users[k].name,
                                    users[k].counters.calls};
            }
            const RenditionTexts b = bulletin::renderBulletin(texts, cat, rows);
            // The flag picks the command syntax to strip, true for ANSI and false for Avatar. Box
            // glyphs must come back as their plain characters too, or the texts could not be
            // equal.
            EXPECT_EQ(test::stripColourCommands(b[1], true), b[0]) << cat.code;
            EXPECT_EQ(test::stripColourCommands(b[2], false), b[0]) << cat.code;
        }
    }
}

TEST(CallerSafeName, ReplacesExactlyTheBytesCallersActUponOneForOne) {
    // What a caller's terminal or an Avatar decoder acts upon, as the manual
    // lists it; every other byte is a glyph of the code page.
    const std::string& actedUpon = test::kBytesCallersActUpon;
    std::string every;
    // Byte b sits at position b, so the loop below can use one number as both index and expected
    // value. The counter is an int because an 8-bit one would never reach 256.
    for (int b = 0; b < 256; ++b) every.push_back(static_cast<char>(b));
    const std::string safe = bulletin::callerSafeName(every);
    // A changed length would shift the positions, and a shorter result would be indexed past its
    // end.
    ASSERT_EQ(safe.size(), every.size());
    for (int b = 0; b < 256; ++b) {
        const bool replaced = actedUpon.find(static_cast<char>(b)) != std::string::npos;
        EXPECT_EQ(bulletin::actsOnCaller(static_cast<std::uint8_t>(b)), replaced) << b;
        EXPECT_EQ(static_cast<unsigned char>(safe[b]), replaced ? 0xFAu : static_cast<unsigned>(b)) << b;
    }
    EXPECT_EQ(bulletin::callerSafeName(""), "");
    EXPECT_EQ(bulletin::callerSafeName("Ann Lee"), "Ann Lee");
}

// Each rendition by its name and by the end of a file name: the names a
// command line takes and the extensions hkranker writes and hkview reads.
TEST(RenditionNames, ByNameAndByFileName) {
    using bulletin::Rendition;
    struct Case {
        Rendition rendition;
        const char* name;
        const char* extension;
        const char* fileName;  // of this rendition, in another case
    };
    const Case cases[] = {
        {Rendition::plain, "plain", ".ASC", "c:/hk/bull/toppost.asc"},
        {Rendition::ansi, "ansi", ".ANS", "dir.avt/TopCall.Ans"},
        {Rendition::avatar, "avatar", ".AVT", "topulk.aVt"},
    };
    // Stops the test before the loop can index the tables with a count that does not match.
    ASSERT_EQ(std::size(cases), bulletin::kRenditions.size());
    for (std::size_t r = 0; r < std::size(cases); ++r) {
        const Case& c = cases[r];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bulletin::kRenditions[r], c.rendition);
        EXPECT_EQ(bulletin::kRenditionNames[r].name, c.name);
        EXPECT_EQ(bulletin::extension(c.rendition), c.extension);
        EXPECT_EQ(bulletin::renditionNamed(c.name), c.rendition);
        EXPECT_EQ(bulletin::renditionOfFileName("TOPPOST" + std::string(c.extension)), c.rendition);
        // The ending alone decides: "dir.avt/TopCall.Ans" is ANSI despite its directory.
        EXPECT_EQ(bulletin::renditionOfFileName(c.fileName), c.rendition);
    }
    // Unlike file names, these must match in case and length.
    for (const char* other : {"ANSI", "Plain", "", "asc", "ans "}) {
        EXPECT_EQ(bulletin::renditionNamed(other), std::nullopt) << other;
    }
    // The dot is part of the extension, so a bare "ANS" names no rendition.
    for (const char* other : {"TOPPOST", "TOPPOST.ANSI", "ANS", "TOPPOST.TXT", "TOPPOST.AN", ""}) {
        EXPECT_EQ(bulletin::renditionOfFileName(other), std::nullopt) << other;
    }
}

}  // namespace
}  // namespace hk
