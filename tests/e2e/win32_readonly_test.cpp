// The real hkranker on Windows never writes the BBS's files: while it runs,
// the test holds each of them open for reading and lets no other program
// write, rename or delete it (as Windows' sharing modes allow), so a run that
// tried would fail; afterwards each has its bytes, its identity, its
// attributes and its time of last write as before. (On a POSIX host
// readonly_test.cpp watches the same with inotify.)
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/bulletin_check.h"
#include "support/fixture.h"
#include "support/host_run.h"

namespace hk {
namespace {

namespace fs = std::filesystem;

// One file as the test sees it at one moment; two of these, taken before and after the run, are
// compared field by field.
struct FileState {
    std::string bytes;
    BY_HANDLE_FILE_INFORMATION info{};
};

// The handle asks only for attributes and shares everything, so it neither disturbs nor is refused
// by other open handles, and taking the state does not move the time of last write.
FileState stateOf(const fs::path& path) {
    FileState state;
    state.bytes = test::readHostFile(path);
    const HANDLE handle = ::CreateFileW(path.wstring().c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(handle, INVALID_HANDLE_VALUE) << path;
    EXPECT_TRUE(::GetFileInformationByHandle(handle, &state.info)) << path;
    ::CloseHandle(handle);
    return state;
}

// A time far in the past, so that any write would move it.
void ageFile(const fs::path& path) {
    // FILE_WRITE_ATTRIBUTES is the right SetFileTime needs, and OPEN_EXISTING keeps a missing file
    // from being created here. The ASSERT below leaves only this function, not the test that
    // called it.
    const HANDLE handle = ::CreateFileW(path.wstring().c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << path;
    // The low half comes first, as FILETIME declares it.
    const FILETIME longAgo{0x2B3C0000u, 0x01C073A0u};  // 2001
    // The null pointers leave the creation and access times as they are.
    EXPECT_TRUE(::SetFileTime(handle, nullptr, nullptr, &longAgo));
    ::CloseHandle(handle);
}

bool sameTime(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// Each case builds a small BBS in its own directory, records the state of its files, locks them,
// runs the program, releases them and compares. The failing run is included because a program that
// stops early must leave the files alone too.
TEST(Win32ReadOnly, RunsNeverWriteTheBbsFiles) {
    struct Case {
        const char* name;
        bool bulletinDirExists;
        int exitCode;
    };
    // Without its BULL directory the program has nowhere to put bulletins and is expected to end
    // with 2.
    const Case cases[] = {
        {"complete run", true, 0},
        {"bulletins cannot be created", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string root = dir.path().string();
        const config::Configuration texts{"Read Only BBS", "Ann Lee", root + "\\DATA\\", root + "\\BULL\\"};
        // The fixed seed gives both cases the same 15 users on each run of the test.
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
            // The file is aged before its state is taken, so that the recorded time is the old
            // one.
            ageFile(path);
            before.push_back(stateOf(path));
        }

        std::vector<HANDLE> held;
        for (const fs::path& path : bbsFiles) {
            // Sharing only FILE_SHARE_READ makes Windows refuse another open that asks to write or
            // delete, for as long as the handle lives. The program can still read, provided that
            // it shares reading as well.
            held.push_back(::CreateFileW(path.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                         0, nullptr));
            ASSERT_NE(held.back(), INVALID_HANDLE_VALUE) << path;
        }
        test::HostRunOptions options;
        options.workingDirectory = root;
        options.environment = {{"HK", root}};
        const test::HostRunResult result = test::runHostProgram(HK_RANKER_EXE, options);
        // Until these are closed nobody can delete the files, the test itself included.
        for (const HANDLE handle : held) ::CloseHandle(handle);
        // An EXPECT, so the files are still compared when the exit code is wrong.
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;

        for (std::size_t i = 0; i < bbsFiles.size(); ++i) {
            SCOPED_TRACE(bbsFiles[i].string());
            const FileState after = stateOf(bbsFiles[i]);
            EXPECT_EQ(after.bytes, before[i].bytes);
            // The index tells a file from a copy with the same bytes: one written anew and renamed
            // over the old name would pass the comparison of bytes but not this one.
            EXPECT_EQ(after.info.nFileIndexLow, before[i].info.nFileIndexLow);
            EXPECT_EQ(after.info.nFileIndexHigh, before[i].info.nFileIndexHigh);
            EXPECT_EQ(after.info.dwFileAttributes, before[i].info.dwFileAttributes);
            EXPECT_TRUE(sameTime(after.info.ftLastWriteTime, before[i].info.ftLastWriteTime));
        }
        // Nothing new beside them either.
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), dir.path()).string());
        }
        // Only regular files are counted, not the directories: 3 BBS files and 21 bulletins make
        // 24 after a complete run. After the failed one just the 3 may be there, so a temporary
        // file left behind shows up too.
        EXPECT_EQ(names.size(), c.bulletinDirExists ? 3u + 21u : 3u);
        if (c.bulletinDirExists) {
            // Comparing with an empty list, rather than testing for emptiness, makes a failure
            // print the problems found.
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
