// The in-memory file system answers the host's questions as a disk would,
// so that a program run over it meets the same cases: sizes, sameness,
// directories in the way, limits and injected failures.
#include "fake/fake_platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

namespace hk::platform {
namespace {

// Files are stored under one spelling and asked for under another, so each lookup here depends on
// drive letter, case and separator all folding to one key. The read failure is injected last
// because failWhen stays in force for every later operation on the same object.
TEST(FakeFileSystem, HostFilesSizesAndSameness) {
    FakeFileSystem files;
    files.setFile("C:\\HK\\DATA\\USER.DAT", "12345");
    files.setFile("/home/sysop/names.txt", "Ann Lee\n");

    EXPECT_EQ(files.hostFileSize("c:/hk/data/user.dat"), std::optional<std::uint64_t>(5));
    // A missing file has no size at all, which keeps it apart from an empty file or a directory,
    // whose size is 0.
    EXPECT_EQ(files.hostFileSize("C:\\HK\\DATA\\NONE.DAT"), std::nullopt);
    EXPECT_TRUE(files.sameHostFile("C:\\HK\\DATA\\USER.DAT", "c:/hk/data/user.dat"));
    EXPECT_FALSE(files.sameHostFile("C:\\HK\\DATA\\USER.DAT", "/home/sysop/names.txt"));
    // Sameness needs a file to exist: even two identical spellings are not the same file when
    // nothing is there.
    EXPECT_FALSE(files.sameHostFile("C:\\NONE", "C:\\NONE"));

    struct Case {
        const char* path;
        std::uint64_t limit;
        const char* bytes;  // when read
        int systemError;
    };
    // The limit is inclusive. The file holds 8 bytes, newline counted, so a limit of 8 reads it
    // whole and 7 gives EFBIG with no shortened result.
    const Case cases[] = {
        {"/home/sysop/names.txt", 8, "Ann Lee\n", 0},
        {"/home/sysop/names.txt", 7, nullptr, EFBIG},
        {"/home/sysop/none.txt", 100, nullptr, ENOENT},
    };
    for (const Case& c : cases) {
        const auto read = files.readHostFile(c.path, c.limit);
        // A null bytes pointer marks a row that must fail; systemError is compared only for those
        // rows.
        if (c.bytes != nullptr) {
            ASSERT_TRUE(read.ok()) << c.path;
            EXPECT_EQ(read.value(), c.bytes);
        } else {
            ASSERT_FALSE(read.ok()) << c.path;
            EXPECT_EQ(read.error().systemError, c.systemError) << c.path;
        }
    }
    // Only the read is refused, so the file still opens and the error is EIO, unlike the ENOENT of
    // a missing file.
    files.failWhen = [](FileOperation operation, const std::string&) { return operation == FileOperation::read; };
    const auto failed = files.readHostFile("/home/sysop/names.txt", 100);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().systemError, EIO);
}

TEST(FakeFileSystem, DirectoriesMadeOnTheWayAndAFileInTheWay) {
    FakeFileSystem files;
    files.setFile("/home/sysop/.local", "a file");
    ASSERT_TRUE(files.createDirectories("/home/sysop/state/hkranker/").ok());
    EXPECT_TRUE(files.isDirectory("/home"));
    EXPECT_TRUE(files.isDirectory("/home/sysop/state"));
    EXPECT_TRUE(files.isDirectory("/home/sysop/state/hkranker/"));
    EXPECT_EQ(files.hostFileSize("/home/sysop/state"), std::optional<std::uint64_t>(0));
    // One attempt per directory made: /home, /home/sysop, state and hkranker. The setFile call
    // above registered no parents, or the first two would not count, and the trailing slash adds
    // no fifth.
    EXPECT_EQ(files.count(FileOperation::makeDirectory), 4);
    ASSERT_TRUE(files.createDirectories("/home/sysop/state/hkranker").ok());  // there already
    EXPECT_EQ(files.count(FileOperation::makeDirectory), 4);

    // The error names the file that stands in the way, not the longer path that was asked for.
    const auto blocked = files.createDirectories("/home/sysop/.local/state");
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().systemError, ENOTDIR);
    EXPECT_EQ(blocked.error().hostPath, "/home/sysop/.local");

