// Failing every file operation of a complete run, one at a time.
//
// A fault-free run over a small BBS is recorded first: its 21 bulletins, its
// standard output and the journal of every file operation it attempted. Then
// each attempt in the journal is made to fail (and each read that delivers
// bytes is cut short) in a run of its own, over the same BBS with old
// bulletins already in place. After each run: the exit code and the message
// are the ones that failure calls for; exit code 0 only when all 21
// bulletins are right; each bulletin is either its old content or its new
// content in full, as far as the run got; no temporary file is left; the
// BBS's own files are unchanged.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>

#include "bulletin/bulletins.h"
#include "run/failures.h"
#include "codec/text_mode.h"
#include "config/configuration.h"
#include "fake/fake_platform.h"
#include "ranking/category.h"
#include "ranking/scan.h"
#include "run/run.h"
#include "support/bulletin_check.h"
#include "support/fixture.h"
#include "support/host_run.h"
#include "support/lines.h"
#include "userbase/user_base.h"

namespace hk {
namespace {

using bulletin::bulletinPath;
using platform::FakeFileSystem;
using platform::FakePlatform;
using platform::FileOperation;
using test::completeLines;

const config::Configuration kTexts{"Hollyhock Test BBS", "Ann Lee", "C:\\BBS\\DATA\\", "C:\\BBS\\BULL\\"};
constexpr const char* kHkDir = "C:\\BBS\\";

// clang-format off
constexpr FileOperation kOperations[] = {
    FileOperation::open,  FileOperation::read,  FileOperation::create, FileOperation::write,
    FileOperation::flush, FileOperation::close, FileOperation::rename, FileOperation::flushDirectory,
};
// clang-format on

test::FixtureBase fixtureBase(std::size_t indexRecords) {
    std::mt19937 random(20260105);
    test::FixtureBase base;
    base.users = test::randomUsers(random, 14);
    base.users.resize(indexRecords);
    return base;
}

// The 21 bulletin paths, pass by pass, in the order each pass writes them.
std::vector<std::string> allBulletinPaths() {
    std::vector<std::string> paths;
    for (const ranking::Category& category : ranking::kCategories) {
        for (const bulletin::Rendition rendition : bulletin::kRenditions) {
            paths.push_back(bulletinPath(kTexts.bulletinDir, category, rendition));
        }
    }
    return paths;
}

std::string oldBulletin(const std::string& path) { return "old " + path + "\r\n"; }

std::string textMode(std::string_view text) {
    std::string out;
    codec::appendTextMode(out, text);
    return out;
}

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::map<std::string, std::optional<std::string>> bulletins;  // by path
    std::vector<std::string> paths;                               // every file afterwards
    std::map<std::string, std::optional<std::string>> bbsFiles;
    std::vector<FakeFileSystem::Attempt> journal;
    // The journal positions of the reads that delivered bytes.
    std::vector<std::size_t> deliveringReads;
};

const std::vector<std::string> kBbsPaths = {std::string(kHkDir) + "HK.DAT",
                                            kTexts.userDataDir + userbase::kIndexFileName,
                                            kTexts.userDataDir + userbase::kUserFileName};

// One run over the fixture with the old bulletins in place. `arm` installs
// the fault.
Outcome runWith(std::size_t indexRecords, const std::function<void(FakeFileSystem&)>& arm) {
    FakePlatform p;
    p.environment.variables["HK"] = "C:\\BBS";
    test::installFixture(p.files, kTexts, fixtureBase(indexRecords), kHkDir);
    for (const std::string& path : allBulletinPaths()) p.files.setFile(path, oldBulletin(path));
    p.files.keepJournal = true;
    Outcome outcome;
    p.files.limitRead = [&](const std::string&, std::uint64_t, std::size_t wanted) {
        outcome.deliveringReads.push_back(p.files.journal().size() - 1);
        return wanted;
    };
    if (arm) arm(p.files);
    auto platform = p.platform();
    outcome.exitCode = run::runRanker(platform, {});
    outcome.out = p.out.bytes;
    for (const std::string& path : allBulletinPaths()) outcome.bulletins[path] = p.files.contents(path);
    outcome.paths = p.files.paths();
    for (const std::string& path : kBbsPaths) outcome.bbsFiles[path] = p.files.contents(path);
    outcome.journal = p.files.journal();
    return outcome;
}

// The fault-free run of a fixture, and the fixture's files before any run.
struct Reference {
    Outcome clean;
    std::string scanLine;  // standard output of the scan: "\rUsers read: 1" ...
};

Reference referenceRun(std::size_t indexRecords) {
    Reference reference{runWith(indexRecords, {}), {}};
    const std::string& out = reference.clean.out;
    reference.scanLine = out.substr(0, out.find("\r\nWriting"));
    return reference;
}

std::string progressOfPasses(std::size_t passes) {
    std::string out;
    for (std::size_t c = 0; c < passes; ++c) out += textMode(bulletin::progressText(c));
    return out;
}

// What a run with one fault must have done.
struct Expected {
    int exitCode = 0;
    std::string out;
    // How many of the 21 bulletins (in pass order) carry the new content;
    // the rest keep the old one.
    std::size_t newBulletins = 21;
    // A pass whose row `row` (0-9) was fetched short: its three files may
    // differ from the fault-free ones in that row only.
    std::optional<std::size_t> shortPass;
    std::size_t shortRow = 0;
    bool shortRowHasNoName = false;
    std::optional<std::size_t> scanEndsAt;  // the scan's last IndexNumber
};

Expected endsWith(int exitCode, std::string out, std::size_t newBulletins) {
    Expected expected;
    expected.exitCode = exitCode;
    expected.out = std::move(out);
    expected.newBulletins = newBulletins;
    return expected;
}

// Where in the run an attempt falls: before the scan (0 user-file opens so
// far), in the scan (1) or in pass p (p + 2).
std::size_t phaseOf(const std::vector<FakeFileSystem::Attempt>& journal, std::size_t at) {
    std::size_t userFileOpens = 0;
    for (std::size_t i = 0; i < at; ++i) {
        if (journal[i].operation == FileOperation::open && journal[i].path.ends_with("\\USER.DAT")) {
            ++userFileOpens;
        }
    }
    return userFileOpens;
}

// The index record the fetch of a read belongs to: the read itself when it
// reads the index, the index read before it otherwise.
std::uint64_t indexNumberOf(const std::vector<FakeFileSystem::Attempt>& journal, std::size_t at) {
    for (std::size_t i = at + 1; i-- > 0;) {
        if (journal[i].operation == FileOperation::read && journal[i].path.ends_with("USERIDX.DAT")) {
            return journal[i].offset / userbase::kIndexRecordSize;
        }
    }
    return 0;
}

// A read that fails or comes up short at journal position `at`; in a pass,
// after it, the read of row `row`'s record alone (0-9) failing or coming up
// short as well.
Expected expectedForShortRead(const Reference& reference, std::size_t at, bool nameLost,
                              std::optional<std::size_t> row = {}) {
    const auto& journal = reference.clean.journal;
    const FakeFileSystem::Attempt& read = journal[at];
    Expected expected;
    if (read.path.ends_with("HK.DAT")) {
        return endsWith(1, textMode(run::failureMessage(Reason::configurationShort)), 0);
    }
    const std::size_t phase = phaseOf(journal, at);
    if (phase == 1) {
        // The scan takes a short read as the end of the user base.
        expected.scanEndsAt = indexNumberOf(journal, at);
        return expected;
    }
    expected.out = reference.clean.out;
    // A pass reads each file's records of its ten rows in one read; every
    // record that read did not deliver whole is read again at its own
    // offset, and the pass comes out as the fault-free one. Only when that
    // read of a row's record fails too does the row lose what it lost.
    if (!row) return expected;
    expected.shortPass = phase - 2;
    expected.shortRow = *row;
    expected.shortRowHasNoName = nameLost;
    return expected;
}

Expected expectedForFailure(const Reference& reference, FileOperation operation, std::size_t at) {
    const auto& journal = reference.clean.journal;
    const std::string& path = journal[at].path;
    const std::size_t phase = phaseOf(journal, at);
    switch (operation) {
        case FileOperation::read: return expectedForShortRead(reference, at, true);
        case FileOperation::open:
            if (path.ends_with("HK.DAT")) return endsWith(1, textMode(run::failureMessage(Reason::configurationMissing)), 0);
            if (phase == 0) return endsWith(1, run::failureMessage(Reason::userFileMissing), 0);
            if (phase == 1 && path.ends_with("USERIDX.DAT")) {
                return endsWith(1, run::failureMessage(Reason::indexFileMissing), 0);
            }
            {
                // The pass whose user files these are (the USER.DAT open
                // itself counts as its pass's first).
                const std::size_t pass = path.ends_with("\\USER.DAT") ? phase - 1 : phase - 2;
                return endsWith(1, reference.scanLine + progressOfPasses(pass) + run::failureMessage(Reason::userBaseMissingInPass, path),
                                pass * 3);
            }
        case FileOperation::create: {
            const std::size_t pass = phase - 2;
            return endsWith(2,
                            reference.scanLine + progressOfPasses(pass) +
                                run::failureMessage(Reason::bulletinCreate, path),
                            pass * 3);
        }
        default: {
            // A write, flush, close, rename or directory flush of the
            // bulletin at `path`. A category goes in place as a set: all
            // three are written and flushed before the first is renamed, so
            // a failure before the renames leaves the whole set old; a
            // rename that fails leaves the renditions renamed before it new;
            // the directory, flushed once after the last set's renames, fails
            // the run when it cannot be, with every bulletin new and the
            // first one renamed into it named.
            const auto paths = allBulletinPaths();
            const auto failing = static_cast<std::size_t>(
                std::find(paths.begin(), paths.end(), path) - paths.begin());
            const bool directory = operation == FileOperation::flushDirectory;
            const std::size_t pass = directory ? paths.size() / 3 - 1 : failing / 3;
            const std::size_t newBulletins = operation == FileOperation::rename ? failing
                                             : directory                        ? paths.size()
                                                                                : pass * 3;
            return endsWith(2,
                            reference.scanLine + progressOfPasses(pass + 1) +
                                run::failureMessage(Reason::bulletinWrite, path),
                            newBulletins);
        }
    }
}

// Equality of two files, shown by the first line where they differ.
::testing::AssertionResult sameFile(const std::optional<std::string>& got,
                                    const std::optional<std::string>& want) {
    if (got == want) return ::testing::AssertionSuccess();
    if (!got || !want) return ::testing::AssertionFailure() << (got ? "file exists" : "file missing");
    const auto gotLines = completeLines(*got);
    const auto wantLines = completeLines(*want);
    for (std::size_t i = 0; i < std::max(gotLines.size(), wantLines.size()); ++i) {
        const std::string g = i < gotLines.size() ? gotLines[i] : "(none)";
        const std::string w = i < wantLines.size() ? wantLines[i] : "(none)";
        if (g != w) {
            return ::testing::AssertionFailure() << "line " << i + 1 << ": got \"" << g << "\", want \""
                                                 << w << '"';
        }
    }
    return ::testing::AssertionFailure() << "differs after the last line end";
}

// The last IndexNumber the scan's progress line shows.
std::size_t lastUserRead(const std::string& out) {
    const std::string label = "Users read: ";
    const std::size_t at = out.rfind(label);
    if (at == std::string::npos) return 0;
    return std::stoul(out.substr(at + label.size()));
}

// Checks one faulty run against what it must have done. `what` names the fault.
void checkOutcome(const Reference& reference, const Outcome& got, const Expected& expected,
                  const std::string& what,
                  const std::function<Outcome(std::size_t)>& truncatedRun) {
    SCOPED_TRACE(what);
    const Outcome& clean = reference.clean;

    // The BBS's files are never changed, and nothing is left beside the
    // bulletins: every file present is a BBS file or one of the 21.
    EXPECT_EQ(got.bbsFiles, clean.bbsFiles);
    std::set<std::string> allowed(kBbsPaths.begin(), kBbsPaths.end());
    for (const std::string& path : allBulletinPaths()) allowed.insert(path);
    for (const std::string& path : got.paths) {
        EXPECT_TRUE(allowed.count(path)) << "left behind: " << path;
    }

    if (expected.scanEndsAt) {
        // The scan takes a short read as the end of the user base, wherever
        // it then stops: the run must be the fault-free run over a base that
        // ends there.
        const std::size_t stoppedAt = lastUserRead(got.out);
        ASSERT_GE(stoppedAt, 1u);
        const Outcome truncated = truncatedRun(stoppedAt);
        EXPECT_EQ(got.exitCode, 0);
        EXPECT_EQ(got.out, truncated.out);
        for (const auto& [path, file] : got.bulletins) {
            EXPECT_TRUE(sameFile(file, truncated.bulletins.at(path))) << path;
        }
        return;
    }
    EXPECT_EQ(got.exitCode, expected.exitCode);
    EXPECT_EQ(got.out, expected.out);

    const auto paths = allBulletinPaths();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::size_t pass = i / 3;
        const std::optional<std::string>& file = got.bulletins.at(paths[i]);
        if (expected.shortPass && pass == *expected.shortPass) continue;
        if (i < expected.newBulletins) {
            EXPECT_TRUE(sameFile(file, clean.bulletins.at(paths[i]))) << paths[i] << " is not the new bulletin";
        } else {
            EXPECT_TRUE(sameFile(file, oldBulletin(paths[i]))) << paths[i] << " lost its old content";
        }
    }
    if (!expected.shortPass) return;

