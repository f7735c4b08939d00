// The POSIX file system: reading through drive mappings, replacement files
// that appear whole or not at all, and what it makes of the bulletins that
// are not replaced atomically (the end-to-end tests run every row of the
// decision through the program itself).
#include "platform/posix_platform.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>

#include "fake/fake_platform.h"
#include "platform/access_list.h"
#include "platform/posix_access_list.h"
#include "support/fixture.h"
#include "support/host_run.h"

namespace hk {
namespace {

namespace fs = std::filesystem;
using test::readHostFile;
using test::TempDir;
using test::writeHostFile;

TEST(PosixFileSystem, ReadsThroughDriveMappingAndAnyCase) {
    TempDir dir;
    writeHostFile(dir.path() / "bbs" / "data" / "userinfo.dat", "0123456789");
    platform::FakeEnvironment env;
    env.variables["HK_DRIVE_C"] = dir.path().string();
    platform::PosixFileSystem files(env);
    const auto opened = files.openForReading("C:\\BBS\\DATA\\USERINFO.DAT");
    ASSERT_TRUE(opened.ok());
    const auto& file = opened.value();
    std::array<std::uint8_t, 4> buffer{};
    const auto countAt = [&](std::uint64_t offset) -> std::size_t {
        const auto got = file->readAt(offset, buffer);
        EXPECT_TRUE(got.ok()) << "offset " << offset;
        return got ? got.value() : 999;
    };
    buffer.fill('x');
    EXPECT_EQ(countAt(2), 4u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "2345");
    buffer.fill('x');
    EXPECT_EQ(countAt(8), 2u);  // short: the rest is left alone
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "89xx");
    EXPECT_EQ(countAt(100), 0u);
    EXPECT_EQ(countAt(std::uint64_t{1} << 63), 0u);
    const auto none = files.openForReading("C:\\BBS\\DATA\\NONE.DAT");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().systemError, ENOENT);
    EXPECT_EQ(none.error().hostPath, dir.path().string() + "/bbs/data/NONE.DAT");
    EXPECT_FALSE(files.openForReading("C:\\BBS\\DATA").ok());  // a directory is not a file
}

// A read the host fails is an error carrying what the host said, never a
// short count: the process's own memory file fails a read of an address
// that is not mapped (EIO), though it opens as a regular file.
TEST(PosixFileSystem, AFailedReadIsAnErrorNotTheEndOfTheFile) {
    platform::FakeEnvironment env;
    platform::PosixFileSystem files(env);
    const auto opened = files.openForReading("/proc/self/mem");
    if (!opened) GTEST_SKIP() << "no /proc/self/mem here";
    std::array<std::uint8_t, 16> buffer{};
    const auto got = opened.value()->readAt(0, buffer);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().systemError, EIO);
    EXPECT_EQ(got.error().hostPath, "/proc/self/mem");
}

std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A host path the user names is read as written (no drive mapping, no
// backslash translation, no case resolution), whole, and only when it is a
// regular file no larger than the limit.
TEST(PosixFileSystem, AHostFileIsReadWholeAsWrittenWithinItsLimit) {
    TempDir dir;
    const std::string root = dir.path().string();
    writeHostFile(dir.path() / "names.txt", "Ann Lee\nBob Ray\n");
    writeHostFile(dir.path() / "C:\\names.txt", "with a backslash\n");
    writeHostFile(dir.path() / "big.txt", std::string(70000, 'x'));
    ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0600), 0);
    platform::FakeEnvironment env;
    env.variables["HK_DRIVE_C"] = root + "/elsewhere";
    platform::PosixFileSystem files(env);
    struct Case {
        std::string path;
        std::uint64_t limit;
        std::string bytes;  // when read
        int systemError;    // when refused
    };
    const Case cases[] = {
        {root + "/names.txt", 1000, "Ann Lee\nBob Ray\n", 0},
        {root + "/names.txt", 16, "Ann Lee\nBob Ray\n", 0},  // exactly the limit
        {root + "/names.txt", 15, "", EFBIG},
        {root + "/big.txt", 70000, std::string(70000, 'x'), 0},  // more than one piece
        {root + "/big.txt", 69999, "", EFBIG},
        {root + "/C:\\names.txt", 1000, "with a backslash\n", 0},
        {root + "/NAMES.TXT", 1000, "", ENOENT},  // no case resolution
        {root, 1000, "", EISDIR},
        {root + "/fifo", 1000, "", 0},  // refused at once, no writer waited for
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " limit " + std::to_string(c.limit));
        const auto read = files.readHostFile(c.path, c.limit);
        if (c.bytes.empty()) {
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error().systemError, c.systemError);
            EXPECT_EQ(read.error().hostPath, c.path);
        } else {
            ASSERT_TRUE(read.ok()) << read.error().systemError;
            EXPECT_EQ(read.value(), c.bytes);
        }
    }
}

