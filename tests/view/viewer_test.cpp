// hkview's run sequence over the in-memory platform: every failure of an
// output file, of standard output and of HK.DAT reaches standard error as
// its one message and exit status, and a failed output file keeps its old
// content.
#include "view/viewer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/fake_platform.h"
#include "ranking/category.h"
#include "sample_bulletins.h"
#include "support/fixture.h"
#include "support/host_run.h"
#include "view/decode.h"
#include "view/failures.h"
#include "view/render.h"

namespace hk::view {
namespace {

using platform::FileOperation;

// What one run left behind: its exit status and copies of the two captured streams, so later runs
// and clears do not change an Outcome already returned.
struct Outcome {
    int exitCode;
    std::string out;
    std::string err;
};

// One in-memory platform and short names for the parts the tests touch. The references are bound
// to members of this object's own fake, so a copy of the struct would still point at the
// original's buffers.
struct FakeViewer {
    platform::FakePlatform fake;
    platform::FakeByteOutput& out = fake.bytesOut;
    platform::FakeByteOutput& err = fake.bytesErr;
    platform::FakeDirectorySets& sets = fake.directorySets;

    // Nothing is reset here: files, environment, switches and captured bytes carry over to the
    // next run of the same FakeViewer. A test that runs twice and compares a whole stream has to
    // clear its bytes in between.
    Outcome run(const std::vector<std::string>& arguments) {
        shell::Host host = fake.platform();
        const int exitCode = runViewer(host, arguments);
        return {exitCode, out.bytes, fake.bytesErr.bytes};
    }
};

// at() throws for a name without a sample, so a mistyped name stops the test instead of feeding it
// an empty bulletin.
const std::string& bulletin(const char* name) { return test::sampleBulletins().at(name); }

TEST(Viewer, AFailedOutputFileKeepsItsOldContentAndSaysWhy) {
    // The steps an output file goes through, each failed in turn. All of them must give the same
    // message, exit status and untouched file, whichever step broke.
    for (const FileOperation failing : {FileOperation::create, FileOperation::write, FileOperation::flush,
                                        FileOperation::close, FileOperation::rename}) {
        SCOPED_TRACE(platform::operationName(failing));
        // Built anew for each step, so no file or message of the previous pass can satisfy the
        // checks.
        FakeViewer viewer;
        viewer.fake.files.setFile("TOPPOST.ANS", bulletin("TOPPOST.ANS"));
        viewer.fake.files.setFile("top10.html", "old page");
        // The predicate compares with the final name even for create and write, so the injected
        // failure depends on the platform reporting those steps under the name of the file to be
        // replaced, not under a temporary's.
        viewer.fake.files.failWhen = [&](FileOperation operation, const std::string& path) {
            return operation == failing && path == "top10.html";
        };
        const Outcome outcome = viewer.run({"--html", "-o", "top10.html", "TOPPOST.ANS"});
        EXPECT_EQ(outcome.exitCode, kExitFileError);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "hkview: cannot write top10.html: Input/output error (failure injected by the test)\n");
        EXPECT_EQ(viewer.fake.files.contents("top10.html"), "old page");
        // Exactly two names: no temporary may stay behind. The order ignores case ('1' before 'P'
        // after "top"); compared by bytes, TOPPOST.ANS would come first.
        EXPECT_EQ(viewer.fake.files.paths(), (std::vector<std::string>{"top10.html", "TOPPOST.ANS"}));
    }
}

TEST(Viewer, AnOutputFileIsReplacedOnlyWhenEveryInputWasRead) {
    FakeViewer viewer;
    viewer.fake.files.setFile("TOPPOST.ANS", bulletin("TOPPOST.ANS"));
    viewer.fake.files.setFile("top.txt", "old text");
    // The readable bulletin is named first, so the run meets the missing one after it already has
    // something to write.
    const Outcome missing = viewer.run({"-o", "top.txt", "TOPPOST.ANS", "TOPCALL.ANS"});
    EXPECT_EQ(missing.exitCode, kExitFileError);
    EXPECT_EQ(missing.err, "hkview: cannot read TOPCALL.ANS: No such file or directory\n");
    EXPECT_EQ(viewer.fake.files.contents("top.txt"), "old text");

    viewer.fake.files.setFile("TOPCALL.ANS", bulletin("TOPCALL.ANS"));
    viewer.fake.bytesErr.bytes.clear();
    const Outcome both = viewer.run({"-o", "top.txt", "TOPPOST.ANS", "TOPCALL.ANS"});
    EXPECT_EQ(both.exitCode, kExitSuccess);
    EXPECT_EQ(both.err, "");
    // The texts follow each other in argument order with nothing between them, and uncoloured,
    // since they go to a file.
    EXPECT_EQ(viewer.fake.files.contents("top.txt"),
              toTerminalText(decode(bulletin("TOPPOST.ANS"), Rendition::ansi), false) +
                  toTerminalText(decode(bulletin("TOPCALL.ANS"), Rendition::ansi), false));
}

TEST(Viewer, StandardOutputFailingIsReported) {
    FakeViewer viewer;
    viewer.fake.files.setFile("TOPPOST.ANS", bulletin("TOPPOST.ANS"));
    viewer.out.failWrites = true;
    // The first list names its type because a bare inner brace list gives the loop nothing to
    // deduce the element type from. --help and --version are included because they write to the
    // same failing stream.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"TOPPOST.ANS"}, {"--html", "TOPPOST.ANS"}, {"--help"}, {"--version"}}) {
        // One viewer serves all the passes, so without this the second pass would compare two
        // messages with one.
        viewer.fake.bytesErr.bytes.clear();
        const Outcome outcome = viewer.run(arguments);
        EXPECT_EQ(outcome.exitCode, kExitFileError) << arguments.front();
        EXPECT_EQ(outcome.err,
                  "hkview: cannot write to standard output: Input/output error (failure injected by the test)\n")
            << arguments.front();
    }
}

