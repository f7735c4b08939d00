// DOS paths on the host: drive mappings, separators, and names found in any case.
#include "platform/dos_path.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fake/fake_platform.h"
#include "platform/posix_platform.h"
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
    platform::PosixFileSystem files(env);
    for (const Case& c : cases) EXPECT_EQ(files.hostPathOf(c.written), c.resolved);
}

}  // namespace
}  // namespace hk