// Sizes, sameness and directories as the host has them, for the history's
// place beside the BBS's files.
TEST(PosixFileSystem, SizesSamenessAndDirectoriesOfHostPaths) {
    TempDir dir;
    const std::string root = dir.path().string();
    writeHostFile(dir.path() / "user.dat", "12345");
    writeHostFile(dir.path() / "other.dat", "12345");
    writeHostFile(dir.path() / "empty.dat", "");
    std::filesystem::create_hard_link(root + "/user.dat", root + "/linked.dat");
    std::filesystem::create_symlink(root + "/user.dat", root + "/pointer.dat");
    platform::FakeEnvironment env;
    platform::PosixFileSystem files(env);

    EXPECT_EQ(files.hostFileSize(root + "/user.dat"), std::optional<std::uint64_t>(5));
    EXPECT_EQ(files.hostFileSize(root + "/pointer.dat"), std::optional<std::uint64_t>(5));  // links followed
    EXPECT_EQ(files.hostFileSize(root + "/empty.dat"), std::optional<std::uint64_t>(0));
    EXPECT_EQ(files.hostFileSize(root + "/missing.dat"), std::nullopt);

    struct Same {
        std::string one;
        std::string other;
        bool same;
    };
    const Same pairs[] = {
        {root + "/user.dat", root + "/./user.dat", true},
        {root + "/linked.dat", root + "/user.dat", true},
        {root + "/pointer.dat", root + "/user.dat", true},
        {root + "/other.dat", root + "/user.dat", false},  // the same bytes, another file
        {root + "/missing.dat", root + "/missing.dat", false},
    };
    for (const Same& p : pairs) EXPECT_EQ(files.sameHostFile(p.one, p.other), p.same) << p.one << " " << p.other;

    // Missing parents made, each for the runner alone; an existing one is
    // no failure; a file in the way is ENOTDIR and names where it stands.
    const std::string state = root + "/state/hkranker/";
    ASSERT_TRUE(files.createDirectories(state).ok());
    EXPECT_TRUE(std::filesystem::is_directory(state));
    struct stat info {};
    ASSERT_EQ(::stat((root + "/state").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(files.createDirectories(state).ok());
    const auto blocked = files.createDirectories(root + "/user.dat/hkranker");
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().systemError, ENOTDIR);
    EXPECT_EQ(blocked.error().hostPath, root + "/user.dat");
}

// What a database's opener asks of the host before SQLite touches a file:
// what is there, a new file for the runner alone, removal, a private copy
// to look into.
TEST(PosixFileSystem, FactsPrivateFilesAndPrivateCopiesOfHostPaths) {
    TempDir dir;
    const std::string root = dir.path().string();
    writeHostFile(dir.path() / "history.sqlite", std::string("SQLite format 3\0tail", 21));
    writeHostFile(dir.path() / "history.sqlite-wal", "wal bytes");
    std::filesystem::create_symlink(root + "/nowhere", root + "/dangling");
    std::filesystem::create_directory(root + "/dir");
    ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0600), 0);
    platform::FakeEnvironment env;
    env.variables["TMPDIR"] = root + "/dir";
    platform::PosixFileSystem files(env);

    struct Facts {
        std::string path;
        bool exists;
        bool regular;
        std::uint64_t size;
        std::string head;
    };
    const Facts cases[] = {
        {root + "/history.sqlite", true, true, 21, "SQLite"},
        {root + "/missing", false, false, 0, ""},
        {root + "/dangling", true, false, 0, ""},  // something is there, though it leads nowhere
        {root + "/dir", true, false, 0, ""},
        {root + "/fifo", true, false, 0, ""},  // not opened: no wait for a writer
        {"/dev/null", true, false, 0, ""},
    };
    for (const Facts& c : cases) {
        const platform::HostFileFacts facts = files.inspectHostFile(c.path, 6);
        EXPECT_EQ(facts.exists, c.exists) << c.path;
        EXPECT_EQ(facts.regular, c.regular) << c.path;
        if (c.regular) {
            EXPECT_EQ(facts.size, c.size) << c.path;
        }
        EXPECT_EQ(facts.head, c.head) << c.path;
    }
    EXPECT_EQ(files.inspectHostFile(root + "/history.sqlite", 100).head.size(), 21u);  // a short file: what it has

    // A new file is 0600 under any umask; an entry there already is no
    // failure but not made; a link is never followed to make one.
    const mode_t saved = ::umask(0);
    const auto made = files.createPrivateFile(root + "/new.sqlite");
    ::umask(saved);
    ASSERT_TRUE(made.ok());
    EXPECT_TRUE(made.value());
    struct stat info {};
    ASSERT_EQ(::stat((root + "/new.sqlite").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    const auto again = files.createPrivateFile(root + "/new.sqlite");
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again.value());
    const auto throughLink = files.createPrivateFile(root + "/dangling");
    EXPECT_TRUE(throughLink.ok() && !throughLink.value());
    EXPECT_FALSE(std::filesystem::exists(root + "/nowhere"));
    const auto noDirectory = files.createPrivateFile(root + "/none/new.sqlite");
    ASSERT_FALSE(noDirectory.ok());
    EXPECT_EQ(noDirectory.error().systemError, ENOENT);

    EXPECT_TRUE(files.removeHostFile(root + "/new.sqlite").ok());
    EXPECT_FALSE(std::filesystem::exists(root + "/new.sqlite"));
    EXPECT_TRUE(files.removeHostFile(root + "/new.sqlite").ok());  // gone already

    // The copies in a directory of TMPDIR that the runner alone may enter,
    // missing files left out; removed with the directory.
    const auto copied = files.copyToPrivateDirectory(
        {root + "/history.sqlite", root + "/history.sqlite-wal", root + "/history.sqlite-journal"});
    ASSERT_TRUE(copied.ok());
    const std::string copy = copied.value();
    EXPECT_TRUE(copy.starts_with(root + "/dir/"));
    ASSERT_EQ(::stat(copy.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(readHostFile(copy + "/history.sqlite"), std::string("SQLite format 3\0tail", 21));
    EXPECT_EQ(readHostFile(copy + "/history.sqlite-wal"), "wal bytes");
    EXPECT_FALSE(std::filesystem::exists(copy + "/history.sqlite-journal"));
    files.removePrivateDirectory(copy);
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_EQ(readHostFile(dir.path() / "history.sqlite-wal"), "wal bytes");  // the original as it was

    // A temporary directory like the test's own shares memory between
    // processes.
    EXPECT_FALSE(files.lacksSharedMemory(root + "/history.sqlite"));
}

TEST(PosixFileSystem, ReplacementAppearsOnlyOnCommit) {
    TempDir dir;
    platform::FakeEnvironment env;
    env.variables["HK_DRIVE_B"] = dir.path().string();
    platform::PosixFileSystem files(env);
    writeHostFile(dir.path() / "bull" / "toppost.asc", "old");

    {
        auto created = files.createReplacement("B:\\BULL\\TOPPOST.ASC");
        ASSERT_TRUE(created.ok());
        auto& replacement = created.value();
        EXPECT_TRUE(replacement->write("new ").ok());
        EXPECT_TRUE(replacement->write("content").ok());
        EXPECT_EQ(readHostFile(dir.path() / "bull" / "toppost.asc"), "old");
        EXPECT_EQ(entries(dir.path() / "bull").size(), 2u);  // the temporary beside it
        EXPECT_TRUE(replacement->commit().ok());
    }
    // The entry that differed only in case was replaced, nothing written beside it.
    EXPECT_EQ(entries(dir.path() / "bull"), std::vector<std::string>{"toppost.asc"});
    EXPECT_EQ(readHostFile(dir.path() / "bull" / "toppost.asc"), "new content");

    {
        auto abandoned = files.createReplacement("B:\\BULL\\TOPPOST.ASC");
        ASSERT_TRUE(abandoned.ok());
        EXPECT_TRUE(abandoned.value()->write("half").ok());
    }  // destroyed without commit: old content kept, temporary removed
    EXPECT_EQ(entries(dir.path() / "bull"), std::vector<std::string>{"toppost.asc"});
    EXPECT_EQ(readHostFile(dir.path() / "bull" / "toppost.asc"), "new content");

    EXPECT_FALSE(files.createReplacement("B:\\NO\\SUCH\\DIR\\TOPPOST.ASC").ok());
    EXPECT_FALSE(files.createReplacement("B:\\BULL").ok());  // a directory
}

// The steps of a commit one by one, as a set of files takes them: the old
// content stands until the rename, the rename names the directory to flush,
// and a step out of turn fails without touching the file.
TEST(PosixFileSystem, ReplacementStepsInTurn) {
    TempDir dir;
    platform::FakeEnvironment env;
    platform::PosixFileSystem files(env);
    const fs::path bulletin = dir.path() / "TOPPOST.ASC";
    writeHostFile(bulletin, "old");

    auto created = files.createHostReplacement(bulletin.string());
    ASSERT_TRUE(created.ok());
    auto& file = *created.value();
    ASSERT_TRUE(file.write("new").ok());
    EXPECT_FALSE(file.putInPlace().ok());      // not finished: nothing renamed
    EXPECT_FALSE(file.flushDirectory().ok());  // nothing renamed: nothing to flush
    EXPECT_EQ(readHostFile(bulletin), "old");
    ASSERT_TRUE(file.finish().ok());
    EXPECT_FALSE(file.finish().ok());  // closed already
    EXPECT_EQ(readHostFile(bulletin), "old");
    EXPECT_EQ(entries(dir.path()).size(), 2u);  // the finished temporary, not yet in place
    const auto placed = file.putInPlace();
    ASSERT_TRUE(placed.ok());
    EXPECT_EQ(placed.value(), dir.path().string() + "/");
    EXPECT_EQ(readHostFile(bulletin), "new");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"TOPPOST.ASC"});
    EXPECT_FALSE(file.putInPlace().ok());  // once only
    EXPECT_TRUE(file.flushDirectory().ok());

    // Written in place (a hard link): no rename, no directory to flush.
    fs::create_hard_link(bulletin, dir.path() / "www-copy");
    auto inPlace = files.createHostReplacement(bulletin.string());
    ASSERT_TRUE(inPlace.ok());
    ASSERT_TRUE(inPlace.value()->write("newer").ok());
    EXPECT_FALSE(inPlace.value()->putInPlace().ok());  // not finished
    ASSERT_TRUE(inPlace.value()->finish().ok());
    const auto direct = inPlace.value()->putInPlace();
    ASSERT_TRUE(direct.ok());
    EXPECT_EQ(direct.value(), "");
    EXPECT_TRUE(inPlace.value()->flushDirectory().ok());
    EXPECT_EQ(readHostFile(dir.path() / "www-copy"), "newer");
}