    files.failWhen = [](FileOperation operation, const std::string&) {
        return operation == FileOperation::makeDirectory;
    };
    // Creation stops at the first refused directory, so /srv is reported and not remembered, and
    // history is never reached.
    const auto refused = files.createDirectories("/srv/history");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().hostPath, "/srv");
    EXPECT_FALSE(files.isDirectory("/srv"));
}

TEST(FakeFileSystem, FactsPrivateFilesAndPrivateCopies) {
    FakeFileSystem files;
    files.setFile("/var/lib/h.sqlite", "SQLite format 3");
    files.setFile("/var/lib/h.sqlite-wal", "wal");
    ASSERT_TRUE(files.createDirectories("/var/lib/dir").ok());

    const HostFileFacts file = files.inspectHostFile("/var/lib/h.sqlite", 6);
    EXPECT_TRUE(file.exists && file.regular);
    // The size is that of the whole file, 15 bytes, although only 6 were asked for as the head.
    EXPECT_EQ(file.size, 15u);
    EXPECT_EQ(file.head, "SQLite");
    const HostFileFacts directory = files.inspectHostFile("/var/lib/dir", 6);
    EXPECT_TRUE(directory.exists && !directory.regular);
    EXPECT_FALSE(files.inspectHostFile("/var/lib/none", 6).exists);

    const auto made = files.createPrivateFile("/var/lib/new.sqlite");
    ASSERT_TRUE(made.ok());
    EXPECT_TRUE(made.value());
    EXPECT_EQ(files.contents("/var/lib/new.sqlite"), "");
    EXPECT_EQ(files.privateFiles, std::set<std::string>{"/var/lib/new.sqlite"});
    // Finding something already there is a successful call with the value false; an error is kept
    // for a creation that was refused.
    for (const char* there : {"/var/lib/h.sqlite", "/var/lib/dir"}) {
        const auto again = files.createPrivateFile(there);
        EXPECT_TRUE(again.ok() && !again.value()) << there;
    }
    EXPECT_TRUE(files.removeHostFile("/var/lib/new.sqlite").ok());
    EXPECT_FALSE(files.exists("/var/lib/new.sqlite"));

    // The missing third source is skipped without failing the copy. Copies keep their base names,
    // and the directory is taken from the result, so the test does not depend on its number.
    const auto copied = files.copyToPrivateDirectory({"/var/lib/h.sqlite", "/var/lib/h.sqlite-wal", "/var/lib/none"});
    ASSERT_TRUE(copied.ok());
    EXPECT_EQ(files.contents(copied.value() + "/h.sqlite-wal"), "wal");
    EXPECT_FALSE(files.exists(copied.value() + "/none"));
    files.removePrivateDirectory(copied.value());
    EXPECT_FALSE(files.exists(copied.value() + "/h.sqlite"));
    EXPECT_FALSE(files.isDirectory(copied.value()));
    // Removing the private directory takes the copies with it and leaves the sources as they were.
    EXPECT_EQ(files.contents("/var/lib/h.sqlite-wal"), "wal");

    // This one hook refuses both calls below, since private files and private copies are each
    // attempted as create.
    files.failWhen = [](FileOperation operation, const std::string&) { return operation == FileOperation::create; };
    const auto refused = files.createPrivateFile("/var/lib/other.sqlite");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().systemError, EACCES);
    EXPECT_FALSE(files.copyToPrivateDirectory({"/var/lib/h.sqlite"}).ok());
    EXPECT_FALSE(files.lacksSharedMemory("/var/lib/h.sqlite"));
    files.noSharedMemory = true;
    EXPECT_TRUE(files.lacksSharedMemory("/var/lib/h.sqlite"));
}

}  // namespace
}  // namespace hk::platform
