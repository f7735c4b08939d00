// The seven passes: files, rows, progress texts and failures.
#include <gtest/gtest.h>

#include "bulletin/bulletins.h"
#include "run/failures.h"
#include "fake/fake_platform.h"
#include "run/run.h"
#include "support/fixture.h"
#include "support/progress_text.h"

namespace hk {
namespace {

using platform::FakePlatform;
using platform::FileOperation;
using test::FixtureBase;
using test::FixtureUser;

const config::Configuration kTexts{"Night Owl", "Ann Lee", "C:\\BBS\\DATA\\", "C:\\BBS\\BULL\\"};

// The file of pass `pass` (in category order: 0 writes TOPPOST.*) in
// rendition `r` (0 .ASC, 1 .ANS, 2 .AVT).
std::string pathOf(int pass, int r) {
    return bulletin::bulletinPath(kTexts.bulletinDir, ranking::kCategories.at(pass), bulletin::kRenditions.at(r));
}

// What stands in a bulletin before the run.
std::string oldBulletin(int pass, int r) { return "old " + pathOf(pass, r); }

TEST(BulletinPath, PrefixTopCodeAndExtension) {
    // The 21 names as the BBS's menus know them, spelled out here rather than
    // taken from the category table.
    const char* const codes[] = {"POST", "CALL", "TIME", "DLF", "DLK", "ULF", "ULK"};
    const char* const extensions[] = {".ASC", ".ANS", ".AVT"};
    for (int p = 0; p < 7; ++p) {
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(bulletin::bulletinPath("C:\\HK\\BULL\\", ranking::kCategories[p], bulletin::kRenditions[r]),
                      std::string("C:\\HK\\BULL\\TOP") + codes[p] + extensions[r]);
        }
    }
    // The prefix is taken as written: nothing is inserted after it.
    EXPECT_EQ(bulletin::bulletinPath("", ranking::kCategories[0], bulletin::Rendition::plain), "TOPPOST.ASC");
    EXPECT_EQ(bulletin::bulletinPath("BULL", ranking::kCategories[6], bulletin::Rendition::avatar), "BULLTOPULK.AVT");
}

TEST(BulletinPath, ASetOfThreeUnderAnotherPrefix) {
    EXPECT_EQ(bulletin::bulletinPaths("C:\\HK\\BULL\\", "MO", ranking::kCategories[0]),
              (bulletin::RenditionPaths{"C:\\HK\\BULL\\MOPOST.ASC", "C:\\HK\\BULL\\MOPOST.ANS",
                                        "C:\\HK\\BULL\\MOPOST.AVT"}));
    EXPECT_EQ(bulletin::bulletinPaths("", bulletin::kRankerPrefix, ranking::kCategories[3]),
              (bulletin::RenditionPaths{"TOPDLF.ASC", "TOPDLF.ANS", "TOPDLF.AVT"}));
}

FixtureBase sampleBase() {
    FixtureBase base;
    base.users.push_back(FixtureUser{"Sysop Account", {1, 1, 1, 1, 1, 1, 4}});
    for (std::uint32_t i = 1; i <= 14; ++i) {
        base.users.push_back(FixtureUser{"User " + std::to_string(i),
                                         {i * 3, i, i * 2, i * 100, i * 50, i * 7, i + 1}});
    }
    return base;
}

struct FakeRun {
    FakePlatform fake;
    int exitCode = -1;
    explicit FakeRun(const FixtureBase& base) { test::installFixture(fake.files, kTexts, base); }
    void go(std::vector<std::string> args = {}) {
        auto platform = fake.platform();
        exitCode = run::runRanker(platform, args);
    }
    std::string file(int pass, int r) const {
        return fake.files.contents(pathOf(pass, r)).value_or("<missing>");
    }
    std::vector<std::string> temporaries() const {
        std::vector<std::string> found;
        for (const auto& p : fake.files.paths())
            if (p.find(".~hk") != std::string::npos) found.push_back(p);
        return found;
    }
};

std::string progressTexts(std::size_t passes) {
    const char* const texts[] = {"\r\nWriting TOPPOST.*, ", "TOPCALL.*, ", "TOPTIME.*, ", "TOPDLF.*, ",
                                 "TOPDLK.*, ", "TOPULF.*, ", "TOPULK.*.\r\n"};
    std::string all;
    for (std::size_t i = 0; i < passes; ++i) all += texts[i];
    return all;
}

// A plain POST row.
std::string postRow(int rank, const char* nameColumn, long value, const char* ratio) {
    char row[200];
    std::snprintf(row, sizeof row, "|  %2d   %-38s %6ld         %7s         |\r\n", rank, nameColumn, value, ratio);
    return row;
}

TEST(WriteBulletins, CompleteRunWritesAll21FilesAndNothingElse) {
    FakeRun run(sampleBase());
    run.go();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.fake.out.bytes, test::usersReadRange(1, 15) + progressTexts(7));
    for (int p = 0; p < 7; ++p)
        for (int r = 0; r < 3; ++r) EXPECT_NE(run.file(p, r), "<missing>") << pathOf(p, r);
    EXPECT_EQ(run.fake.files.paths().size(), 3u + 21u);  // HK.DAT, two user files, bulletins
    // The BBS's own files are only read.
    const test::UserFiles userFiles = test::buildUserFiles(sampleBase());
    EXPECT_EQ(run.fake.files.contents(kTexts.userDataDir + "USER.DAT"), userFiles.users);
    EXPECT_EQ(run.fake.files.contents(kTexts.userDataDir + "USERIDX.DAT"), userFiles.index);
}

