// One release, one version text: the programs, the build, the Debian package
// and the man pages all name the same one, and the licence the programs
// state is the one in LICENSE.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/version.h"
#include "support/fixture.h"

namespace hk {
namespace {

using hk::test::readHostFile;

const std::filesystem::path kSource = HK_SOURCE_DIR;

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(Release, EveryPlaceNamesTheSameVersion) {
    EXPECT_STREQ(HK_PROJECT_VERSION, kVersionText);

    const std::string changelog = firstLine(readHostFile(kSource / "debian/changelog"));
    EXPECT_EQ(changelog.rfind(std::string("hkranker (").append(kVersionText).append(") "), 0), 0u)
        << changelog;

    int pages = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kSource / "man")) {
        if (entry.path().extension() != ".1") continue;
        ++pages;
        const std::string title = firstLine(readHostFile(entry.path()));
        EXPECT_NE(title.find(std::string("\"HKRanker ").append(kVersionText).append("\"")),
                  std::string::npos)
            << entry.path() << ": " << title;
    }
    EXPECT_GE(pages, 2);
}

TEST(Release, TheStatedLicenceIsTheOneInLicense) {
    const std::string licence = readHostFile(kSource / "LICENSE");
    EXPECT_EQ(firstLine(licence), kLicenceText);
    std::string copyright = kCopyrightText;
    copyright.pop_back();  // the full stop that ends the banner's sentence
    EXPECT_NE(licence.find(copyright), std::string::npos);
    EXPECT_NE(readHostFile(kSource / "debian/copyright").find("Copyright: 2026 the HKRanker developers"),
              std::string::npos);
}

}  // namespace
}  // namespace hk