TEST(PosixFileSystem, ALinkedBulletinIsReplacedWhereTheLinkPoints) {
    TempDir dir;
    writeHostFile(dir.path() / "www" / "TOPPOST.ASC", "old");
    fs::create_directories(dir.path() / "bull");
    fs::create_symlink("../www/TOPPOST.ASC", dir.path() / "bull" / "TOPPOST.ASC");
    platform::FakeEnvironment env;
    platform::PosixFileSystem files(env);
    auto replacement = files.createReplacement((dir.path() / "bull" / "TOPPOST.ASC").string());
    ASSERT_TRUE(replacement && replacement.value()->write("new") && replacement.value()->commit());
    EXPECT_TRUE(fs::is_symlink(dir.path() / "bull" / "TOPPOST.ASC"));
    EXPECT_EQ(readHostFile(dir.path() / "www" / "TOPPOST.ASC"), "new");
    EXPECT_EQ(entries(dir.path() / "www"), std::vector<std::string>{"TOPPOST.ASC"});
}

TEST(PosixFileSystem, AFifoWhereAFileShouldBeIsNotOpened) {
    TempDir dir;
    const std::string fifo = (dir.path() / "USER.DAT").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    platform::FakeEnvironment env;
    platform::PosixFileSystem files(env);
    EXPECT_FALSE(files.openForReading(fifo).ok());  // returns at once: no writer is waited for
}

TEST(PosixFileSystem, InterruptedRunsLeaveNoTemporaries) {
    TempDir dir;
    platform::FakeEnvironment env;
    platform::PosixFileSystem files(env);
    writeHostFile(dir.path() / "TOPCALL.ASC", "old");
    auto first = files.createReplacement((dir.path() / "TOPCALL.ASC").string());
    auto second = files.createReplacement((dir.path() / "TOPCALL.ANS").string());
    ASSERT_TRUE(first && second && first.value()->write("half") && second.value()->write("half"));
    EXPECT_EQ(entries(dir.path()).size(), 3u);
    platform::removeLiveTemporaries();  // what every terminating signal does before the process dies
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"TOPCALL.ASC"});
    EXPECT_EQ(readHostFile(dir.path() / "TOPCALL.ASC"), "old");
    EXPECT_FALSE(first.value()->commit().ok());  // nothing left to put in place
}

TEST(PosixFileSystem, NewFilesGetThePlainCreateMode) {
    TempDir dir;
    platform::FakeEnvironment env;
    platform::PosixFileSystem files(env);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const std::string path = dir.path().string() + "/TOPCALL.ANS";
    auto replacement = files.createReplacement(path);
    ASSERT_TRUE(replacement && replacement.value()->write("x") && replacement.value()->commit());
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);

    // Replacing keeps the permissions the SysOp gave the file.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    auto again = files.createReplacement(path);
    ASSERT_TRUE(again && again.value()->write("y") && again.value()->commit());
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// A SysOp's hard link (a web directory sharing the bulletin's inode) is
// written in place: the old content stays until the first write, the inode
// stays, and both names show the new content after commit.
TEST(PosixReplacement, InPlaceKeepsTheOldContentUntilTheFirstWrite) {
    TempDir dir;
    const fs::path bulletin = dir.path() / "TOPPOST.ASC";
    writeHostFile(bulletin, "old content, longer than the new");
    fs::create_hard_link(bulletin, dir.path() / "www-copy");
    struct stat before {};
    ASSERT_EQ(::stat(bulletin.c_str(), &before), 0);

    platform::FakeEnvironment env;
    platform::PosixFileSystem files(env);
    auto created = files.createReplacement(bulletin.string());
    ASSERT_TRUE(created.ok());
    EXPECT_EQ(readHostFile(bulletin), "old content, longer than the new");
    ASSERT_TRUE(created.value()->write("new").ok());
    EXPECT_EQ(readHostFile(bulletin), "new");  // truncated at the first write: the weaker guarantee
    ASSERT_TRUE(created.value()->write(" bytes").ok());
    ASSERT_TRUE(created.value()->commit().ok());

    struct stat after {};
    ASSERT_EQ(::stat(bulletin.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(readHostFile(dir.path() / "www-copy"), "new bytes");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// A FIFO without a reader fails the open at once (ENXIO), never waits.
TEST(PosixReplacement, AFifoWithoutAReaderFailsAtOnce) {
    TempDir dir;
    const fs::path fifo = dir.path() / "TOPPOST.ASC";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    platform::FakeEnvironment env;
    platform::PosixFileSystem files(env);
    const auto started = std::chrono::steady_clock::now();
    auto created = files.createReplacement(fifo.string());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().systemError, ENXIO);
    EXPECT_EQ(created.error().detail, "a FIFO with no reader: nothing was written");
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// A name that fits the directory while ".name.XXXXXX" does not: the bulletin
// is written as a plain create would write it, in place when it exists and
// created under its own name when it does not, and no temporary is left.
TEST(PosixReplacement, ANameWithNoRoomForTheTemporaryIsWrittenAsAPlainCreateWould) {
    TempDir dir;
    const long nameMax = ::pathconf(dir.path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(nameMax, 16);
    const std::string name(static_cast<std::size_t>(nameMax) - 3, 'a');
    const fs::path bulletin = dir.path() / name;
    platform::FakeEnvironment env;
    platform::PosixFileSystem files(env);
    const mode_t mask = ::umask(0);
    ::umask(mask);

    for (const bool exists : {true, false}) {
        SCOPED_TRACE(exists ? "an existing file" : "a new file");
        fs::remove(bulletin);
        struct stat before {};
        if (exists) {
            writeHostFile(bulletin, "old content, longer than the new");
            ASSERT_EQ(::chmod(bulletin.c_str(), 0640), 0);
            ASSERT_EQ(::stat(bulletin.c_str(), &before), 0);
        }
        auto created = files.createHostReplacement(bulletin.string());
        ASSERT_TRUE(created.ok()) << created.error().systemError;
        ASSERT_TRUE(created.value()->write("new").ok());
        ASSERT_TRUE(created.value()->write(" bytes").ok());
        ASSERT_TRUE(created.value()->commit().ok());
        EXPECT_EQ(readHostFile(bulletin), "new bytes");
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{name});
        struct stat after {};
        ASSERT_EQ(::stat(bulletin.c_str(), &after), 0);
        if (exists) {
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode & 07777, 0640u);
        } else {
            EXPECT_EQ(after.st_mode & 07777, 0666 & ~mask);
        }
    }
}

// A real fault while temporaries exist: they are removed and the faulting
// instruction runs again, so the action in place before sees the fault's own
// cause and address (not a signal raised again by the process).
TEST(PosixReplacement, AFaultRemovesTheTemporariesAndFaultsAgainWithItsOwnDetails) {
    TempDir dir;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct sigaction seen {};
        seen.sa_flags = SA_SIGINFO;
        seen.sa_sigaction = [](int, siginfo_t* info, void*) {
            const bool real = info->si_code == SEGV_MAPERR && info->si_addr == reinterpret_cast<void*>(16);
            ::_exit(real ? 42 : 43);
        };
        ::sigaction(SIGSEGV, &seen, nullptr);
        platform::prepareSignals();
        platform::FakeEnvironment env;
        platform::PosixFileSystem files(env);
        auto created = files.createHostReplacement((dir.path() / "TOPPOST.ASC").string());
        if (!created.ok() || entries(dir.path()).size() != 1) ::_exit(44);
        volatile std::uintptr_t unmapped = 16;  // the first page is never mapped
        *reinterpret_cast<volatile int*>(unmapped) = 1;
        ::_exit(45);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "died of signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 42) << "43: the fault was raised again, not repeated";
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{});
}

// A link planted by another user is refused with a reason that names the
// link and its owner in one self-contained line, and its target is never
// created. Needs root to give the link another owner.
TEST(PosixReplacement, AForeignLinkIsRefusedWithItsReason) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a link another owner (chown -h) needs root";
    TempDir dir;
    const fs::path link = dir.path() / "TOPPOST.ASC";
    fs::create_symlink(dir.path() / "target", link);
    ASSERT_EQ(::lchown(link.c_str(), 4242, 4242), 0);
    platform::FakeEnvironment env;
    platform::PosixFileSystem files(env);
    auto created = files.createReplacement(link.string());
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().hostPath, link.string());
    EXPECT_EQ(created.error().systemError, EACCES);
    EXPECT_EQ(created.error().detail,
              link.string() + " is a symbolic link owned by uid 4242, not followed for a run as root");
    EXPECT_FALSE(fs::exists(dir.path() / "target"));
}

