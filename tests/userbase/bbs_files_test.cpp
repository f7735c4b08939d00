// Which paths a program would write are the BBS's own files: by name in any
// case, whether the file exists yet or not, and only the BBS's.
#include "userbase/bbs_files.h"

#include <gtest/gtest.h>

#include <string>

#include "fake/fake_platform.h"
#include "support/fixture.h"

namespace hk {
namespace {

struct Row {
    const char* name;
    const char* path;
    const char* bbsFile;  // nullptr: not one of them
};

TEST(BbsFiles, EachOfTheBbsFilesByNameInAnyCaseAndNothingElse) {
    platform::FakeFileSystem files;
    platform::FakeEnvironment environment;
    environment.variables["HK"] = "C:\\HK";
    config::Configuration texts;
    texts.userDataDir = "C:\\HK\\DATA\\";
    texts.bulletinDir = "C:\\HK\\BULLETIN\\";
    test::installFixture(files, texts, test::FixtureBase{}, "C:\\HK\\");
    files.removeFile("C:\\HK\\DATA\\USERIDX.DAT");

    const Row rows[] = {
        {"HK.DAT", "C:\\HK\\HK.DAT", "HK.DAT"},
        {"USER.DAT in another case", "c:\\hk\\Data\\user.dat", "USER.DAT"},
        {"USERIDX.DAT before it exists", "C:\\HK\\DATA\\USERIDX.DAT", "USERIDX.DAT"},
        {"another name in the data directory", "C:\\HK\\DATA\\USER.BAK", nullptr},
        {"USER.DAT's name in another directory", "C:\\WWW\\USER.DAT", nullptr},
        {"a bulletin", "C:\\HK\\BULLETIN\\TOPPOST.ASC", nullptr},
    };
    for (const Row& row : rows) {
        const char* found = userbase::bbsFileAt(files, environment, row.path);
        EXPECT_EQ(std::string(found == nullptr ? "none" : found), std::string(row.bbsFile == nullptr ? "none" : row.bbsFile))
            << row.name;
    }
}

// Without a readable HK.DAT the user files' directory is unknown: only
// HK.DAT itself is protected.
TEST(BbsFiles, WithoutHkDatOnlyHkDatIsKnown) {
    platform::FakeFileSystem files;
    platform::FakeEnvironment environment;
    environment.variables["HK"] = "C:\\HK";
    EXPECT_STREQ(userbase::bbsFileAt(files, environment, "C:\\HK\\hk.dat"), "HK.DAT");
    EXPECT_EQ(userbase::bbsFileAt(files, environment, "C:\\HK\\DATA\\USER.DAT"), nullptr);
}

}  // namespace
}  // namespace hk
