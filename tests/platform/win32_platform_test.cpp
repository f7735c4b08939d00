// The Win32 platform over real files: the Windows rows of the replacement
// table (the read-only attribute, a file another program holds open, hard
// links), what a replacement leaves before and after its commit, and the
// host operations hkstats needs.
#include "platform/win32_platform.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "fake/fake_platform.h"
#include "support/fixture.h"

namespace hk {
namespace {

namespace fs = std::filesystem;
using test::readHostFile;
using test::TempDir;
using test::writeHostFile;

// Runs the Win32 file system against real files in a temporary directory. The replacement tests go
// through replace(), which creates, writes and commits in one call, or do these steps by hand to
// look at the directory between them; entriesOf then shows whether a temporary was left. The later
// tests cover reading, identity, directory creation and the calls made for a history database.
// Each test has its own directory and fake environment, so they can run in any order.
std::vector<std::string> entriesOf(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    return names;
}

// The file held open as a DOS program under an emulator holds it: shared
// for reading and writing, not for deletion.
class HeldOpen {
public:
    // OPEN_EXISTING means the file has to be there first. A failed open does not throw; it leaves
    // INVALID_HANDLE_VALUE, which held() reports, so a test must check held() before it relies on
    // the lock.
    explicit HeldOpen(const fs::path& path)
        : handle_(::CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    // Closing ends the lock, so it lasts exactly as long as the object. An open that failed has no
    // handle to close.
    ~HeldOpen() {
        if (held()) ::CloseHandle(handle_);
    }
    bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// What replace() reports: whether the replacement could be started, then the error code and its
// text. A zero code means that the new bytes were committed.
struct Replaced {
    bool created = false;
    int systemError = 0;
    std::string detail;
};

Replaced replace(platform::FileSystem& files, const fs::path& path, const std::string& bytes) {
    auto created = files.createHostReplacement(path.string());
    if (!created) return {false, created.error().systemError, created.error().detail};
    // The reference points into created, which owns the replacement until this function returns.
    // Every way out below therefore destroys it, and one that was not committed is abandoned at
    // that point.
    auto& file = *created.value();
    // A failed write skips the commit. The EIO and its text are this helper's own; the error that
    // write or commit gave is not passed on.
    if (!file.write(bytes) || !file.commit()) return {true, EIO, "write or commit failed"};
    return {true, 0, {}};
}

TEST(Win32Replacement, EachWindowsRowOfTheTable) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing; they get
        // the bulletin's path as their argument.
        void (*setUp)(const fs::path& bulletin);
        bool written;  // the new content is there afterwards
        int systemError;
        const char* detail;
    };
    const Case cases[] = {
        {"a new bulletin", [](const fs::path&) {}, true, 0, ""},
        {"an old bulletin", [](const fs::path& b) { writeHostFile(b, "old"); }, true, 0, ""},
        {"the read-only attribute: frozen",
         [](const fs::path& b) {
             // The content has to be written before the attribute is set, since a read-only file
             // cannot be opened for writing. The end of the loop clears the attribute again, as
             // DeleteFile refuses a read-only file.
             writeHostFile(b, "old");
             ::SetFileAttributesW(b.wstring().c_str(), FILE_ATTRIBUTE_READONLY);
         },
         false, EACCES, "read-only attribute: left as it is; attrib -r to let runs replace it"},
        {"a directory in its place", [](const fs::path& b) { fs::create_directories(b); }, false, EISDIR, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path bulletin = dir.path() / "TOPPOST.ANS";
        c.setUp(bulletin);
        platform::FakeEnvironment environment;
        platform::Win32FileSystem files(environment);
        const Replaced replaced = replace(files, bulletin, "new\r\n");
        EXPECT_EQ(replaced.systemError, c.systemError);
        EXPECT_EQ(replaced.detail, c.detail);
        if (c.written) {
            EXPECT_EQ(readHostFile(bulletin), "new\r\n");
        } else if (fs::is_regular_file(bulletin)) {
            EXPECT_EQ(readHostFile(bulletin), "old");
        }
        // Holds for the refused cases too: a refusal leaves the one entry that was there, whether
        // a file or a directory.
        EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"TOPPOST.ANS"});  // no temporary left
        ::SetFileAttributesW(bulletin.wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

TEST(Win32Replacement, ABulletinHeldOpenByAnotherProgramIsStillWritten) {
    TempDir dir;
    const fs::path bulletin = dir.path() / "TOPPOST.ANS";
    // The old text is longer than the new. Writing in place has to cut the file as well, or the
    // end of the old bulletin would follow the new bytes.
    writeHostFile(bulletin, "the old bulletin, longer than the new one");
    // Without delete sharing, Windows does not let another file be renamed over this one, but the
    // write sharing still allows writing into it. The holder lives to the end of the test, so the
    // new content is read back while the file is still open.
    const HeldOpen holder(bulletin);
    ASSERT_TRUE(holder.held());
    platform::FakeEnvironment environment;
    platform::Win32FileSystem files(environment);
    const Replaced replaced = replace(files, bulletin, "new\r\n");
    EXPECT_EQ(replaced.systemError, 0) << replaced.detail;
    EXPECT_EQ(readHostFile(bulletin), "new\r\n");
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"TOPPOST.ANS"});
}

TEST(Win32Replacement, AHardLinkedBulletinIsWrittenInPlaceForEveryName) {
    TempDir dir;
    const fs::path bulletin = dir.path() / "TOPPOST.ANS";
    const fs::path web = dir.path() / "web.ans";
    writeHostFile(bulletin, "old");
    fs::create_hard_link(bulletin, web);
    platform::FakeEnvironment environment;
    platform::Win32FileSystem files(environment);
    EXPECT_TRUE(files.sameHostFile(bulletin.string(), web.string()));
    // A rename would give the bulletin's name a new file and leave web.ans with the old one.
    // Reading "new" through the other name, and finding both names still the same file, shows that
    // the data was written into the shared file.
    ASSERT_EQ(replace(files, bulletin, "new").systemError, 0);
    EXPECT_EQ(readHostFile(web), "new");
    EXPECT_TRUE(files.sameHostFile(bulletin.string(), web.string()));
}

// (Ctrl-C, Ctrl-Break and a closed console mid-run: tools/windows/check.sh,
// through hk_interrupt, as the console delivers them to a whole run.)
TEST(Win32Replacement, NothingShowsBeforeTheCommitAndAnAbandonedOneLeavesNoTemporary) {
    TempDir dir;
    const fs::path bulletin = dir.path() / "TOPCALL.ASC";
    writeHostFile(bulletin, "old");
    platform::FakeEnvironment environment;
    platform::Win32FileSystem files(environment);
    {
        // The braces end the replacement's life before the next one starts on the same path.
        auto created = files.createHostReplacement(bulletin.string());
        ASSERT_TRUE(created);
        ASSERT_TRUE(created.value()->write("new"));
        EXPECT_EQ(readHostFile(bulletin), "old");
        EXPECT_EQ(entriesOf(dir.path()).size(), 2u);  // the bulletin and its temporary
        ASSERT_TRUE(created.value()->commit());
        EXPECT_EQ(readHostFile(bulletin), "new");
        EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"TOPCALL.ASC"});
    }
    {
        // Written but not committed: leaving the block destroys it, which must remove the
        // temporary and keep the content of the first commit.
        auto created = files.createHostReplacement(bulletin.string());
        ASSERT_TRUE(created);
        ASSERT_TRUE(created.value()->write("abandoned"));
    }
    EXPECT_EQ(readHostFile(bulletin), "new");
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"TOPCALL.ASC"});
}