// Where a run as root may keep a private file (a history, and the journal
// SQLite later makes beside it by name): one row a setup, each in a
// directory of root's own with the account 4242's directory beside it.
TEST(PosixFileSystem, APrivateFileOfRootsIsKeptOnlyWhereNoOtherAccountMayChangeThePath) {
    if (::geteuid() != 0) GTEST_SKIP() << "directories and links of another account (chown) need root";
    struct Case {
        const char* setup;
        const char* path;     // below the row's directory
        const char* refusal;  // what the detail names, with {} for the row's directory; nullptr: kept there
    };
    const Case cases[] = {
        {"root's own directory", "own/history.db", nullptr},
        {"directories still to be made in root's own", "own/state/hkranker/history.db", nullptr},
        {"root's own link to a file in root's own directory", "own/link.db", nullptr},
        {"another account's directory", "bbs/history.db", "uid 4242 controls {}/bbs"},
        {"directories still to be made in another account's", "bbs/state/hkranker/history.db",
         "uid 4242 controls {}/bbs"},
        {"root's own link to another account's directory", "own/to-bbs/history.db", "uid 4242 controls {}/"},
        {"another account's link in root's own directory", "own/planted.db", "{}/own/planted.db is a link of uid 4242"},
        {"root's directory that a group may write", "group/history.db", "other accounts may write {}/group"},
        {"a sticky directory that everyone may write", "sticky/history.db", "other accounts may write {}/sticky"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        TempDir dir;
        const fs::path root = dir.path();
        fs::create_directories(root / "own");
        fs::create_directories(root / "bbs");
        ASSERT_EQ(::chown((root / "bbs").c_str(), 4242, 4242), 0);
        fs::create_directories(root / "group");
        ASSERT_EQ(::chown((root / "group").c_str(), 0, 4242), 0);
        fs::permissions(root / "group", fs::perms(0775));
        fs::create_directories(root / "sticky");
        fs::permissions(root / "sticky", fs::perms(01777));
        fs::create_symlink(root / "own" / "real.db", root / "own" / "link.db");
        fs::create_symlink(root / "bbs", root / "own" / "to-bbs");
        fs::create_symlink(root / "own" / "real.db", root / "own" / "planted.db");
        ASSERT_EQ(::lchown((root / "own" / "planted.db").c_str(), 4242, 4242), 0);

        platform::FakeEnvironment env;
        platform::PosixFileSystem files(env);
        const std::string path = (root / c.path).string();
        const auto checked = files.checkPrivatePlace(path);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(checked.ok()) << checked.error().detail;
            continue;
        }
        ASSERT_FALSE(checked.ok());
        EXPECT_EQ(checked.error().systemError, EACCES);
        EXPECT_EQ(checked.error().hostPath, path);
        std::string refusal = c.refusal;
        refusal.replace(refusal.find("{}"), 2, root.string());
        EXPECT_NE(checked.error().detail.find(refusal), std::string::npos) << checked.error().detail;
    }
}

// A run as root keeps what it found of a bulletin directory's path for the
// next bulletin of the same directory; a directory swapped or changed
// between two bulletins of one run is walked again, and the next bulletin is
// written with the rights of whoever controls it then.
TEST(PosixFileSystem, ABulletinDirectoryChangedDuringARunIsWalkedAgain) {
    if (::geteuid() != 0) GTEST_SKIP() << "directories of another account (chown) need root";
    struct Case {
        const char* change;
        uid_t firstOwner;  // of the directory, and so of a new bulletin, before the change
        void (*apply)(const fs::path& directory);
        uid_t secondOwner;   // of a new bulletin after it
        mode_t mode = 0755;  // of the directory before the change
        bool acl = false;    // the change needs setfacl (the acl package)
    };
    const Case cases[] = {
        {"given to another account by an access ACL", 0,
         [](const fs::path& d) {
             ASSERT_EQ(std::system(("setfacl -m u:4242:rwx '" + d.string() + "'").c_str()), 0);
         },
         4242, 0755, true},
        // Root's group may write it: the mask the ACL gets is the group's
        // bits as they were, and only the directory's ctime tells the change.
        {"given to another account by an access ACL that leaves its mode as it was", 0,
         [](const fs::path& d) {
             struct stat before {};
             ASSERT_EQ(::stat(d.c_str(), &before), 0);
             ASSERT_EQ(std::system(("setfacl -m u:4242:rwx '" + d.string() + "'").c_str()), 0);
             struct stat after {};
             ASSERT_EQ(::stat(d.c_str(), &after), 0);
             ASSERT_EQ(after.st_mode, before.st_mode);
         },
         4242, 0775, true},
        {"swapped for another account's directory", 0,
         [](const fs::path& d) {
             fs::rename(d, d.string() + "-old");
             fs::create_directory(d);
             ASSERT_EQ(::chown(d.c_str(), 4242, 4242), 0);
         },
         4242},
        {"given to another account", 0, [](const fs::path& d) { ASSERT_EQ(::chown(d.c_str(), 4242, 4242), 0); },
         4242},
        {"made writable by everyone", 0, [](const fs::path& d) { fs::permissions(d, fs::perms(0777)); }, 65534},
        {"taken back by root", 4242, [](const fs::path& d) { ASSERT_EQ(::chown(d.c_str(), 0, 0), 0); }, 0},
        {"swapped for root's own directory", 4242,
         [](const fs::path& d) {
             fs::rename(d, d.string() + "-old");
             fs::create_directory(d);
         },
         0},
    };
    const bool haveSetfacl = std::system("command -v setfacl >/dev/null 2>&1") == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        if (c.acl && !haveSetfacl) {
            std::cout << "skipped \"" << c.change << "\": needs setfacl (the acl package)\n";
            continue;
        }
        TempDir dir;
        fs::permissions(dir.path(), fs::perms(0755));  // the accounts may pass through
        const fs::path bull = dir.path() / "bull";
        fs::create_directories(bull);
        fs::permissions(bull, fs::perms(c.mode));
        ASSERT_EQ(::chown(bull.c_str(), c.firstOwner, c.firstOwner), 0);
        platform::FakeEnvironment env;
        platform::PosixFileSystem files(env);
        const auto writeNew = [&](const char* name) -> std::optional<uid_t> {
            auto created = files.createHostReplacement((bull / name).string());
            if (!created.ok()) {
                ADD_FAILURE() << created.error().detail;
                return std::nullopt;
            }
            EXPECT_TRUE(created.value()->write("new").ok());
            EXPECT_TRUE(created.value()->commit().ok());
            struct stat info {};
            if (::stat((bull / name).c_str(), &info) != 0) return std::nullopt;
            return info.st_uid;
        };
        EXPECT_EQ(writeNew("TOPPOST.ASC"), c.firstOwner);
        EXPECT_EQ(writeNew("TOPPOST.ANS"), c.firstOwner);  // the same directory, as the run found it
        c.apply(bull);
        EXPECT_EQ(writeNew("TOPCALL.ASC"), c.secondOwner);
    }
}