    // The pass with the short fetch: well formed, and only the one row differs.
    const std::size_t pass = *expected.shortPass;
    const ranking::Category& category = ranking::kCategories[pass];
    std::optional<std::string> texts[3];
    for (int r = 0; r < 3; ++r) texts[r] = got.bulletins.at(paths[pass * 3 + r]);
    ASSERT_TRUE(texts[0] && texts[1] && texts[2]);
    EXPECT_EQ(test::bulletinProblems(category, {*texts[0], *texts[1], *texts[2]}, true),
              std::vector<std::string>{});
    for (int r = 0; r < 3; ++r) {
        const auto gotLines = completeLines(*texts[r]);
        const auto cleanLines = completeLines(*clean.bulletins.at(paths[pass * 3 + r]));
        ASSERT_EQ(gotLines.size(), cleanLines.size());
        for (std::size_t line = 0; line < gotLines.size(); ++line) {
            if (line != 7 + expected.shortRow) {
                EXPECT_EQ(gotLines[line], cleanLines[line]);
            }
        }
    }
    if (expected.shortRowHasNoName) {
        // Nothing of the user arrived: the name column starts with " #".
        const std::string row = completeLines(*texts[0]).at(7 + expected.shortRow);
        const std::string rank = expected.shortRow < 9 ? " " + std::to_string(expected.shortRow + 1) : "10";
        EXPECT_TRUE(row.starts_with("|  " + rank + "    #")) << row;
    }
}