TEST(WriteBulletins, EachProgressTextFollowsItsPassFiles) {
    FakeRun run(sampleBase());
    std::vector<std::string> outAtCreate;
    run.fake.files.failWhen = [&](FileOperation op, const std::string& path) {
        // What has left the process by then, not only what was written.
        if (op == FileOperation::create && path.ends_with(".AVT")) outAtCreate.push_back(run.fake.out.flushed);
        return false;
    };
    run.go();
    ASSERT_EQ(outAtCreate.size(), 7u);
    for (std::size_t pass = 0; pass < 7; ++pass) {
        EXPECT_EQ(outAtCreate[pass], test::usersReadRange(1, 15) + progressTexts(pass)) << pass;
    }
}

TEST(WriteBulletins, RowsOfUnfilledSlotsShowIndexRecordZero) {
    // Only users 1 and 2 have posts; ranks 3 to 10 come from index record 0.
    FixtureBase base;
    base.users = {FixtureUser{"Guest", {0, 0, 0, 0, 0, 0, 3}}, FixtureUser{"Ann", {9, 0, 0, 0, 0, 0, 3}},
                  FixtureUser{"Bob", {4, 0, 0, 0, 0, 0, 0}}};
    FakeRun run(base);
    run.go();
    ASSERT_EQ(run.exitCode, 0);
    const std::string post = run.file(0, 0);  // TOPPOST.ASC
    EXPECT_NE(post.find(postRow(1, "Ann #1", 9, "3.00")), std::string::npos);
    // Bob has no calls: the ratio shows the no-calls text, the box stays aligned.
    EXPECT_NE(post.find(postRow(2, "Bob #2", 4, "n/a")), std::string::npos);
    EXPECT_NE(post.find(postRow(3, "Guest #0", 0, "0.00")), std::string::npos);
    EXPECT_NE(post.find(postRow(10, "Guest #0", 0, "0.00")), std::string::npos);
}

TEST(WriteBulletins, ShortFetchShowsNothingOfThePreviousRow) {
    // User 2 ranks second under POST but its index record is later cut
    // away: its row must not show user 1's name or calls.
    FixtureBase base;
    base.users = {FixtureUser{"Guest", {0, 0, 0, 0, 0, 0, 3}}, FixtureUser{"Ann", {9, 0, 0, 0, 0, 0, 3}},
                  FixtureUser{"Bob", {4, 0, 0, 0, 0, 0, 2}}};
    FakeRun run(base);
    int indexOpens = 0;
    run.fake.files.failWhen = [&](FileOperation op, const std::string& path) {
        if (op == FileOperation::open && path.ends_with("USERIDX.DAT") && ++indexOpens == 2) {
            // The first bulletin pass opens the index: it has shrunk to two records.
            const std::string index = run.fake.files.contents(path).value();
            run.fake.files.setFile(path, index.substr(0, 2 * 90));
        }
        return false;
    };
    run.go();
    ASSERT_EQ(run.exitCode, 0);
    const std::string post = run.file(0, 0);  // TOPPOST.ASC
    EXPECT_NE(post.find(postRow(2, " #2", 4, "n/a")), std::string::npos) << post;
}

