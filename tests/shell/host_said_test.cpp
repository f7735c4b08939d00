// The one wording of what the host said and of where a BBS file was looked
// for (hkranker's standard-error line holds the cases of its own reasons).
#include "shell/host_said.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <optional>
#include <string>

#include "fake/fake_platform.h"

namespace hk::shell {
namespace {

TEST(HostSaid, TheSystemsTextAndTheDetail) {
    struct Case {
        FileError file;
        const char* said;
    };
    const Case cases[] = {
        {{"/x", ENOENT, {}}, "No such file or directory"},
        {{"/x", EACCES, "owned by uid 1001"}, "Permission denied (owned by uid 1001)"},
        {{"/x", 0, "6000 of its 6141 bytes read"}, "6000 of its 6141 bytes read"},
        {{"/x", 0, {}}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(hostSaid(c.file), c.said);
}

TEST(WhereOnHost, TheDosPathTheHostPathAndTheVariablesToFix) {
    struct Case {
        const char* dosPath;
        const char* hostPath;
        bool withHk;
        std::map<std::string, std::string, std::less<>> variables;
        std::optional<std::string> cwd;
        const char* where;
    };
    const Case cases[] = {
        {"C:\\HK\\HK.DAT", "", true, {{"HK", "C:\\HK"}}, "/srv", "C:\\HK\\HK.DAT"},  // nothing tried on the host
        {"C:\\HK\\HK.DAT", "C:/HK/HK.DAT", true, {{"HK", "C:\\HK"}}, "/srv", "C:\\HK\\HK.DAT is /srv/C:/HK/HK.DAT (HK='C:\\HK', HK_DRIVE_C unset)"},
        // A host that keeps the DOS path as it is: no "is", the variables still.
        {"C:\\HK\\HK.DAT", "C:\\HK\\HK.DAT", true, {}, std::nullopt, "C:\\HK\\HK.DAT (HK unset, HK_DRIVE_C unset)"},
        {"D:\\DATA\\USER.DAT", "/d/DATA/USER.DAT", false, {{"HK_DRIVE_D", "/d"}}, "/srv", "D:\\DATA\\USER.DAT is /d/DATA/USER.DAT (HK_DRIVE_D=/d)"},
        {"DATA\\USER.DAT", "DATA/USER.DAT", false, {}, "/srv/", "DATA\\USER.DAT is /srv/DATA/USER.DAT"},
    };
    for (const Case& c : cases) {
        platform::FakeEnvironment environment;
        environment.variables = c.variables;
        environment.workingDirectory = c.cwd;
        EXPECT_EQ(whereOnHost(c.dosPath, c.hostPath, c.withHk, environment), c.where);
    }
}

}  // namespace
}  // namespace hk::shell