class FaultInjection : public ::testing::TestWithParam<std::size_t> {};

// Every attempt of every kind fails once, by its ordinal; then every read
// that delivers bytes delivers fewer (one short, half). A read that
// delivers nothing is the same as a failed one.
TEST_P(FaultInjection, EveryFileOperationFailsInTurn) {
    const std::size_t indexRecords = GetParam();
    const Reference reference = referenceRun(indexRecords);
    ASSERT_EQ(reference.clean.exitCode, 0);
    ASSERT_EQ(test::bulletinSetProblems(
                  [&](const std::string& path) { return reference.clean.bulletins.at(path); },
                  kTexts.bulletinDir, true),
              std::vector<std::string>{});

    std::map<std::size_t, Outcome> truncatedRuns;
    const auto truncatedRun = [&](std::size_t records) -> Outcome {
        auto it = truncatedRuns.find(records);
        if (it == truncatedRuns.end()) it = truncatedRuns.emplace(records, runWith(records, {})).first;
        return it->second;
    };

    int faults = 0;
    const auto& journal = reference.clean.journal;
    std::map<FileOperation, int> perOperation;
    for (const FileOperation operation : kOperations) {
        int ordinal = 0;
        for (std::size_t at = 0; at < journal.size(); ++at) {
            if (journal[at].operation != operation) continue;
            const int target = ++ordinal;
            const Outcome got = runWith(indexRecords, [&](FakeFileSystem& files) {
                files.failWhen = [&files, operation, target](FileOperation op, const std::string&) {
                    return op == operation && files.count(op) == target;
                };
            });
            checkOutcome(reference, got, expectedForFailure(reference, operation, at),
                         std::string(platform::operationName(operation)) + " #" + std::to_string(target) +
                             " (" + journal[at].path + ")",
                         truncatedRun);
            ++faults;
            ++perOperation[operation];
        }
    }
    EXPECT_EQ(perOperation[FileOperation::open], 3 + 2 * 7);
    EXPECT_EQ(perOperation[FileOperation::create], 21);
    for (const FileOperation operation : {FileOperation::write, FileOperation::flush,
                                          FileOperation::close, FileOperation::rename}) {
        EXPECT_EQ(perOperation[operation], 21) << platform::operationName(operation);
    }
    EXPECT_EQ(perOperation[FileOperation::flushDirectory], 1);  // once per run, after the last set

    // Reads that deliver fewer bytes than asked for.
    struct Shortfall {
        const char* name;
        std::size_t (*delivered)(std::size_t wanted);
    };
    const Shortfall shortfalls[] = {
        {"one byte short", [](std::size_t wanted) { return wanted - 1; }},
        {"half", [](std::size_t wanted) { return wanted / 2; }},
    };
    const auto& delivering = reference.clean.deliveringReads;
    for (const Shortfall& shortfall : shortfalls) {
        for (std::size_t n = 0; n < delivering.size(); ++n) {
            const std::size_t at = delivering[n];
            std::size_t calls = 0;
            const Outcome got = runWith(indexRecords, [&](FakeFileSystem& files) {
                files.limitRead = [&calls, n, &shortfall](const std::string&, std::uint64_t, std::size_t wanted) {
                    return calls++ == n ? shortfall.delivered(wanted) : wanted;
                };
            });
            // A short index record stops the fetch before the user record;
            // a user record cut this little still holds the name.
            const bool indexRead = journal[at].path.ends_with("USERIDX.DAT");
            const bool nameLost = indexRead || shortfall.delivered(userbase::kUserRecordSize) <
                                                   userbase::kUserNameOffset + 1;
            checkOutcome(reference, got, expectedForShortRead(reference, at, nameLost),
                         std::string("read ") + shortfall.name + " #" + std::to_string(n + 1) + " (" +
                             journal[at].path + " at " + std::to_string(journal[at].offset) + ")",
                         truncatedRun);
            ++faults;
        }
    }
    // A small base's pass reads each user file once: its index records,
    // then the user records they name.
    std::vector<std::size_t> passReads;  // journal positions
    for (std::size_t at = 0; at < journal.size(); ++at) {
        if (journal[at].operation == FileOperation::read && phaseOf(journal, at) >= 2) passReads.push_back(at);
    }
    ASSERT_EQ(passReads.size(), 2 * ranking::kCategoryCount);
    for (std::size_t p = 0; p < passReads.size(); ++p) {
        EXPECT_TRUE(journal[passReads[p]].path.ends_with(p % 2 == 0 ? "USERIDX.DAT" : "\\USER.DAT")) << p;
    }
    // That read failing, and then the read of one row's record on its own
    // failing or coming up short too: the row's fetch is the one that came
    // up short, as when every record had a read of its own.
    for (const std::size_t at : passReads) {
        std::size_t target = 0;  // the read's ordinal among all reads
        for (std::size_t i = 0; i <= at; ++i) target += journal[i].operation == FileOperation::read ? 1 : 0;
        const bool indexRead = journal[at].path.ends_with("USERIDX.DAT");
        for (std::size_t row = 0; row < ranking::kRanksShown; ++row) {
            const Shortfall fails = {"fails", nullptr};
            for (const Shortfall* then : {&fails, &shortfalls[0], &shortfalls[1]}) {
                std::size_t reads = 0;
                const std::size_t own = target + 1 + row;  // the row's own read
                const Outcome got = runWith(indexRecords, [&](FakeFileSystem& files) {
                    files.failWhen = [&](FileOperation op, const std::string&) {
                        if (op != FileOperation::read) return false;
                        ++reads;
                        return reads == target || (then->delivered == nullptr && reads == own);
                    };
                    files.limitRead = [&](const std::string&, std::uint64_t, std::size_t wanted) {
                        return then->delivered != nullptr && reads == own ? then->delivered(wanted) : wanted;
                    };
                });
                const bool nameLost = indexRead || then->delivered == nullptr ||
                                      then->delivered(userbase::kUserRecordSize) < userbase::kUserNameOffset + 1;
                checkOutcome(reference, got, expectedForShortRead(reference, at, nameLost, row),
                             std::string("read #") + std::to_string(target) + " (" + journal[at].path +
                                 ") fails, then row " + std::to_string(row + 1) + "'s own read " + then->name,
                             truncatedRun);
                ++faults;
            }
        }
    }
    std::cout << "[ faults   ] " << faults << " distinct faults injected over " << indexRecords
              << " index records, all survived\n";
    RecordProperty("faults", faults);
}