TEST(Viewer, StandardInputAndColourOnATerminal) {
    FakeViewer viewer;
    // 0x1A is the DOS end-of-file character. The expected screen is decoded from the bulletin
    // alone, so the trailer must not show. "-" has no extension either, so the Avatar rendition
    // cannot come from a file name.
    viewer.fake.files.standardInput = bulletin("TOPPOST.AVT") + "\x1a trailer";
    viewer.out.terminal = true;
    const Screen screen = decode(bulletin("TOPPOST.AVT"), Rendition::avatar);
    EXPECT_EQ(viewer.run({"-"}).out, toTerminalText(screen, true));
    viewer.out.bytes.clear();
    // Standard output is still a terminal here, so NO_COLOR alone must turn the colour off.
    viewer.fake.environment.variables["NO_COLOR"] = "1";
    // Set again without the trailer. The -o run below reads this same text once more, so it relies
    // on a run not using up the fake's input.
    viewer.fake.files.standardInput = bulletin("TOPPOST.AVT");
    EXPECT_EQ(viewer.run({"-"}).out, toTerminalText(screen, false));
    // To a file the text is not coloured, even with a terminal on standard output.
    viewer.fake.environment.variables.clear();
    EXPECT_EQ(viewer.run({"-o", "t.txt", "-"}).exitCode, kExitSuccess);
    EXPECT_EQ(viewer.fake.files.contents("t.txt"), toTerminalText(screen, false));
}

