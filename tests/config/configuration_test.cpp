// Locating and reading HK.DAT.
#include <gtest/gtest.h>

#include <cerrno>

#include "config/configuration.h"
#include "fake/fake_platform.h"
#include "support/fixture.h"

namespace hk {
namespace {

// The path is the HK value, a backslash unless the value already ends in one, then HK.DAT. An
// unset or empty value adds no backslash, since that would name the root instead of the current
// directory.
TEST(ConfigurationPath, FollowsTheHkVariable) {
    struct Case {
        std::optional<std::string> hk;
        const char* path;
    };
    const Case cases[] = {
        {std::nullopt, "HK.DAT"},
        {"", "HK.DAT"},  // set but empty: the current directory, as when unset
        {"C:\\HK", "C:\\HK\\HK.DAT"},
        {"C:\\HK\\", "C:\\HK\\HK.DAT"},  // a trailing backslash is not doubled
        {"C:", "C:\\HK.DAT"},            // a drive colon is no separator: the root
        {"\\", "\\HK.DAT"},
        {"/srv/bbs/", "/srv/bbs/\\HK.DAT"},  // only a backslash counts as trailing separator
    };
    for (const Case& c : cases) {
        platform::FakeEnvironment environment;
        // The variable is entered only when the case has a value, which keeps unset distinct from
        // set but empty.
        if (c.hk) environment.variables["HK"] = *c.hk;
        EXPECT_EQ(config::configurationPath(environment), c.path) << (c.hk ? *c.hk : "(unset)");
    }
}

// Only the lower-case name is set, so the lookup must miss it and fall back to the bare file name.
TEST(ConfigurationPath, VariableNameIsMatchedExactly) {
    platform::FakeEnvironment environment;
    environment.variables["hk"] = "C:\\LOWER";
    EXPECT_EQ(config::configurationPath(environment), "HK.DAT");
}

TEST(LoadConfiguration, RecordSizes) {
    const config::Configuration texts{"Night Owl", "Ann Lee", "C:\\BBS\\", "C:\\BUL\\"};
    struct Case {
        std::size_t size;
        bool loads;
    };
    // 6141 bytes is the smallest size that loads; 6140 is one short. A longer file loads as well,
    // its extra bytes leaving the four texts unaffected.
    const Case cases[] = {{0, false}, {1, false}, {6140, false}, {6141, true}, {7000, true}};
    for (const Case& c : cases) {
        platform::FakeFileSystem files;
        platform::FakeEnvironment environment;
        environment.variables["HK"] = "D:\\CFG";
        files.setFile("D:\\CFG\\HK.DAT", test::encodeConfigRecord(texts, c.size));
        const auto loaded = config::loadConfiguration(files, environment);
        if (c.loads) {
            ASSERT_TRUE(loaded.ok()) << c.size;
            const auto& got = loaded.value();
            EXPECT_EQ(got.bbsName, texts.bbsName);
            EXPECT_EQ(got.sysopName, texts.sysopName);
            EXPECT_EQ(got.userDataDir, texts.userDataDir);
            EXPECT_EQ(got.bulletinDir, texts.bulletinDir);
        } else {
            ASSERT_FALSE(loaded.ok()) << c.size;
            // Even an empty file that exists is reported as short, not as missing, and the error
            // carries the full path tried.
            EXPECT_EQ(loaded.error().reason, Reason::configurationShort);
            EXPECT_EQ(loaded.error().path, "D:\\CFG\\HK.DAT");
        }
    }
}

TEST(LoadConfiguration, MissingFileWhereverHkPoints) {
    for (const char* hk : {"", "C:\\NOWHERE"}) {
        platform::FakeFileSystem files;
        platform::FakeEnvironment environment;
        environment.variables["HK"] = hk;
        // A valid record in a directory HK does not name: finding it would mean that the loader
        // searches beyond the one path.
        files.setFile("C:\\ELSEWHERE\\HK.DAT", test::encodeConfigRecord({}));
        const auto loaded = config::loadConfiguration(files, environment);
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error().reason, Reason::configurationMissing);
        EXPECT_EQ(loaded.error().file.systemError, ENOENT);
    }
}

// Writes a length byte and text at an offset of a filler record.
std::vector<std::uint8_t> recordWith(std::size_t offset, std::uint8_t length, char fill) {
    std::vector<std::uint8_t> record(config::kConfigRecordSize, static_cast<std::uint8_t>(fill));
    // The filler also lands on the length bytes, where 'x' would read as a length of 120. All four
    // are zeroed first, and the chosen one is set last because it is among them. The filler after
    // it serves as the text.
    record[config::kBbsNameOffset] = 0;
    record[config::kSysopNameOffset] = 0;
    record[config::kUserDataDirOffset] = 0;
    record[config::kBulletinDirOffset] = 0;
    record[offset] = length;
    return record;
}

// Lengths of 128 and above would turn negative if read through a signed char. The expected text is
// an unbroken run of filler, so a length must not reach another field's zeroed length byte, which
// would end the text early.
TEST(DecodeConfiguration, LengthBytesAreUnsigned) {
    struct Case {
        std::size_t offset;
        std::uint8_t length;
        std::string config::Configuration::*field;
    };
    const Case cases[] = {
        {config::kSysopNameOffset, 0, &config::Configuration::sysopName},
        {config::kSysopNameOffset, 128, &config::Configuration::sysopName},
        {config::kSysopNameOffset, 255, &config::Configuration::sysopName},
        {config::kBulletinDirOffset, 128, &config::Configuration::bulletinDir},
        {config::kBulletinDirOffset, 255, &config::Configuration::bulletinDir},
        {config::kUserDataDirOffset, 203, &config::Configuration::userDataDir},
        {config::kBbsNameOffset, 40, &config::Configuration::bbsName},
    };
    for (const Case& c : cases) {
        const auto record = recordWith(c.offset, c.length, 'x');
        const config::Configuration got = config::decodeConfiguration(record);
        // The length is widened to int so that a failure prints a number, not a character.
        EXPECT_EQ(got.*c.field, std::string(c.length, 'x')) << c.offset << " " << int{c.length};
    }
}

TEST(DecodeConfiguration, OversizedLengthReadsIntoTheNextField) {
    // A bbsName length of 60 runs over sysopName's length byte and text.
    auto record = recordWith(config::kBbsNameOffset, 60, 'b');
    // recordWith left this byte zero, which would end bbsName after its own 40 bytes. As 3 it is
    // both a character inside bbsName and the length of sysopName.
    record[config::kSysopNameOffset] = 3;
    const config::Configuration got = config::decodeConfiguration(record);
    // Taken as it stands: 40 bytes of its own, sysopName's length byte, and
    // 19 bytes of sysopName's field.
    EXPECT_EQ(got.bbsName, std::string(40, 'b') + "\x03" + std::string(19, 'b'));
    EXPECT_EQ(got.sysopName, "bbb");
}

TEST(DecodeConfiguration, ZeroByteEndsAText) {
    auto record = recordWith(config::kBbsNameOffset, 5, 'n');
    // The text starts one byte after its length byte, so offset + 3 is the third character. Two of
    // the five remain.
    record[config::kBbsNameOffset + 3] = 0;
    EXPECT_EQ(config::decodeConfiguration(record).bbsName, "nn");
}

TEST(DecodeConfiguration, TextsAreTakenAsTheyStand) {
    // Outer spaces, bytes above 127 and a directory without a trailing backslash must all survive
    // decoding; nothing is trimmed, converted or completed.
    const config::Configuration texts{" Spaced \xb0\xdb ", "", "relative", ""};
    const std::string bytes = test::encodeConfigRecord(texts);
    const std::vector<std::uint8_t> record(bytes.begin(), bytes.end());
    const config::Configuration got = config::decodeConfiguration(record);
    EXPECT_EQ(got.bbsName, texts.bbsName);
    EXPECT_EQ(got.sysopName, "");
    EXPECT_EQ(got.userDataDir, "relative");  // no backslash added
    EXPECT_EQ(got.bulletinDir, "");
}

}  // namespace
}  // namespace hk
