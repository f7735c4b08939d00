// DOS paths on the host: drive mappings, separators, and names found in any case.
#include "platform/dos_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include <filesystem>
#include <vector>
#include <set>
#include <map>

#include "fake/fake_platform.h"
#include "support/host_platform.h"
#include "support/fixture.h"

namespace hk {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeHostFile;

TEST(HostPath, DrivesAndSeparators) {
    platform::FakeEnvironment env;
    env.variables["HK_DRIVE_C"] = "/srv/bbs";
    env.variables["HK_DRIVE_D"] = "/mnt/d/";
    env.variables["HK_DRIVE_E"] = "";
    struct Case {
        const char* dos;
        const char* host;
    };
    const Case cases[] = {
        {"C:\\HK\\HK.DAT", "/srv/bbs/HK/HK.DAT"},
        {"c:\\hk\\", "/srv/bbs/hk/"},  // the drive letter in either case
        {"D:\\DATA\\USER.DAT", "/mnt/d//DATA/USER.DAT"},
        {"C:HK.DAT", "/srv/bbs/HK.DAT"},  // drive-relative: the mapped directory
        {"E:\\X", "E:/X"},                // empty mapping: left as it is
        {"F:\\X", "F:/X"},                // no mapping
        {"HK.DAT", "HK.DAT"},
        {"\\BBS\\BULL\\TOPPOST.ASC", "/BBS/BULL/TOPPOST.ASC"},
        {"data\\sub/USER.DAT", "data/sub/USER.DAT"},
        {"1:\\X", "1:/X"},  // not a drive letter
    };
    for (const Case& c : cases) EXPECT_EQ(platform::hostPathFor(c.dos, env), c.host) << c.dos;
}

TEST(ResolveCase, FindsEntriesThatDifferOnlyInCase) {
    TempDir dir;
    const fs::path root = dir.path();
    writeHostFile(root / "hk" / "data" / "user.dat", "u");
    writeHostFile(root / "hk" / "data" / "UserIdx.Dat", "i");
    writeHostFile(root / "Exact" / "HK.DAT", "h");
    const std::string base = root.string() + "/";
    struct Case {
        std::string written;
        std::string resolved;
    };
    const Case cases[] = {
        {base + "HK/DATA/USER.DAT", base + "hk/data/user.dat"},
        {base + "hk/data/USERIDX.DAT", base + "hk/data/UserIdx.Dat"},
        {base + "Exact/HK.DAT", base + "Exact/HK.DAT"},
        {base + "HK/DATA/MISSING.DAT", base + "hk/data/MISSING.DAT"},  // nothing matches: as written
        {base + "HK/DATA/", base + "hk/data/"},
    };
    platform::FakeEnvironment env;
    test::HostFileSystem files(env);
#ifdef _WIN32
    // Windows finds entries in any case itself: the path stays as written,
    // in Windows' separators, and opens the entry it names.
    const char* contents[] = {"u", "i", "h"};
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        std::string asWritten = cases[k].written;
        std::replace(asWritten.begin(), asWritten.end(), '/', '\\');
        EXPECT_EQ(files.hostPathOf(cases[k].written), asWritten);
        if (k >= std::size(contents)) continue;
        auto opened = files.openForReading(cases[k].written);
        ASSERT_TRUE(opened) << cases[k].written;
        std::uint8_t byte = 0;
        const auto got = opened.value()->readAt(0, std::span<std::uint8_t>(&byte, 1));
        ASSERT_TRUE(got);
        EXPECT_EQ(got.value(), 1u);
        EXPECT_EQ(static_cast<char>(byte), contents[k][0]) << cases[k].written;
    }
#else
    for (const Case& c : cases) EXPECT_EQ(files.hostPathOf(c.written), c.resolved);
#endif
}

// The case lookup over a host that is only a list of entries: which entry a
// name resolves to, asked of the host and nothing else.
class ListedHost : public platform::DirectoryLookup {
public:
    std::map<std::string, std::vector<std::string>> directories;  // "" is the current one
    std::set<std::string> existing;
    mutable int listings = 0;

    bool existsAsWritten(const std::string& hostPath) const override { return existing.count(hostPath) != 0; }
    std::vector<std::string> entries(const std::string& directory) const override {
        ++listings;
        const auto it = directories.find(directory);
        return it == directories.end() ? std::vector<std::string>{} : it->second;
    }
};

TEST(ResolveCase, AsksTheHostAndTakesTheFirstMatchInByteOrder) {
    ListedHost host;
    host.directories["/"] = {"bbs", "BBS2"};
    host.existing = {"/bbs", "/bbs/Data", "/bbs/data", "/bbs/data/user.dat", "/bbs/data/User.Dat", "/bbs/Data/x"};
    host.directories["/bbs/"] = {"data", "Data"};
    host.directories["/bbs/Data/"] = {"x"};
    host.directories["/bbs/data/"] = {"user.dat", "User.Dat", "USERX.DAT"};
    host.directories[""] = {"Hk.Dat"};
    host.existing.insert("Hk.Dat");
    struct Case {
        const char* written;
        const char* resolved;
    };
    const Case cases[] = {
        {"/BBS/DATA/USER.DAT", "/bbs/Data/USER.DAT"},  // "Data" < "data"; no USER.DAT in it
        {"/bbs/data/USER.DAT", "/bbs/data/User.Dat"},  // "User.Dat" < "user.dat"
        {"/bbs/data/user.dat", "/bbs/data/user.dat"},  // as written
        {"/BBS2/X", "/BBS2/X"},                        // a directory that lists nothing
        {"HK.DAT", "Hk.Dat"},                          // relative: the current directory
        {"/nothing/here", "/nothing/here"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::resolveCase(c.written, host), c.resolved) << c.written;

    host.listings = 0;
    EXPECT_EQ(platform::resolveCase("/bbs/data/user.dat", host), "/bbs/data/user.dat");
    EXPECT_EQ(host.listings, 0);  // a path that exists as written lists nothing
}

}  // namespace
}  // namespace hk