// Who besides root may write a directory of root's, by its access ACL: the
// entries that give write and search, through the mask, for a named user, a
// named group and the directory's own group (4200 here, or root's, 0).
TEST(AccessList, WhoMayWriteADirectoryOfRoots) {
    using platform::AclTag;
    using platform::Writers;
    struct Entry {
        AclTag tag;
        std::uint32_t id;
        const char* permissions;  // "rwx", "r-x", ...
    };
    struct Case {
        const char* acl;
        std::uint32_t owningGroup;
        std::vector<Entry> entries;  // beside the owner's rwx
        Writers who;
        std::uint32_t id;
    };
    const Case cases[] = {
        {"the mode's bits alone", 4200, {{AclTag::ownerGroup, 0, "r-x"}, {AclTag::other, 0, "r-x"}}, Writers::rootOnly, 0},
        {"a named user", 4200, {{AclTag::user, 4242, "rwx"}, {AclTag::ownerGroup, 0, "r-x"}, {AclTag::mask, 0, "rwx"}, {AclTag::other, 0, "r-x"}}, Writers::user, 4242},
        // The mode's group bits show the mask (rwx): the group itself may
        // not write.
        {"a named user, the directory's group reading only", 4200, {{AclTag::user, 4242, "rwx"}, {AclTag::ownerGroup, 0, "r-x"}, {AclTag::mask, 0, "rwx"}, {AclTag::other, 0, "---"}}, Writers::user, 4242},
        {"a named user the mask keeps from writing", 4200, {{AclTag::user, 4242, "rwx"}, {AclTag::ownerGroup, 0, "r-x"}, {AclTag::mask, 0, "r-x"}, {AclTag::other, 0, "r-x"}}, Writers::rootOnly, 0},
        {"a named user the mask keeps from passing through", 4200, {{AclTag::user, 4242, "rwx"}, {AclTag::ownerGroup, 0, "r--"}, {AclTag::mask, 0, "rw-"}, {AclTag::other, 0, "---"}}, Writers::rootOnly, 0},
        {"a named user with write but no search", 4200, {{AclTag::user, 4242, "rw-"}, {AclTag::ownerGroup, 0, "r-x"}, {AclTag::mask, 0, "rwx"}, {AclTag::other, 0, "r-x"}}, Writers::rootOnly, 0},
        {"a named group", 4200, {{AclTag::ownerGroup, 0, "r-x"}, {AclTag::group, 4243, "rwx"}, {AclTag::mask, 0, "rwx"}, {AclTag::other, 0, "r-x"}}, Writers::group, 4243},
        {"the directory's group", 4200, {{AclTag::ownerGroup, 0, "rwx"}, {AclTag::group, 4243, "r-x"}, {AclTag::mask, 0, "rwx"}, {AclTag::other, 0, "r-x"}}, Writers::group, 4200},
        {"the directory's group named again", 4200, {{AclTag::ownerGroup, 0, "rwx"}, {AclTag::group, 4200, "rwx"}, {AclTag::mask, 0, "rwx"}, {AclTag::other, 0, "r-x"}}, Writers::group, 4200},
        {"the directory's group, no mask", 4200, {{AclTag::ownerGroup, 0, "rwx"}, {AclTag::other, 0, "r-x"}}, Writers::group, 4200},
        {"everyone, beside a named user", 4200, {{AclTag::user, 4242, "rwx"}, {AclTag::ownerGroup, 0, "r-x"}, {AclTag::mask, 0, "rwx"}, {AclTag::other, 0, "rwx"}}, Writers::everyone, 0},
        {"everyone, the mask giving no one write", 4200, {{AclTag::user, 4242, "r-x"}, {AclTag::ownerGroup, 0, "r-x"}, {AclTag::mask, 0, "r-x"}, {AclTag::other, 0, "rwx"}}, Writers::everyone, 0},
        {"two named users", 4200, {{AclTag::user, 4242, "rwx"}, {AclTag::user, 4243, "rwx"}, {AclTag::ownerGroup, 0, "r-x"}, {AclTag::mask, 0, "rwx"}, {AclTag::other, 0, "r-x"}}, Writers::several, 0},
        {"a named user and a named group", 4200, {{AclTag::user, 4242, "rwx"}, {AclTag::ownerGroup, 0, "r-x"}, {AclTag::group, 4242, "rwx"}, {AclTag::mask, 0, "rwx"}, {AclTag::other, 0, "r-x"}}, Writers::several, 0},
        {"a named user and the directory's group", 4200, {{AclTag::user, 4242, "rwx"}, {AclTag::ownerGroup, 0, "rwx"}, {AclTag::mask, 0, "rwx"}, {AclTag::other, 0, "r-x"}}, Writers::several, 0},
        {"two named groups, one of them the directory's", 4200, {{AclTag::ownerGroup, 0, "rwx"}, {AclTag::group, 4243, "rwx"}, {AclTag::mask, 0, "rwx"}, {AclTag::other, 0, "r-x"}}, Writers::several, 0},
        {"root named, and root's group", 0, {{AclTag::user, 0, "rwx"}, {AclTag::ownerGroup, 0, "rwx"}, {AclTag::group, 0, "rwx"}, {AclTag::mask, 0, "rwx"}, {AclTag::other, 0, "r-x"}}, Writers::rootOnly, 0},
        {"a named user beside root's group", 0, {{AclTag::user, 4242, "rwx"}, {AclTag::ownerGroup, 0, "rwx"}, {AclTag::mask, 0, "rwx"}, {AclTag::other, 0, "r-x"}}, Writers::user, 4242},
        {"a named group beside root named", 4200, {{AclTag::user, 0, "rwx"}, {AclTag::ownerGroup, 0, "r-x"}, {AclTag::group, 4243, "rwx"}, {AclTag::mask, 0, "rwx"}, {AclTag::other, 0, "r-x"}}, Writers::group, 4243},
        // Users 4244 and 4245 are members of group 4200, 4244 of 4246 too.
        {"a named user in the directory's group, which may write", 4200, {{AclTag::user, 4244, "rwx"}, {AclTag::ownerGroup, 0, "rwx"}, {AclTag::mask, 0, "rwx"}, {AclTag::other, 0, "r-x"}}, Writers::group, 4200},
        {"two named users in the directory's group, which may write", 4200, {{AclTag::user, 4244, "rwx"}, {AclTag::user, 4245, "rwx"}, {AclTag::ownerGroup, 0, "rwx"}, {AclTag::mask, 0, "rwx"}, {AclTag::other, 0, "r-x"}}, Writers::group, 4200},
        {"a named user in the writing group, one not", 4200, {{AclTag::user, 4244, "rwx"}, {AclTag::user, 4242, "rwx"}, {AclTag::ownerGroup, 0, "rwx"}, {AclTag::mask, 0, "rwx"}, {AclTag::other, 0, "r-x"}}, Writers::several, 0},
        {"a named user in a named group that may write", 4200, {{AclTag::user, 4244, "rwx"}, {AclTag::ownerGroup, 0, "r-x"}, {AclTag::group, 4246, "rwx"}, {AclTag::mask, 0, "rwx"}, {AclTag::other, 0, "r-x"}}, Writers::group, 4246},
        {"a named user in the directory's group, which may not write", 4200, {{AclTag::user, 4244, "rwx"}, {AclTag::ownerGroup, 0, "r-x"}, {AclTag::mask, 0, "rwx"}, {AclTag::other, 0, "r-x"}}, Writers::user, 4244},
        {"a named user in one of two groups that may write", 4200, {{AclTag::user, 4245, "rwx"}, {AclTag::ownerGroup, 0, "rwx"}, {AclTag::group, 4246, "rwx"}, {AclTag::mask, 0, "rwx"}, {AclTag::other, 0, "r-x"}}, Writers::several, 0},
    };
    const platform::GroupMembership memberOf = [](std::uint32_t uid, std::uint32_t gid) {
        return (gid == 4200 && (uid == 4244 || uid == 4245)) || (gid == 4246 && uid == 4244);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.acl);
        std::vector<platform::AclEntry> entries{{AclTag::ownerUser, 0, true, true}};
        for (const Entry& e : c.entries) {
            const std::string permissions = e.permissions;
            entries.push_back({e.tag, e.id, permissions[1] == 'w', permissions[2] == 'x'});
        }
        const platform::DirectoryWriters writers = platform::writersOf(entries, c.owningGroup, memberOf);
        EXPECT_EQ(static_cast<int>(writers.who), static_cast<int>(c.who));
        EXPECT_EQ(writers.id, c.id);
    }
}

