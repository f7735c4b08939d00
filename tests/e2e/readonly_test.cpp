// The BBS's own files are only ever read: a real run of hkranker, succeeding
// or failing, never opens HK.DAT, USERIDX.DAT or USER.DAT for writing (the
// kernel reports every close of a file opened for writing, written to or
// not), and leaves them with the same bytes, the same modification and
// change times and the same inode.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "support/bulletin_check.h"
#include "support/fixture.h"
#include "support/host_run.h"
#include "userbase/user_base.h"

namespace hk {
namespace {

namespace fs = std::filesystem;

struct FileState {
    std::string bytes;
    struct stat info {};
};

FileState stateOf(const fs::path& path) {
    FileState state;
    state.bytes = test::readHostFile(path);
    EXPECT_EQ(::stat(path.c_str(), &state.info), 0) << path;
    return state;
}

// A time far in the past, so that any write would move it.
void ageFile(const fs::path& path) {
    const timespec times[2] = {{978307200, 123456789}, {978307200, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST(ReadOnly, RunsNeverWriteTheBbsFiles) {
    struct Case {
        const char* name;
        bool bulletinDirExists;
        int exitCode;
    };
    const Case cases[] = {
        {"complete run", true, 0},
        {"bulletins cannot be created", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string root = dir.path().string();
        const config::Configuration texts{"Read Only BBS", "Ann Lee", root + "/DATA/", root + "/BULL/"};
        std::mt19937 random(7);
        test::FixtureBase base;
        base.users = test::randomUsers(random, 15);
        const test::UserFiles userFiles = test::buildUserFiles(base);
        const std::vector<fs::path> bbsFiles = {dir.path() / "HK.DAT", dir.path() / "DATA" / "USERIDX.DAT",
                                                dir.path() / "DATA" / "USER.DAT"};
        test::writeHostFile(bbsFiles[0], test::encodeConfigRecord(texts));
        test::writeHostFile(bbsFiles[1], userFiles.index);
        test::writeHostFile(bbsFiles[2], userFiles.users);
        if (c.bulletinDirExists) fs::create_directories(dir.path() / "BULL");
        std::vector<FileState> before;
        for (const fs::path& path : bbsFiles) {
            ageFile(path);
            before.push_back(stateOf(path));
        }

        // Watches for any write access: a close after opening for writing,
        // a modification, a change of attributes, a move or a deletion.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        for (const fs::path& path : bbsFiles) {
            ASSERT_GE(::inotify_add_watch(watch, path.c_str(),
                                          IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF |
                                              IN_DELETE_SELF | IN_OPEN | IN_CLOSE_NOWRITE),
                      0);
        }

        test::HostRunOptions options;
        options.workingDirectory = root;
        options.environment = {{"HK", root}};
        const test::HostRunResult result = test::runHostProgram(HK_RANKER_EXE, options);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out;

        int reads = 0;
        alignas(inotify_event) char events[64 * 1024];
        for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
            for (char* at = events; at < events + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                EXPECT_EQ(event->mask & ~(IN_OPEN | IN_CLOSE_NOWRITE), 0u) << "write access, mask " << event->mask;
                if (event->mask & IN_CLOSE_NOWRITE) ++reads;
                at += sizeof(inotify_event) + event->len;
            }
        }
        ::close(watch);
        // The watch saw the run: HK.DAT once, each user file once for the
        // scan (and once per pass when the run gets that far).
        EXPECT_GE(reads, 3);

        for (std::size_t i = 0; i < bbsFiles.size(); ++i) {
            SCOPED_TRACE(bbsFiles[i].string());
            const FileState after = stateOf(bbsFiles[i]);
            EXPECT_EQ(after.bytes, before[i].bytes);
            EXPECT_EQ(after.info.st_ino, before[i].info.st_ino);
            EXPECT_EQ(after.info.st_mode, before[i].info.st_mode);
            EXPECT_EQ(after.info.st_mtim.tv_sec, before[i].info.st_mtim.tv_sec);
            EXPECT_EQ(after.info.st_mtim.tv_nsec, before[i].info.st_mtim.tv_nsec);
            // The change time cannot be set back: any write, truncation,
            // chmod or replacement of the file would have moved it.
            EXPECT_EQ(after.info.st_ctim.tv_sec, before[i].info.st_ctim.tv_sec);
            EXPECT_EQ(after.info.st_ctim.tv_nsec, before[i].info.st_ctim.tv_nsec);
        }
        // Nothing new beside them either.
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), dir.path()).string());
        }
        EXPECT_EQ(names.size(), c.bulletinDirExists ? 3u + 21u : 3u);
        if (c.bulletinDirExists) {
            EXPECT_EQ(test::bulletinSetProblems(
                          [&](const std::string& path) -> std::optional<std::string> {
                              return test::readHostFile(path);
                          },
                          texts.bulletinDir, true),
                      std::vector<std::string>{});
        }
    }
}

}  // namespace
}  // namespace hk