// A base with more than ten users, and one with fewer than ten, whose empty
// slots fetch index record 0 in every pass.
INSTANTIATE_TEST_SUITE_P(Bases, FaultInjection, ::testing::Values(std::size_t{14}, std::size_t{6}),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::to_string(info.param) + "Users";
                         });

// The same faults on a real disk: the executable, with writes past a file
// size limit failing as on a full disk (EFBIG instead of ENOSPC), against
// files in a temporary directory with old bulletins in place. The limit lets
// TOPPOST.ASC be written whole and stops TOPPOST.ANS part-way: the set of
// three goes in place together, so TOPPOST.ASC keeps its old content too.
TEST(PosixFaults, AFullDiskKeepsTheOldBulletins) {
    HK_POSIX_ONLY("RLIMIT_FSIZE stands in for a full disk; Windows has no such limit and wine no volume to fill");
    namespace fs = std::filesystem;
    test::TempDir dir;
    const std::string root = dir.path().string();
    const config::Configuration texts{kTexts.bbsName, kTexts.sysopName, root + "/DATA/", root + "/BULL/"};
    const test::FixtureBase base = fixtureBase(14);
    const test::UserFiles userFiles = test::buildUserFiles(base);
    test::writeHostFile(dir.path() / "HK.DAT", test::encodeConfigRecord(texts, 6141, base.filler));
    test::writeHostFile(dir.path() / "DATA" / "USERIDX.DAT", userFiles.index);
    test::writeHostFile(dir.path() / "DATA" / "USER.DAT", userFiles.users);
    std::vector<std::string> paths;
    for (const ranking::Category& category : ranking::kCategories) {
        for (const bulletin::Rendition rendition : bulletin::kRenditions) {
            paths.push_back(bulletinPath(texts.bulletinDir, category, rendition));
            test::writeHostFile(paths.back(), oldBulletin(paths.back()));
        }
    }

    // The bulletins do not depend on where the files are: the fault-free
    // run over the fake file system gives the new content.
    const Reference reference = referenceRun(14);
    const std::string newPostAsc = *reference.clean.bulletins.at(allBulletinPaths()[0]);
    ASSERT_LT(newPostAsc.size(), reference.clean.bulletins.at(allBulletinPaths()[1])->size());

    test::HostRunOptions options;
    options.workingDirectory = root;
    options.environment = {{"HK", root}};
    options.fileSizeLimit = newPostAsc.size();
    const test::HostRunResult result = test::runHostProgram(HK_RANKER_EXE, options);

    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, reference.scanLine + progressOfPasses(1) +
                              run::failureMessage(Reason::bulletinWrite, paths[1]));
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(test::readHostFile(paths[i]), oldBulletin(paths[i])) << paths[i];
    }
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(dir.path() / "BULL")) {
        ++entries;
        EXPECT_EQ(entry.path().filename().string().rfind('.', 0), std::string::npos)
            << "temporary file left: " << entry.path();
    }
    EXPECT_EQ(entries, 21u);
}

}  // namespace
}  // namespace hk