TEST(WriteBulletins, UserFileThatCannotBeOpenedInAPass) {
    struct Case {
        const char* file;
        int failingPass;
    };
    const Case cases[] = {{"USER.DAT", 0}, {"USERIDX.DAT", 0}, {"USER.DAT", 3}, {"USERIDX.DAT", 6}};
    for (const Case& c : cases) {
        FakeRun run(sampleBase());
        int opens = 0;
        run.fake.files.failWhen = [&](FileOperation op, const std::string& path) {
            // The scan opens each user file once, then each pass once.
            return op == FileOperation::open && path == kTexts.userDataDir + c.file && opens++ == c.failingPass + 1;
        };
        run.go();
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.fake.out.bytes, test::usersReadRange(1, 15) + progressTexts(c.failingPass) +
                                          run::failureMessage(Reason::userBaseMissingInPass,
                                                              kTexts.userDataDir + c.file));
        for (int pass = 0; pass < 7; ++pass)
            for (int r = 0; r < 3; ++r)
                EXPECT_EQ(run.fake.files.exists(pathOf(pass, r)), pass < c.failingPass);
        EXPECT_TRUE(run.temporaries().empty());
    }
}

// Old bulletins that a failing run must leave alone.
void installOldBulletins(FakePlatform& fake) {
    for (int p = 0; p < 7; ++p)
        for (int r = 0; r < 3; ++r) fake.files.setFile(pathOf(p, r), oldBulletin(p, r));
}

TEST(WriteBulletins, BulletinFileThatCannotBeCreated) {
    for (int pass : {0, 1, 6}) {
        for (int rendition = 0; rendition < 3; ++rendition) {
            FakeRun fresh(sampleBase());
            fresh.go();  // what a good run writes
            FakeRun run(sampleBase());
            installOldBulletins(run.fake);
            const std::string failing = pathOf(pass, rendition);
            run.fake.files.failWhen = [&](FileOperation op, const std::string& path) {
                return op == FileOperation::create && path == failing;
            };
            run.go();
            EXPECT_EQ(run.exitCode, 2);
            // No progress text of the failing pass has been printed.
            EXPECT_EQ(run.fake.out.bytes, test::usersReadRange(1, 15) + progressTexts(pass) +
                                              run::failureMessage(Reason::bulletinCreate, failing));
            for (int p = 0; p < 7; ++p)
                for (int r = 0; r < 3; ++r) {
                    EXPECT_EQ(run.file(p, r), p < pass ? fresh.file(p, r) : oldBulletin(p, r))
                        << pathOf(p, r);
                }
            EXPECT_TRUE(run.temporaries().empty());
        }
    }
}

TEST(WriteBulletins, WriteFlushCloseOrRenameFailing) {
    for (const FileOperation failing : {FileOperation::write, FileOperation::flush, FileOperation::close,
                                        FileOperation::rename}) {
        for (int rendition = 0; rendition < 3; ++rendition) {
            FakeRun fresh(sampleBase());
            fresh.go();  // what a good run writes
            FakeRun run(sampleBase());
            installOldBulletins(run.fake);
            const int pass = 2;
            const std::string failingPath = pathOf(pass, rendition);
            run.fake.files.failWhen = [&](FileOperation op, const std::string& path) {
                return op == failing && path == failingPath;
            };
            run.go();
            EXPECT_EQ(run.exitCode, 2) << platform::operationName(failing);
            EXPECT_EQ(run.fake.out.bytes, test::usersReadRange(1, 15) + progressTexts(pass + 1) +
                                              run::failureMessage(Reason::bulletinWrite, failingPath));
            // The set goes in place together: a failure before the renames
            // keeps all three old; a failed rename keeps the renditions
            // renamed before it.
            for (int p = 0; p < 7; ++p)
                for (int r = 0; r < 3; ++r) {
                    const bool replaced =
                        p < pass || (p == pass && failing == FileOperation::rename && r < rendition);
                    EXPECT_EQ(run.file(p, r), replaced ? fresh.file(p, r) : oldBulletin(p, r))
                        << platform::operationName(failing) << " " << pathOf(p, r);
                }
            EXPECT_TRUE(run.temporaries().empty());
        }
    }
}