TEST(Win32FileSystem, ReadsByOffsetSizesSamenessAndDirectories) {
    TempDir dir;
    writeHostFile(dir.path() / "USER.DAT", "0123456789");
    writeHostFile(dir.path() / "other.dat", "0123456789");
    platform::FakeEnvironment environment;
    environment.variables["HK_DRIVE_C"] = dir.path().string();
    platform::Win32FileSystem files(environment);

    auto opened = files.openForReading("C:\\user.dat");  // any case
    ASSERT_TRUE(opened);
    std::vector<std::uint8_t> buffer(8);
    // Ten bytes in the file, read from offset 6 into a buffer of eight: four remain, so the count
    // is 4 and not an error.
    const auto tail = opened.value()->readAt(6, buffer);
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail.value(), 4u);  // short only where the file ends
    // An offset beyond the end is a successful read of zero bytes, so a caller has to tell the end
    // of the file by the count.
    const auto past = opened.value()->readAt(100, buffer);
    ASSERT_TRUE(past);
    EXPECT_EQ(past.value(), 0u);

    EXPECT_EQ(files.hostFileSize((dir.path() / "USER.DAT").string()), std::optional<std::uint64_t>(10));
    EXPECT_EQ(files.hostFileSize((dir.path() / "none").string()), std::nullopt);
    // Equal content is not enough: sameness is about the file itself, so two files with the same
    // ten bytes differ.
    EXPECT_FALSE(files.sameHostFile((dir.path() / "USER.DAT").string(), (dir.path() / "other.dat").string()));
    EXPECT_TRUE(files.sameHostFile((dir.path() / "USER.DAT").string(), (dir.path() / "user.dat").string()));
    // A missing file has no identity to compare, so even the same path twice gives false.
    EXPECT_FALSE(files.sameHostFile((dir.path() / "none").string(), (dir.path() / "none").string()));

    // Neither state nor hkranker exists yet, so the parent has to be made too. The path ends in a
    // separator, the form hostDirectoryOf gives.
    const std::string made = (dir.path() / "state" / "hkranker").string() + "\\";
    EXPECT_TRUE(files.createDirectories(made));
    EXPECT_TRUE(fs::is_directory(dir.path() / "state" / "hkranker"));
    EXPECT_TRUE(files.createDirectories(made));  // made already: no failure
    // USER.DAT is a file, so nothing can be made beneath it. The error names that obstacle rather
    // than the full path asked for, which tells the user what is in the way.
    const auto blocked = files.createDirectories((dir.path() / "USER.DAT" / "hkranker").string() + "\\");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().systemError, ENOTDIR);
    EXPECT_EQ(blocked.error().hostPath, (dir.path() / "USER.DAT").string());

    // The limit is one byte less than the file's ten. The read fails with EFBIG instead of
    // returning the first nine bytes as if they were the whole.
    const auto list = files.readHostFile((dir.path() / "USER.DAT").string(), 9);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().systemError, EFBIG);
    const auto device = files.readHostFile("NUL", 100);
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error().detail, "a device, not a regular file");
}

