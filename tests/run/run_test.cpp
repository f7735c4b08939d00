// The banner, the command line and the run's failures before any user is read.
#include <gtest/gtest.h>

#include "codec/text_mode.h"
#include "run/failures.h"
#include "fake/fake_platform.h"
#include "run/run.h"
#include "support/fixture.h"

namespace hk {
namespace {

using platform::FakePlatform;

TEST(Banner, BlocksAttributesAndLineStructure) {
    platform::FakeConsole console;
    run::showBanner(console);
    ASSERT_EQ(console.pieces.size(), 4u);
    EXPECT_EQ(console.pieces[0].attribute, 0x0E);
    EXPECT_EQ(console.pieces[0].text, "HKRanker v1.00 ");
    EXPECT_EQ(console.pieces[1].attribute, 0x0C);
    EXPECT_EQ(console.pieces[1].text, "\xfa"
                                      " Dec 29 1993 \xfa");
    EXPECT_EQ(console.pieces[2].attribute, 0x0F);
    EXPECT_EQ(console.pieces[2].text, " Hollyhock Top Ten User Compiler\r\n");
    EXPECT_EQ(console.pieces[3].attribute, 0x09);
    EXPECT_TRUE(console.finished);

    // First line: the three blocks side by side, 62 characters.
    const std::string all = console.text();
    EXPECT_EQ(all.find("\r\n"), 62u);
    // Then the notice on a line of its own, the closing line, an empty line.
    const std::string& last = console.pieces[3].text;
    const std::string tail = "\r\nFor use with the Hollyhock BBS System.\r\n\n";
    ASSERT_GT(last.size(), tail.size());
    EXPECT_EQ(last.substr(last.size() - tail.size()), tail);
    const std::string notice = last.substr(0, last.size() - tail.size());
    EXPECT_EQ(notice.find_first_of("\r\n"), std::string::npos);
    EXPECT_LE(notice.size(), 79u);
}

TEST(ExclusionList, ReadsEachArgumentAsADecimalNumber) {
    struct Case {
        const char* argument;
        userbase::IndexNumber number;
    };
    // clang-format off
    const Case cases[] = {
        {"17", 17},
        {"  \t\n\v\f\r42", 42},     // all six white-space bytes are skipped
        {"+5", 5},
        {"-5", -5},
        {"12abc", 12},              // the first non-digit ends the number
        {"abc", 0},                 // no digits
        {"/x", 0},                  // a switch is just an argument without digits
        {"-verbose", 0},
        {"", 0},
        {"- 7", 0},                 // no white space after the sign
        {"+-3", 0},                 // one sign only
        {"4294967297", 1},          // 2^32 + 1: low 32 bits
        {"2147483648", -2147483647 - 1},
        {"4294967295", -1},
        {"-4294967295", 1},
        {"\xa0" "9", 0},            // bytes from 128 up are not white space
        {"007", 7},
    };
    // clang-format on
    for (const Case& c : cases) {
        const auto list = run::readExclusionList({c.argument});
        EXPECT_TRUE(list.contains(c.number)) << '"' << c.argument << '"';
    }
}

TEST(ExclusionList, EmptyAndRepeatedArguments) {
    EXPECT_TRUE(run::readExclusionList({}).empty());
    const auto list = run::readExclusionList({"3", "3", "9"});
    EXPECT_TRUE(list.contains(3));
    EXPECT_TRUE(list.contains(9));
    EXPECT_FALSE(list.contains(4));
}

TEST(RunFailures, ConfigurationFailuresAreReportedBelowTheBanner) {
    struct Case {
        const char* name;
        std::optional<std::size_t> hkDatSize;  // nothing: no HK.DAT
        Reason reason;
    };
    const Case cases[] = {
        {"missing", std::nullopt, Reason::configurationMissing},
        {"empty", 0, Reason::configurationShort},
        {"one byte short", 6140, Reason::configurationShort},
    };
    for (const Case& c : cases) {
        FakePlatform fake;
        if (c.hkDatSize) fake.files.setFile("HK.DAT", test::encodeConfigRecord({}, *c.hkDatSize));
        auto platform = fake.platform();
        EXPECT_EQ(run::runRanker(platform, {}), 1) << c.name;
        std::string expected;
        codec::appendTextMode(expected, run::failureMessage(c.reason));
        EXPECT_EQ(fake.out.bytes, expected) << c.name;
        EXPECT_EQ(fake.console.pieces.size(), 4u) << c.name;  // the banner came first
        EXPECT_TRUE(fake.files.replacements().empty()) << c.name;
    }
}

TEST(RunFailures, MissingUserFilesEndTheRunBeforeAnyBulletin) {
    struct Case {
        bool hasUsers;
        bool hasIndex;
        Reason reason;
    };
    const Case cases[] = {
        {false, true, Reason::userFileMissing},
        {false, false, Reason::userFileMissing},
        {true, false, Reason::indexFileMissing},
    };
    for (const Case& c : cases) {
        FakePlatform fake;
        const config::Configuration texts{"BBS", "Op", "C:\\BBS\\", "C:\\BUL\\"};
        fake.files.setFile("HK.DAT", test::encodeConfigRecord(texts));
        if (c.hasUsers) fake.files.setFile("C:\\BBS\\USER.DAT", "");
        if (c.hasIndex) fake.files.setFile("C:\\BBS\\USERIDX.DAT", "");
        auto platform = fake.platform();
        EXPECT_EQ(run::runRanker(platform, {}), 1);
        EXPECT_EQ(fake.out.bytes, run::failureMessage(c.reason));
        EXPECT_TRUE(fake.files.replacements().empty());
        // USERIDX.DAT is not tried once USER.DAT has failed.
        const auto& opens = fake.files.readOpens();
        EXPECT_EQ(opens.back(), c.hasUsers ? "C:\\BBS\\USERIDX.DAT" : "C:\\BBS\\USER.DAT");
    }
}

// --help or --version as the only argument asks and touches nothing: no
// banner, no HK.DAT read, no bulletin replaced. With anything beside it, or
// spelled otherwise, it is a user number like any other and the run is whole.
TEST(RunCommandLine, HelpOrVersionAloneReadsAndWritesNothing) {
    struct Case {
        std::vector<std::string> arguments;
        const char* expected;  // standard output; null: a whole run
    };
    // Both texts as the user sees them, byte for byte: the help from its
    // golden file, the version with its copyright and licence lines.
    const std::string help = test::readHostFile(std::string(HK_SOURCE_DIR) + "/tests/run/golden/help.txt");
    const std::string version =
        "hkranker (HKRanker) 1.00\n"
        "Copyright (c) 2026 the HKRanker developers.\n"
        "Released under the MIT License.\n";
    const Case cases[] = {
        {{"--help"}, help.c_str()},
        {{"--version"}, version.c_str()},
        {{"--help", "5"}, nullptr},
        {{"5", "--version"}, nullptr},
        {{"--HELP"}, nullptr},
        {{"-h"}, nullptr},
        {{"--help="}, nullptr},
        {{"--versions"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        FakePlatform fake;
        const config::Configuration texts{"BBS", "Op", "C:\\BBS\\", "C:\\BUL\\"};
        test::installFixture(fake.files, texts, test::FixtureBase{});
        auto host = fake.platform();
        EXPECT_EQ(run::runRanker(host, c.arguments), 0);
        if (c.expected != nullptr) {
            EXPECT_EQ(fake.bytesOut.bytes, c.expected);
            EXPECT_EQ(fake.out.bytes, "");
            EXPECT_TRUE(fake.console.pieces.empty());
            EXPECT_TRUE(fake.files.readOpens().empty());
            EXPECT_TRUE(fake.files.replacements().empty());
        } else {
            EXPECT_EQ(fake.bytesOut.bytes, "");
            EXPECT_EQ(fake.files.readOpens().front(), "HK.DAT");
            EXPECT_EQ(fake.files.replacements().size(), 21u);
        }
    }
    // The two texts name the program and its usage.
    EXPECT_TRUE(help.starts_with("Usage: hkranker [USER-NUMBER]...\n")) << help;
    EXPECT_EQ(version.substr(0, version.find('\n')), "hkranker (HKRanker) 1.00");
}

}  // namespace
}  // namespace hk