// A directory's access ACL read with libacl, opened when the first is read:
// the host's gives who the ACL lets write; a library that cannot be had (not
// there, or not libacl: a function missing) leaves the ACL unread, and the
// directory is taken as several accounts', the safe side (nobody's rights),
// not as its mode alone would make it.
TEST(AccessList, ADirectorysAclReadWithLibaclOrTakenAsSeveralsWithout) {
    if (std::system("command -v setfacl >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs setfacl (the acl package)";
    TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    if (std::system(("setfacl -m u:4242:rwx '" + dir.path().string() + "'").c_str()) != 0) {
        GTEST_SKIP() << "this file system keeps no access ACL";
    }
    struct Case {
        const char* library;
        platform::DirectoryWriters writers;
    };
    const Case cases[] = {
        {platform::kAccessListLibrary, {platform::Writers::user, 4242}},
        {"libhk-absent-acl.so.1", {platform::Writers::several, 0}},
        {"libm.so.6", {platform::Writers::several, 0}},
    };
    // Twice: what came of opening each is kept, and the next answer is the same.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.library) + ", round " + std::to_string(round));
            const auto writers = platform::writersByAccessList(dir.path().string(), 0, c.library);
            ASSERT_TRUE(writers);
            EXPECT_EQ(static_cast<int>(writers->who), static_cast<int>(c.writers.who));
            EXPECT_EQ(writers->id, c.writers.id);
        }
    }
}

// A bulletin directory made append-only or immutable (chattr +a, +i) between
// two bulletins of one run, which no stat field shows: the next bulletin is
// put in place as that directory then allows (written in place), not from
// what the run kept of it, and nothing is left beside it.
TEST(PosixFileSystem, ABulletinDirectoryFrozenDuringARunIsAskedAgain) {
    if (::geteuid() != 0) GTEST_SKIP() << "chattr +a and +i need root";
    const auto setFlag = [](const fs::path& directory, int flag, bool on) {
        const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | flag : flags & ~flag;
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    };
    for (const int flag : {FS_APPEND_FL, FS_IMMUTABLE_FL}) {
        SCOPED_TRACE(flag == FS_APPEND_FL ? "chattr +a" : "chattr +i");
        TempDir dir;
        const fs::path bull = dir.path() / "bull";
        fs::create_directories(bull);
        writeHostFile(bull / "TOPPOST.ASC", "old");
        writeHostFile(bull / "TOPPOST.ANS", "old");
        platform::FakeEnvironment env;
        platform::PosixFileSystem files(env);
        const auto inodeOf = [](const fs::path& path) {
            struct stat info {};
            return ::stat(path.c_str(), &info) == 0 ? info.st_ino : ino_t{0};
        };
        const ino_t first = inodeOf(bull / "TOPPOST.ASC");
        auto replaced = files.createHostReplacement((bull / "TOPPOST.ASC").string());
        ASSERT_TRUE(replaced.ok()) << replaced.error().detail;
        ASSERT_TRUE(replaced.value()->write("new").ok());
        ASSERT_TRUE(replaced.value()->commit().ok());
        EXPECT_NE(inodeOf(bull / "TOPPOST.ASC"), first);  // replaced atomically

        if (!setFlag(bull, flag, true)) GTEST_SKIP() << "the file system of " << bull << " keeps no such flag";
        const ino_t second = inodeOf(bull / "TOPPOST.ANS");
        auto inPlace = files.createHostReplacement((bull / "TOPPOST.ANS").string());
        const bool written = inPlace.ok() && inPlace.value()->write("new").ok() && inPlace.value()->commit().ok();
        const std::size_t left = static_cast<std::size_t>(
            std::distance(fs::directory_iterator(bull), fs::directory_iterator()));
        inPlace = FileError{};
        ASSERT_TRUE(setFlag(bull, flag, false));
        EXPECT_TRUE(written);
        EXPECT_EQ(inodeOf(bull / "TOPPOST.ANS"), second);  // written in place
        EXPECT_EQ(readHostFile(bull / "TOPPOST.ANS"), "new");
        EXPECT_EQ(left, 2u);  // no temporary beside them
    }
}

// A replacement's new file ends with the old one's mode, owner and group
// whether it was born with them (created with the old mode, nothing set
// afterwards) or had to be given them: in a directory whose group new files
// take (setgid) and in one where they take the creator's, with modes the
// umask would strip and modes it keeps. The second bulletin of each row is
// written from what the run keeps of the directory.
TEST(PosixFileSystem, AReplacementKeepsTheOldModeOwnerAndGroupHoweverTheNewFileWasBorn) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of another group (chown) need root";
    struct Case {
        const char* setup;
        bool setgidDirectory;  // of group 4242
        uid_t owner;
        gid_t group;
        mode_t mode;
    };
    const Case cases[] = {
        {"root's file in a setgid directory of its group", true, 0, 4242, 0640},
        {"root's file of root's group in a setgid directory of another", true, 0, 0, 0640},
        {"another group's file, group-writable, in a plain directory", false, 0, 4242, 0664},
        {"root's own file, owner only", false, 0, 0, 0600},
        {"root's own file, mode the umask strips", false, 0, 0, 0666},
        {"another account's file in a setgid directory", true, 4242, 4242, 0644},
    };
    const mode_t saved = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        TempDir dir;
        const fs::path bull = dir.path() / "bull";
        fs::create_directories(bull);
        ASSERT_EQ(::chown(bull.c_str(), 0, 4242), 0);
        ASSERT_EQ(::chmod(bull.c_str(), c.setgidDirectory ? 02755 : 0755), 0);
        platform::FakeEnvironment env;
        platform::PosixFileSystem files(env);
        for (const char* name : {"TOPPOST.ASC", "TOPPOST.ANS"}) {
            SCOPED_TRACE(name);
            const fs::path path = bull / name;
            writeHostFile(path, "old");
            ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
            ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
            struct stat before {};
            ASSERT_EQ(::stat(path.c_str(), &before), 0);
            auto created = files.createHostReplacement(path.string());
            ASSERT_TRUE(created.ok()) << created.error().detail;
            ASSERT_TRUE(created.value()->write("new").ok());
            ASSERT_TRUE(created.value()->commit().ok());
            struct stat after {};
            ASSERT_EQ(::stat(path.c_str(), &after), 0);
            EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not written in place
            EXPECT_EQ(readHostFile(path), "new");
            EXPECT_EQ(after.st_uid, c.owner);
            EXPECT_EQ(after.st_gid, c.group);
            EXPECT_EQ(after.st_mode & 07777, c.mode);
        }
    }
    ::umask(saved);
}