// Per set: the three files written and flushed, then the three renamed; their
// directory flushed once after the last set, the failure message naming the
// first file renamed into it when that flush fails.
TEST(WriteBulletins, EachSetIsFlushedThenRenamedAndTheDirectoryFlushedOnceAfterTheLast) {
    FakeRun run(sampleBase());
    installOldBulletins(run.fake);
    run.fake.files.keepJournal = true;
    run.go();
    ASSERT_EQ(run.exitCode, 0);
    std::vector<std::string> steps;
    for (const auto& attempt : run.fake.files.journal()) {
        if (attempt.operation == FileOperation::open || attempt.operation == FileOperation::read) continue;
        steps.push_back(std::string(platform::operationName(attempt.operation)) + " " + attempt.path);
    }
    std::vector<std::string> want;
    for (int p = 0; p < 7; ++p) {
        for (int r = 0; r < 3; ++r) want.push_back("create " + pathOf(p, r));
        for (int r = 0; r < 3; ++r) {
            for (const char* step : {"write ", "flush ", "close "}) want.push_back(step + pathOf(p, r));
        }
        for (int r = 0; r < 3; ++r) want.push_back("rename " + pathOf(p, r));
    }
    want.push_back("flushDirectory " + pathOf(0, 0));
    EXPECT_EQ(steps, want);

    {
        FakeRun fresh(sampleBase());
        fresh.go();
        FakeRun failed(sampleBase());
        installOldBulletins(failed.fake);
        failed.fake.files.failWhen = [&](FileOperation op, const std::string&) {
            return op == FileOperation::flushDirectory;
        };
        failed.go();
        EXPECT_EQ(failed.exitCode, 2);
        EXPECT_EQ(failed.fake.out.bytes, test::usersReadRange(1, 15) + progressTexts(7) +
                                             run::failureMessage(Reason::bulletinWrite, pathOf(0, 0)));
        // Renamed, though not known to be on the disk: the new sets stand,
        // and the run says it failed.
        for (int p = 0; p < 7; ++p)
            for (int r = 0; r < 3; ++r) EXPECT_EQ(failed.file(p, r), fresh.file(p, r)) << pathOf(p, r);
        EXPECT_TRUE(failed.temporaries().empty());
    }

    // A run that fails in a later set still flushes the directory for the
    // sets already renamed, and fails with what stopped it.
    for (const int pass : {1, 6}) {
        SCOPED_TRACE(pass);
        FakeRun failed(sampleBase());
        installOldBulletins(failed.fake);
        failed.fake.files.keepJournal = true;
        failed.fake.files.failWhen = [&](FileOperation op, const std::string& path) {
            return op == FileOperation::create && path == pathOf(pass, 1);
        };
        failed.go();
        EXPECT_EQ(failed.exitCode, 2);
        EXPECT_EQ(failed.fake.out.bytes, test::usersReadRange(1, 15) + progressTexts(pass) +
                                             run::failureMessage(Reason::bulletinCreate, pathOf(pass, 1)));
        const auto& journal = failed.fake.files.journal();
        ASSERT_FALSE(journal.empty());
        EXPECT_EQ(journal.back().operation, FileOperation::flushDirectory);
        EXPECT_EQ(journal.back().path, pathOf(0, 0));
        EXPECT_TRUE(failed.temporaries().empty());
    }
}

}  // namespace
}  // namespace hk
