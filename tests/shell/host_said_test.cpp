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
        // A host that keeps the DOS path as it is: no "is", the variables still.
        {"C:\\HK\\HK.DAT", "C:\\HK\\HK.DAT", true, {}, std::nullopt, "C:\\HK\\HK.DAT (HK unset, HK_DRIVE_C unset)"},
#ifdef _WIN32
        // Windows: drive letters and shares are absolute, "\\x" is the
        // current drive's root, values are quoted for cmd.exe.
        {"C:\\HK\\HK.DAT", "Bbs\\HK\\HK.DAT", true, {{"HK", "C:\\HK"}, {"HK_DRIVE_C", "Bbs"}}, "D:\\Srv", "C:\\HK\\HK.DAT is D:\\Srv\\Bbs\\HK\\HK.DAT (HK=C:\\HK, HK_DRIVE_C=Bbs)"},
        {"D:\\DATA\\USER.DAT", "E:\\D\\DATA\\USER.DAT", false, {{"HK_DRIVE_D", "E:\\D"}}, "C:\\Srv", "D:\\DATA\\USER.DAT is E:\\D\\DATA\\USER.DAT (HK_DRIVE_D=E:\\D)"},
        {"D:\\DATA\\USER.DAT", "\\\\nas\\bbs\\DATA\\USER.DAT", false, {{"HK_DRIVE_D", "\\\\nas\\bbs"}}, "C:\\Srv", "D:\\DATA\\USER.DAT is \\\\nas\\bbs\\DATA\\USER.DAT (HK_DRIVE_D=\\\\nas\\bbs)"},
        {"D:\\X", "E:\\It's here & there\\X", false, {{"HK_DRIVE_D", "E:\\It's here & there"}}, "C:\\", "D:\\X is E:\\It's here & there\\X (HK_DRIVE_D=\"E:\\It's here & there\")"},
        {"USER.DAT", "\\x\\USER.DAT", false, {}, "C:\\Srv", "USER.DAT is C:\\x\\USER.DAT"},
        {"DATA\\USER.DAT", "DATA\\USER.DAT", false, {}, "C:\\Srv\\", "DATA\\USER.DAT is C:\\Srv\\DATA\\USER.DAT"},
#else
        {"C:\\HK\\HK.DAT", "C:/HK/HK.DAT", true, {{"HK", "C:\\HK"}}, "/srv", "C:\\HK\\HK.DAT is /srv/C:/HK/HK.DAT (HK='C:\\HK', HK_DRIVE_C unset)"},
        {"D:\\DATA\\USER.DAT", "/d/DATA/USER.DAT", false, {{"HK_DRIVE_D", "/d"}}, "/srv", "D:\\DATA\\USER.DAT is /d/DATA/USER.DAT (HK_DRIVE_D=/d)"},
        {"DATA\\USER.DAT", "DATA/USER.DAT", false, {}, "/srv/", "DATA\\USER.DAT is /srv/DATA/USER.DAT"},
#endif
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
