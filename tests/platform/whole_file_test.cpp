// A whole file replaced at once: over the fake, failing at each step, and on
// a real file system.
#include "platform/whole_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include "fake/fake_platform.h"
#include "support/host_platform.h"
#include "support/fixture.h"

namespace hk {
namespace {

using platform::FileOperation;

// Replaces a whole file through replaceWholeHostFile and checks what remains after success and
// after a failure at each step. The first test runs over a fake file system whose failWhen hook
// picks one operation to fail, then reads back contents, paths and counts. The second uses real
// files to show that old text goes completely and that a missing directory is reported.
TEST(WholeFile, ChangesTheFileOnlyOnceAllIsWritten) {
    struct Case {
        const char* name;
        std::optional<FileOperation> failing;  // nothing: every step succeeds
    };
    const Case cases[] = {
        {"every step succeeds", std::nullopt},
        {"the file cannot be started", FileOperation::create},
        {"the bytes cannot be written", FileOperation::write},
        {"the bytes cannot be flushed", FileOperation::flush},
        {"the file cannot be closed", FileOperation::close},
        {"the file cannot be put in place", FileOperation::rename},
        {"its directory cannot be flushed after the rename", FileOperation::flushDirectory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake for each case, so the counts below start from zero.
        platform::FakeFileSystem files;
        files.setFile("/var/www/top.json", "old");
        files.failWhen = [&](FileOperation operation, const std::string& path) {
            EXPECT_EQ(path, "/var/www/top.json");
            // An empty optional equals no operation, so the first case lets each step succeed. The
            // hook is given the final path even for steps that work on a temporary, which the
            // check above relies on.
            return c.failing == operation;
        };
        const auto replaced = platform::replaceWholeHostFile(files, "/var/www/top.json", "new\r\n");
        EXPECT_EQ(replaced.ok(), !c.failing);
        if (c.failing) {
            EXPECT_EQ(replaced.error().hostPath, "/var/www/top.json");
            EXPECT_EQ(replaced.error().systemError, EIO);
        }
        // Renamed before its directory is flushed: the new file stands, and
        // the replacement still fails.
        const bool renamed = !c.failing || c.failing == FileOperation::flushDirectory;
        EXPECT_EQ(files.contents("/var/www/top.json"), renamed ? "new\r\n" : "old");
        EXPECT_EQ(files.paths(), std::vector<std::string>{"/var/www/top.json"});  // no temporary left
        // A step after the failing one is never tried.
        EXPECT_EQ(files.count(FileOperation::rename), renamed || c.failing == FileOperation::rename ? 1 : 0);
        EXPECT_EQ(files.count(FileOperation::flushDirectory), renamed ? 1 : 0);
    }
}

TEST(WholeFile, OnThisHostTheFileIsReplacedAndAMissingDirectorySaysSo) {
    test::TempDir dir;
    platform::FakeEnvironment environment;
    test::HostFileSystem files(environment);
    const std::string path = (dir.path() / "top.txt").string();
    // Longer than the new text on purpose: a write over the old bytes without truncation would
    // leave a tail, and the comparison would show it.
    test::writeHostFile(path, "an older, longer text");
    ASSERT_TRUE(platform::replaceWholeHostFile(files, path, "new"));
    EXPECT_EQ(test::readHostFile(path), "new");

    // The parent directory does not exist and is not made on the way; the caller gets ENOENT.
    const std::string missing = (dir.path() / "none" / "top.txt").string();
    const auto refused = platform::replaceWholeHostFile(files, missing, "new");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().systemError, ENOENT);
}

}  // namespace
}  // namespace hk
