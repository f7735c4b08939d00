// The bulletin checker that the reliability tests and the fuzz targets rely
// on: it passes the bulletins of a fault-free run and catches each kind of
// broken file.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "fake/fake_platform.h"
#include "run/run.h"
#include "support/bulletin_check.h"
#include "support/fixture.h"

namespace hk {
namespace {

// Both directories end in a backslash because file names are appended to them directly. None of
// the texts holds a byte that breaks printable text, so the stricter checks apply to the bulletins
// made from them.
const config::Configuration kTexts{"Checked BBS", "Ann Lee", "DATA\\", "BULL\\"};

// The POST and CALL sets of one fault-free run.
std::map<std::string, std::string> cleanBulletins() {
    platform::FakePlatform p;
    std::mt19937 random(9);
    // The fixed seed makes a failing run repeatable, and 13 users are more than the ten rows a
    // bulletin shows.
    test::FixtureBase base;
    base.users = test::randomUsers(random, 13);
    test::installFixture(p.files, kTexts, base);
    auto platform = p.platform();
    EXPECT_EQ(run::runRanker(platform, {}), 0);
    std::map<std::string, std::string> files;
    for (const char* name : {"TOPPOST.ASC", "TOPPOST.ANS", "TOPPOST.AVT", "TOPCALL.ANS"}) {
        files[name] = *p.files.contents(kTexts.bulletinDir + name);
    }
    return files;
}

void replaceFirst(std::string& text, std::string_view from, std::string_view to) {
    // A failed ASSERT returns from this function alone. The caller goes on with its text
    // unchanged, but the test is already marked as failed.
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

TEST(BulletinCheck, PassesCleanBulletinsAndCatchesBrokenOnes) {
    const auto clean = cleanBulletins();
    const test::BulletinFiles post{clean.at("TOPPOST.ASC"), clean.at("TOPPOST.ANS"), clean.at("TOPPOST.AVT")};
    const ranking::Category& category = ranking::kCategories[0];
    EXPECT_EQ(test::bulletinProblems(category, post, true), std::vector<std::string>{});
    EXPECT_EQ(test::bulletinProblems(category, post, false), std::vector<std::string>{});
    // Index r has to follow the order of kRenditions: plain, ANSI, Avatar.
    for (int r = 0; r < 3; ++r) {
        const std::string& file = r == 0 ? post.plain : r == 1 ? post.ansi
                                                               : post.avatar;
        EXPECT_EQ(test::renditionProblems(category, bulletin::kRenditions[r], file), std::vector<std::string>{}) << r;
    }

    struct Case {
        const char* name;
        std::function<void(test::BulletinFiles&)> breakIt;
        bool caughtWithAnyTexts;  // also without the printable-text checks
    };
    // Most cases damage a single file, so that it disagrees with the other two or breaks the line
    // rules. Those need no knowledge of the texts.
    const Case cases[] = {
        {"plain cut short by its last byte", [](auto& f) { f.plain.pop_back(); }, true},
        {"ANSI cut after row 5", [](auto& f) { f.ansi.resize(f.ansi.find("m 6   ")); }, true},
        {"a mark missing from ANSI", [](auto& f) { replaceFirst(f.ansi, "\x1b[0;36m", ""); }, true},
        {"an Avatar command with a wrong attribute",
         [](auto& f) { replaceFirst(f.avatar, "\x16\x01\x03", "\x16\x01\x07"); }, true},
        {"a name differing between renditions", [](auto& f) { replaceFirst(f.ansi, "#", "%"); }, true},
        {"an LF without CR", [](auto& f) { replaceFirst(f.plain, "\r\n|", "\n|"); }, true},
        {"the ANSI file of another category", [&](auto& f) { f.ansi = clean.at("TOPCALL.ANS"); }, true},
        {"an old short bulletin", [](auto& f) { f.avatar = "old\r\n"; }, true},
        {"rows out of order",
         [](auto& f) {
             // The same edit in all three files keeps the colour files in step with the plain one.
             // Row 3 now shows rank 4, which only the row check for printable texts looks at.
             for (std::string* t : {&f.plain, &f.ansi, &f.avatar}) replaceFirst(*t, "  3   ", "  4   ");
         },
         false},
        {"a line doubled in all three",
         [](auto& f) {
             for (std::string* t : {&f.plain, &f.ansi, &f.avatar}) {
                 // The 2 takes in the CR LF, so the copy is a whole line: with "ab\r\n" at the
                 // start, find gives 2 and end is 4. The 18 lines become 19.
                 const std::size_t end = t->find("\r\n") + 2;
                 t->insert(0, t->substr(0, end));
             }
         },
         true},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so no damage carries over to the next.
        test::BulletinFiles broken = post;
        c.breakIt(broken);
        EXPECT_NE(test::bulletinProblems(category, broken, true), std::vector<std::string>{}) << c.name;
        if (c.caughtWithAnyTexts) {
            EXPECT_NE(test::bulletinProblems(category, broken, false), std::vector<std::string>{}) << c.name;
        }
    }
}

}  // namespace
}  // namespace hk