// The group a new file is born with is the file system's to say: an ext4
// mounted grpid gives every new file its directory's group, setgid or not.
// A replaced bulletin still has the old file's owner, group and mode.
TEST(PosixFileSystem, AReplacementKeepsTheOldGroupWhereNewFilesTakeTheDirectorysGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting an image needs root";
    if (std::system("command -v mkfs.ext4 >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs mkfs.ext4 (e2fsprogs)";
    TempDir dir;
    const fs::path image = dir.path() / "grpid.img";
    const fs::path mount = dir.path() / "mnt";
    fs::create_directories(mount);
    const std::string quiet = " >/dev/null 2>&1";
    ASSERT_EQ(std::system(("truncate -s 8M '" + image.string() + "' && mkfs.ext4 -q -F '" + image.string() + "'" + quiet).c_str()), 0);
    if (std::system(("mount -o loop,grpid '" + image.string() + "' '" + mount.string() + "'" + quiet).c_str()) != 0) {
        GTEST_SKIP() << "this host mounts no loop device";
    }
    struct Unmount {
        fs::path at;
        ~Unmount() { (void)std::system(("umount '" + at.string() + "' >/dev/null 2>&1").c_str()); }
    } unmount{mount};
    fs::permissions(dir.path(), fs::perms(0755));  // the accounts may pass through
    fs::permissions(mount, fs::perms(0755));
    const fs::path bull = mount / "bull";
    fs::create_directories(bull);
    ASSERT_EQ(::chown(bull.c_str(), 65534, 4242), 0);  // not setgid
    ASSERT_EQ(::chmod(bull.c_str(), 0755), 0);
    platform::FakeEnvironment env;
    platform::PosixFileSystem files(env);
    for (const mode_t mode : {mode_t{0640}, mode_t{0660}}) {
        SCOPED_TRACE(mode == 0640 ? "0640" : "0660");
        const fs::path path = bull / "TOPCALL.ASC";
        writeHostFile(path, "old");
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        auto created = files.createHostReplacement(path.string());
        ASSERT_TRUE(created.ok()) << created.error().detail;
        ASSERT_TRUE(created.value()->write("new").ok());
        ASSERT_TRUE(created.value()->commit().ok());
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(readHostFile(path), "new");
        EXPECT_EQ(after.st_uid, 65534u);
        EXPECT_EQ(after.st_gid, 65534u);  // not the directory's 4242
        EXPECT_EQ(after.st_mode & 07777, mode);
    }
}

// A default ACL given to the bulletins' directory between two bulletins of
// one run changes nothing the run keeps of the directory (its identity,
// owner, group, mode, flags): a bulletin replaced after it still has no
// ACL, as the file it replaces had none.
TEST(PosixFileSystem, ADefaultAclGivenToTheDirectoryDuringARunIsNotInherited) {
    if (::geteuid() != 0) GTEST_SKIP() << "root's file replaced by root";
    if (std::system("command -v setfacl >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs setfacl (the acl package)";
    TempDir dir;
    const fs::path bull = dir.path() / "bull";
    fs::create_directories(bull);
    ASSERT_EQ(::chmod(bull.c_str(), 0755), 0);
    for (const char* name : {"TOPPOST.ASC", "TOPPOST.ANS"}) {
        writeHostFile(bull / name, "old");
        ASSERT_EQ(::chmod((bull / name).c_str(), 0640), 0);
    }
    platform::FakeEnvironment env;
    platform::PosixFileSystem files(env);
    const auto replace = [&](const char* name) {
        auto created = files.createHostReplacement((bull / name).string());
        ASSERT_TRUE(created.ok()) << created.error().detail;
        ASSERT_TRUE(created.value()->write("new").ok());
        ASSERT_TRUE(created.value()->commit().ok());
    };
    replace("TOPPOST.ASC");
    if (std::system(("setfacl -d -m u:4242:r '" + bull.string() + "' >/dev/null 2>&1").c_str()) != 0) {
        GTEST_SKIP() << "this file system keeps no ACLs";
    }
    replace("TOPPOST.ANS");
    const fs::path ans = bull / "TOPPOST.ANS";
    EXPECT_LT(::getxattr(ans.c_str(), "system.posix_acl_access", nullptr, 0), 0) << "an ACL was inherited";
    struct stat after {};
    ASSERT_EQ(::stat(ans.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(readHostFile(ans), "new");
}

// The chattr flags of `path` itself (0 where they cannot be read).
unsigned flagsOf(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    int flags = 0;
    if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = 0;
    if (fd >= 0) ::close(fd);
    return static_cast<unsigned>(flags);
}

// A bulletin's append-only and immutable flags (chattr +a, +i), and its
// directory's append-only flag, are known whichever way the host tells them:
// from the statx that looked the file up, where the file system reports them
// (ext4, tmpfs), or asked of the file itself, as on one whose statx does not
// (FUSE). Each row runs both ways on the disk and on a tmpfs; the flags a
// file rewritten in place keeps (d, A), which no statx reports, are carried
// over either way. A row whose flags the runner may not set (+a and +i need
// root) is left out.
TEST(PosixFileSystem, ABulletinsFlagsAreKnownWhetherOrNotTheLookupReportsThem) {
    const auto setFlags = [](const fs::path& path, unsigned on, unsigned off) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = static_cast<int>((static_cast<unsigned>(flags) | on) & ~off);
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    };
    struct Case {
        const char* setup;
        unsigned fileFlags;       // on the file the bulletin leads to
        bool throughLink;         // the bulletin is the runner's link to a file in another directory
        unsigned directoryFlags;  // on the bulletin's directory
        const char* refusal;      // what standard error's reason says, or nullptr: written
        bool replaced;            // written: a new file (else the same one, in place)
    };
    const Case cases[] = {
        {"an immutable file", FS_IMMUTABLE_FL, false, 0, "an immutable file (chattr +i)", false},
        {"an append-only file", FS_APPEND_FL, false, 0, "an append-only file (chattr +a)", false},
        {"a link to an immutable file", FS_IMMUTABLE_FL, true, 0, "an immutable file (chattr +i)", false},
        {"a link to an append-only file", FS_APPEND_FL, true, 0, "an append-only file (chattr +a)", false},
        {"a file with d and A", FS_NODUMP_FL | FS_NOATIME_FL, false, 0, nullptr, true},
        {"a link to a file with d and A", FS_NODUMP_FL | FS_NOATIME_FL, true, 0, nullptr, true},
        {"an append-only directory", 0, false, FS_APPEND_FL, nullptr, false},
    };
    struct Restore {
        ~Restore() { platform::useReportedFileFlags(true); }
    } restore;
    const fs::path shm = "/dev/shm";
    int ran = 0;
    std::string leftOut;
    for (const bool onTmpfs : {false, true}) {
        if (onTmpfs && !fs::is_directory(shm)) continue;
        for (const bool reported : {true, false}) {
            platform::useReportedFileFlags(reported);
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.setup) + (onTmpfs ? ", on a tmpfs" : ", on the disk") +
                             (reported ? ", flags from the lookup" : ", flags asked of the file"));
                std::string made = ((onTmpfs ? shm : fs::temp_directory_path()) / "hk-flags-XXXXXX").string();
                ASSERT_NE(::mkdtemp(made.data()), nullptr);
                const fs::path root = made;
                const fs::path bull = root / "bull";
                const fs::path other = root / "other";
                fs::create_directories(bull);
                fs::create_directories(other);
                const fs::path bulletin = bull / "TOPPOST.ASC";
                const fs::path file = c.throughLink ? other / "TOPPOST.ASC" : bulletin;
                writeHostFile(file, "old");
                if (c.throughLink) fs::create_symlink(file, bulletin);
                const auto cleanUp = [&] {
                    setFlags(file, 0, FS_IMMUTABLE_FL | FS_APPEND_FL);
                    setFlags(bull, 0, FS_APPEND_FL);
                    fs::remove_all(root);
                };
                if (!setFlags(file, c.fileFlags, 0) || !setFlags(bull, c.directoryFlags, 0)) {
                    cleanUp();
                    leftOut += std::string(leftOut.empty() ? "" : "; ") + c.setup + (onTmpfs ? " on a tmpfs" : " on the disk");
                    continue;
                }
                ++ran;
                struct stat before {};
                ASSERT_EQ(::stat(file.c_str(), &before), 0);
                platform::FakeEnvironment env;
                platform::PosixFileSystem files(env);
                auto created = files.createHostReplacement(bulletin.string());
                const bool written =
                    created.ok() && created.value()->write("new").ok() && created.value()->commit().ok();
                const std::string detail = created.ok() ? std::string() : created.error().detail;
                const int error = created.ok() ? 0 : created.error().systemError;
                const std::string errorPath = created.ok() ? std::string() : created.error().hostPath;
                created = FileError{};
                struct stat after {};
                const bool there = ::stat(file.c_str(), &after) == 0;
                const unsigned flagsAfter = flagsOf(file);
                const std::string content = readHostFile(file);
                const bool stillLink = fs::is_symlink(bulletin);
                const auto entries = static_cast<std::size_t>(
                    std::distance(fs::directory_iterator(c.throughLink ? other : bull), fs::directory_iterator()));
                cleanUp();
                ASSERT_TRUE(there);
                EXPECT_EQ(entries, 1u) << "a temporary was left, or the file is gone";
                if (c.refusal != nullptr) {
                    EXPECT_FALSE(written);
                    EXPECT_EQ(error, EPERM);
                    EXPECT_EQ(errorPath, file.string());
                    EXPECT_EQ(detail.rfind(c.refusal, 0), 0u) << detail;
                    EXPECT_EQ(content, "old");
                    EXPECT_EQ(after.st_ino, before.st_ino);
                    continue;
                }
                EXPECT_TRUE(written) << detail;
                EXPECT_EQ(content, "new");
                EXPECT_EQ(after.st_ino != before.st_ino, c.replaced) << "replaced atomically, or written in place";
                const unsigned kept = FS_NODUMP_FL | FS_NOATIME_FL;
                EXPECT_EQ(flagsAfter & kept, c.fileFlags & kept);
                if (c.throughLink) {
                    EXPECT_TRUE(stillLink) << "the link stays as it is";
                }
            }
        }
    }
    if (ran == 0) GTEST_SKIP() << "no row's flags can be set here: " << leftOut;
    if (!leftOut.empty()) std::cout << "[ flags ] left out (flags the runner may not set): " << leftOut << "\n";
}

// The flags a file rewritten in place keeps (chattr d, A) are kept by a
// replaced bulletin whether or not its writer may read it: a bulletin of
// mode 0200 is one the BBS account may write but not read. As root the
// file is the account's, in its directory (the run acts for it); as
// anyone else it is the runner's own.
TEST(PosixFileSystem, AWriteOnlyBulletinKeepsItsFlags) {
    const auto addFlags = [](const fs::path& path, unsigned on) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = static_cast<int>(static_cast<unsigned>(flags) | on);
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    };
    const bool asRoot = ::geteuid() == 0;
    const unsigned kept = FS_NODUMP_FL | FS_NOATIME_FL;
    struct Case {
        const char* setup;
        mode_t mode;
    };
    const Case cases[] = {
        {"a bulletin its writer may read and write (0600)", 0600},
        {"a bulletin its writer may only write (0200)", 0200},
    };
    int ran = 0;
    for (const bool onTmpfs : {false, true}) {
        if (onTmpfs && !fs::is_directory("/dev/shm")) continue;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.setup) + (onTmpfs ? ", on a tmpfs" : ", on the disk"));
            std::string made = ((onTmpfs ? fs::path("/dev/shm") : fs::temp_directory_path()) / "hk-wo-XXXXXX").string();
            ASSERT_NE(::mkdtemp(made.data()), nullptr);
            const fs::path root = made;
            ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
            const fs::path bull = root / "bull";
            fs::create_directories(bull);
            const fs::path bulletin = bull / "TOPPOST.ASC";
            writeHostFile(bulletin, "old");
            if (!addFlags(bulletin, kept)) {
                fs::remove_all(root);
                continue;  // no d and A on this file system
            }
            if (asRoot) {
                ASSERT_EQ(::chown(bull.c_str(), 65534, 65534), 0);
                ASSERT_EQ(::chown(bulletin.c_str(), 65534, 65534), 0);
            }
            ASSERT_EQ(::chmod(bulletin.c_str(), c.mode), 0);
            ++ran;
            platform::FakeEnvironment env;
            platform::PosixFileSystem files(env);
            auto created = files.createHostReplacement(bulletin.string());
            const bool written = created.ok() && created.value()->write("new").ok() && created.value()->commit().ok();
            const std::string detail = created.ok() ? std::string() : created.error().detail;
            created = FileError{};
            struct stat after {};
            const bool there = ::stat(bulletin.c_str(), &after) == 0;
            (void)::chmod(bulletin.c_str(), 0600);  // for the test to read it
            const unsigned flagsAfter = flagsOf(bulletin);
            const std::string content = there ? readHostFile(bulletin) : std::string();
            fs::remove_all(root);
            ASSERT_TRUE(there);
            EXPECT_TRUE(written) << detail;
            EXPECT_EQ(content, "new");
            EXPECT_EQ(after.st_mode & 07777, c.mode);
            EXPECT_EQ(flagsAfter & kept, kept) << "the d and A flags the bulletin had";
        }
    }
    if (ran == 0) GTEST_SKIP() << "no file system here keeps d and A";
}

