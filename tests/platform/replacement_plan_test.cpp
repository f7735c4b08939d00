// The replacement decision as a table, and what the POSIX file system makes
// of the cases the end-to-end tests cannot see from outside the program: the
// reason given for a refused link, and when an in-place bulletin changes.
#include "platform/replacement_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>

#include "platform/fake_platform.h"
#include "platform/posix_platform.h"
#include "support/fixture.h"

namespace hk::platform {
namespace {

namespace fs = std::filesystem;

struct Row {
    const char* name;
    BulletinFacts facts;
    Method method;
    int systemError;
};

BulletinFacts regular() {
    BulletinFacts facts;
    facts.kind = NodeKind::regular;
    return facts;
}

template <typename Change>
BulletinFacts with(BulletinFacts facts, Change change) {
    change(facts);
    return facts;
}

TEST(ReplacementPlan, EveryRowOfTheTable) {
    const Row rows[] = {
        {"new bulletin", BulletinFacts{}, Method::atomic, 0},
        {"new bulletin, directory not writable", with(BulletinFacts{}, [](auto& f) { f.directoryWritable = false; }),
         Method::inPlace, 0},
        {"regular file, one link", regular(), Method::atomic, 0},
        {"regular file, owner not settable", with(regular(), [](auto& f) { f.ownerSettable = false; }),
         Method::inPlace, 0},
        {"regular file, mode or ACL not settable", with(regular(), [](auto& f) { f.modeSettable = false; }),
         Method::inPlace, 0},
        {"regular file, directory not writable", with(regular(), [](auto& f) { f.directoryWritable = false; }),
         Method::inPlace, 0},
        {"regular file, two links", with(regular(), [](auto& f) { f.linkCount = 2; }), Method::inPlace, 0},
        {"FAT: owners neither kept nor settable", with(regular(), [](auto& f) {
             f.keepsUnixOwners = false;
             f.ownerSettable = false;
         }),
         Method::atomic, 0},
        {"FAT, directory not writable", with(regular(), [](auto& f) {
             f.keepsUnixOwners = false;
             f.directoryWritable = false;
         }),
         Method::inPlace, 0},
        {"frozen file", with(regular(), [](auto& f) { f.fileWritable = false; }), Method::refuse, EACCES},
        {"frozen file in a read-only directory", with(regular(), [](auto& f) {
             f.fileWritable = false;
             f.directoryWritable = false;
         }),
         Method::refuse, EACCES},
        {"device, FIFO or socket", with(BulletinFacts{}, [](auto& f) { f.kind = NodeKind::node; }),
         Method::throughNode, 0},
        {"node in a read-only directory", with(BulletinFacts{}, [](auto& f) {
             f.kind = NodeKind::node;
             f.directoryWritable = false;
         }),
         Method::throughNode, 0},
        {"directory", with(BulletinFacts{}, [](auto& f) { f.kind = NodeKind::directory; }), Method::refuse, EISDIR},
        {"other node", with(BulletinFacts{}, [](auto& f) { f.kind = NodeKind::other; }), Method::refuse, EINVAL},
        {"foreign link to a file", with(regular(), [](auto& f) { f.foreignLink = true; }), Method::refuse, EACCES},
        {"foreign link to a node", with(BulletinFacts{}, [](auto& f) {
             f.foreignLink = true;
             f.kind = NodeKind::node;
         }),
         Method::refuse, EACCES},
        {"foreign link to nothing", with(BulletinFacts{}, [](auto& f) { f.foreignLink = true; }), Method::refuse,
         EACCES},
    };
    for (const Row& row : rows) {
        const Plan plan = decideReplacement(row.facts);
        EXPECT_EQ(methodName(plan.method), methodName(row.method)) << row.name;
        EXPECT_EQ(plan.systemError, row.systemError) << row.name;
    }
}

std::string contentOf(const fs::path& path) { return testing::readHostFile(path); }

// A SysOp's hard link (a web directory sharing the bulletin's inode) is
// written in place: the old content stays until the first write, the inode
// stays, and both names show the new content after commit.
TEST(PosixReplacement, InPlaceKeepsTheOldContentUntilTheFirstWrite) {
    testing::TempDir dir;
    const fs::path bulletin = dir.path() / "TOPPOST.ASC";
    testing::writeHostFile(bulletin, "old content, longer than the new");
    fs::create_hard_link(bulletin, dir.path() / "www-copy");
    struct stat before {};
    ASSERT_EQ(::stat(bulletin.c_str(), &before), 0);

    FakeEnvironment env;
    PosixFileSystem files(env);
    auto created = files.createReplacement(bulletin.string());
    ASSERT_TRUE(created.ok());
    EXPECT_EQ(contentOf(bulletin), "old content, longer than the new");
    ASSERT_TRUE(created.value()->write("new").ok());
    EXPECT_EQ(contentOf(bulletin), "new");  // truncated at the first write: the weaker guarantee
    ASSERT_TRUE(created.value()->write(" bytes").ok());
    ASSERT_TRUE(created.value()->commit().ok());

    struct stat after {};
    ASSERT_EQ(::stat(bulletin.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(contentOf(dir.path() / "www-copy"), "new bytes");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// A FIFO without a reader fails the open at once (ENXIO), never waits.
TEST(PosixReplacement, AFifoWithoutAReaderFailsAtOnce) {
    testing::TempDir dir;
    const fs::path fifo = dir.path() / "TOPPOST.ASC";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    FakeEnvironment env;
    PosixFileSystem files(env);
    const auto started = std::chrono::steady_clock::now();
    auto created = files.createReplacement(fifo.string());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().systemError, ENXIO);
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// A link planted by another user is refused with a reason that names the
// link and its owner in one self-contained line, and its target is never
// created. Needs root to give the link another owner.
TEST(PosixReplacement, AForeignLinkIsRefusedWithItsReason) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a link another owner (chown -h) needs root";
    testing::TempDir dir;
    const fs::path link = dir.path() / "TOPPOST.ASC";
    fs::create_symlink(dir.path() / "target", link);
    ASSERT_EQ(::lchown(link.c_str(), 4242, 4242), 0);
    FakeEnvironment env;
    PosixFileSystem files(env);
    auto created = files.createReplacement(link.string());
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().hostPath, link.string());
    EXPECT_EQ(created.error().systemError, EACCES);
    EXPECT_EQ(created.error().detail,
              link.string() + " is a symbolic link owned by uid 4242, not followed for a run as root");
    EXPECT_FALSE(fs::exists(dir.path() / "target"));
}

}  // namespace
}  // namespace hk::platform