TEST(Viewer, TheBbsBulletinsThroughHkDat) {
    // The bulletin directory must end in its backslash, because file names are appended to it
    // directly below.
    const config::Configuration texts{"The Hollyhock Garden BBS", "Marguerite Quill", "C:\\HK\\DATA\\",
                                      "C:\\HK\\BULLETIN\\"};
    FakeViewer viewer;
    viewer.fake.environment.variables["HK"] = "C:\\HK";
    // HK.DAT missing, then shorter than its record.
    const Outcome missing = viewer.run({"--html", "--bbs"});
    EXPECT_EQ(missing.exitCode, kExitFileError);
    // HK as the host's shell writes it: quoted on a POSIX host, as it is for cmd.exe.
    const std::string hk = HK_ON_HOST("HK='C:\\HK'", "HK=C:\\HK");
    EXPECT_EQ(missing.err, "hkview: cannot read the BBS configuration: C:\\HK\\HK.DAT (" + hk +
                               ", HK_DRIVE_C unset): No such file or directory\n");
    viewer.fake.files.setFile("C:\\HK\\HK.DAT", "short");
    viewer.fake.bytesErr.bytes.clear();
    const Outcome short_ = viewer.run({"--html", "--bbs"});
    EXPECT_EQ(short_.exitCode, kExitFileError);
    EXPECT_EQ(short_.err,
              "hkview: the BBS configuration is shorter than its record: C:\\HK\\HK.DAT (" + hk + ", HK_DRIVE_C unset)\n");

    viewer.fake.files.setFile("C:\\HK\\HK.DAT", hk::test::encodeConfigRecord(texts));
    for (const ranking::Category& category : ranking::kCategories) {
        // Both renditions are present so that the choice between them is tested: the journal check
        // below expects plain --bbs to open the .ANS files only.
        for (const char* extension : {".AVT", ".ANS"}) {
            const std::string name = "TOP" + std::string(category.code) + extension;
            viewer.fake.files.setFile(texts.bulletinDir + name, bulletin(name.c_str()));
        }
    }
    // The modification time behind the page's "As of" line: 1797984000 is midnight UTC on
    // 2026-12-23, and the remaining 48660 seconds are 13 hours and 31 minutes.
    viewer.fake.files.modifiedSeconds = 1798032660;
    viewer.fake.bytesErr.bytes.clear();
    const Outcome page = viewer.run({"--html", "--bbs=avatar"});
    EXPECT_EQ(page.exitCode, kExitSuccess);
    EXPECT_EQ(page.err, "");
    EXPECT_NE(page.out.find("<title>The Hollyhock Garden BBS</title>"), std::string::npos);
    EXPECT_NE(page.out.find("<p>As of 2026-12-23 13:31 UTC</p>"), std::string::npos);
    std::size_t at = 0;
    for (const ranking::Category& category : ranking::kCategories) {
        // The title without its first and last character: a title of 21 characters gives a heading
        // of 19.
        const std::string heading(category.title.substr(1, category.title.size() - 2));
        // Each search starts at the previous match, so the headings must come in category order.
        // Once one is missing, at is npos and the later searches fail too.
        at = page.out.find("<h2>" + heading + "</h2>", at);
        EXPECT_NE(at, std::string::npos) << heading;
    }
    // HK.DAT, then the bulletins HK.DAT names, in category order.
    std::vector<std::string> expected{"C:\\HK\\HK.DAT"};
    for (const ranking::Category& category : ranking::kCategories) {
        expected.push_back(texts.bulletinDir + "TOP" + std::string(category.code) + ".ANS");
    }
    // Switched on only now, so that the opens of the earlier runs are not counted.
    viewer.fake.files.keepJournal = true;
    EXPECT_EQ(viewer.run({"--bbs"}).exitCode, kExitSuccess);
    std::vector<std::string> opened;
    for (const auto& attempt : viewer.fake.files.journal()) {
        if (attempt.operation == FileOperation::open) opened.push_back(attempt.path);
    }
    // Whole lists are compared, so an extra open, a repeated one or a different order fails as
    // well.
    EXPECT_EQ(opened, expected);
}