// Standard output takes large pieces of progress text past its buffer; on a
// base of thousands of users the bytes still arrive whole and in order,
// with the bulletins' progress text after them.
TEST(Executable, ProgressOfALargeBaseArrivesWholeAndInOrder) {
    TempDir dir;
    std::mt19937 random(7);
    test::FixtureBase base;
    base.users = test::randomUsers(random, 9000);
    const test::UserFiles files = test::buildUserFiles(base);
    const std::string root = dir.path().string() + "/";
    const config::Configuration texts{"BBS", "Sysop", root, root + "BULL/"};
    test::writeHostFile(dir.path() / "HK.DAT", test::encodeConfigRecord(texts));
    test::writeHostFile(dir.path() / "USERIDX.DAT", files.index);
    test::writeHostFile(dir.path() / "USER.DAT", files.users);
    fs::create_directories(dir.path() / "BULL");
    test::HostRunOptions options;
    options.workingDirectory = root;
    options.environment = {{"HK", root}};
    const test::HostRunResult result = test::runHostProgram(HK_RANKER_EXE, options);
    EXPECT_EQ(result.exitCode, 0);
    std::string expected;
    for (int n = 1; n <= 9000; ++n) expected += "\rUsers read: " + std::to_string(n);
    expected += "\r\nWriting TOPPOST.*, TOPCALL.*, TOPTIME.*, TOPDLF.*, TOPDLK.*, TOPULF.*, TOPULK.*.\r\n";
    EXPECT_EQ(result.out, expected);
}

}  // namespace
}  // namespace hk