TEST(Win32FileSystem, WhatTheHistoryAsksOfTheHost) {
    TempDir dir;
    platform::FakeEnvironment environment;
    platform::Win32FileSystem files(environment);
    const std::string history = (dir.path() / "history.sqlite").string();

    EXPECT_FALSE(files.inspectHostFile(history, 16).exists);
    // The result answers two questions: the outer one whether the call failed, the inner value
    // whether this call made the file. An existing file is therefore no error, just false.
    const auto made = files.createPrivateFile(history);
    ASSERT_TRUE(made);
    EXPECT_TRUE(made.value());
    const auto again = files.createPrivateFile(history);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again.value());  // something there already: not made

    // The length is given because the text holds a zero byte, where a C string would end. Fifteen
    // characters, the zero and "more" make 20 bytes, and the first 16 are the SQLite header string
    // compared below.
    writeHostFile(history, std::string("SQLite format 3\0more", 20));
    const platform::HostFileFacts facts = files.inspectHostFile(history, 16);
    EXPECT_TRUE(facts.exists);
    EXPECT_TRUE(facts.regular);
    EXPECT_EQ(facts.size, 20u);
    EXPECT_EQ(facts.head, std::string("SQLite format 3\0", 16));
    const platform::HostFileFacts folder = files.inspectHostFile(dir.path().string(), 16);
    EXPECT_TRUE(folder.exists);
    EXPECT_FALSE(folder.regular);

    // Takes a list because a SQLite database may have a -wal file beside it, and that file may be
    // absent; its absence does not make the copy fail.
    const auto copied = files.copyToPrivateDirectory({history, (dir.path() / "none-wal").string()});
    ASSERT_TRUE(copied);
    EXPECT_EQ(readHostFile(fs::path(copied.value()) / "history.sqlite"), readHostFile(history));
    EXPECT_EQ(entriesOf(copied.value()), std::vector<std::string>{"history.sqlite"});  // the missing one left out
    files.removePrivateDirectory(copied.value());
    EXPECT_FALSE(fs::exists(copied.value()));

    EXPECT_TRUE(files.removeHostFile(history));
    EXPECT_FALSE(fs::exists(history));
    EXPECT_TRUE(files.removeHostFile(history));      // nothing there: no failure
    EXPECT_FALSE(files.lacksSharedMemory(history));  // the temporary directory's own disk
}

}  // namespace
}  // namespace hk