// --site --bbs: hkranker's boards and those of hkstats' periods that are
// there, published; the charts of those periods that are there on them.
TEST(Viewer, TheSiteOfEveryBoardThereIs) {
    const config::Configuration texts{"The Hollyhock Garden BBS", "Marguerite Quill", "C:\\HK\\DATA\\",
                                      "C:\\HK\\BULLETIN\\"};
    FakeViewer viewer;
    viewer.fake.environment.variables["HK"] = "C:\\HK";
    viewer.fake.files.setFile("C:\\HK\\HK.DAT", hk::test::encodeConfigRecord(texts));
    for (const ranking::Category& category : ranking::kCategories) {
        const std::string name = "TOP" + std::string(category.code) + ".ANS";
        viewer.fake.files.setFile(texts.bulletinDir + name, bulletin(name.c_str()));
        // Only the month's boards from hkstats.
        viewer.fake.files.setFile(texts.bulletinDir + "MO" + std::string(category.code) + ".ANS",
                                  bulletin(name.c_str()));
    }
    // The month has a page for its chart; the year has no boards, so its chart must not appear in
    // the listing checked below.
    viewer.fake.files.setFile("/charts/month-activity.svg", "<svg>month</svg>");
    viewer.fake.files.setFile("/charts/year-climb.svg", "<svg>no year page</svg>");
    viewer.fake.files.modifiedSeconds = 1798032660;
    viewer.sets.addDirectory("/www");

    const Outcome site = viewer.run({"--site", "/www/site", "--bbs", "--charts", "/charts"});
    EXPECT_EQ(site.exitCode, kExitSuccess) << site.err;
    EXPECT_EQ(site.err, "");
    EXPECT_EQ(site.out, "");
    EXPECT_EQ(viewer.sets.list("/www/site"), (std::vector<std::string>{"index.html", "month-activity.svg", "month.html"}));
    // An absent page becomes an empty string, which fails the searches below instead of throwing.
    const std::string month = viewer.sets.read("/www/site/month.html").value_or("");
    EXPECT_NE(month.find("<img src=\"month-activity.svg\" alt=\"The BBS's calls, posts, minutes and transfers, this "
                         "month\">"),
              std::string::npos);
    EXPECT_NE(month.find("<p>As of 2026-12-23 13:31 UTC</p>"), std::string::npos);
    EXPECT_EQ(viewer.sets.read("/www/site/month-activity.svg"), "<svg>month</svg>");

    // A chart that is there but cannot be read stops the publication.
    viewer.fake.files.failWhen = [](FileOperation operation, const std::string& path) {
        return operation == FileOperation::open && path == "/charts/month-activity.svg";
    };
    const Outcome unreadable = viewer.run({"--site", "/www/site", "--bbs", "--charts", "/charts"});
    EXPECT_EQ(unreadable.exitCode, kExitFileError);
    // The search for the colon starts at 30, inside the path, to pass the one after "hkview" at 6.
    // It finds the one at 46, so the system's reason is left out of the comparison.
    EXPECT_EQ(unreadable.err.substr(0, unreadable.err.find(':', 30)), "hkview: cannot read /charts/month-activity.svg");
    // The link still leads to the first publication, so the failed run replaced nothing.
    EXPECT_EQ(viewer.sets.linkTarget("/www/site").value(), "site.1");
    viewer.fake.files.failWhen = nullptr;
    viewer.err.bytes.clear();

    // A file not named as a board has no place on the site.
    viewer.fake.files.setFile("notes.ans", "hello");
    const Outcome named = viewer.run({"--site", "/www/site", "notes.ans"});
    EXPECT_EQ(named.exitCode, kExitUsageError);
    // Only the first line of the message is compared.
    EXPECT_EQ(named.err.substr(0, named.err.find('\n')),
              "hkview: --site: notes.ans is not named as a board (TOP*, WK*, MO*, YR*, AL* and a category)");
    EXPECT_EQ(viewer.sets.linkTarget("/www/site").value(), "site.1");
}

// hkview --html on hkstats' boards: each headed with its period and
// category, the page titled with the BBS's name.
TEST(Viewer, ThePageOfPeriodBoards) {
    FakeViewer viewer;
    // The contents are the TOP samples, so "This month" and "This week" can come only from the
    // file names, in either case of letters. No HK.DAT is set up here, so the BBS's name has to
    // come from the bulletins.
    viewer.fake.files.setFile("MOPOST.ANS", bulletin("TOPPOST.ANS"));
    viewer.fake.files.setFile("wkcall.ans", bulletin("TOPCALL.ANS"));
    const Outcome page = viewer.run({"--html", "MOPOST.ANS", "wkcall.ans"});
    EXPECT_EQ(page.exitCode, kExitSuccess) << page.err;
    EXPECT_NE(page.out.find("<title>The Hollyhock Garden BBS</title>"), std::string::npos);
    EXPECT_NE(page.out.find("<h2>This month: Top Ten BBS Posters</h2>"), std::string::npos);
    EXPECT_NE(page.out.find("<h2>This week: Top Ten BBS Callers</h2>"), std::string::npos);
}

}  // namespace
}  // namespace hk::view
