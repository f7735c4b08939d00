// hkstats's command line: its help and version, the usage-error form, "--"
// and the lines every option of its table accepts.
#include "stats/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "stats/error.h"
#include "stats_fixture.h"

namespace hk::stats {
namespace {

// Each line goes through a whole run of the program, so the exit status and both output streams
// are checked together. The expected help is read from a file and compared byte for byte, which
// means a change to the help text needs the same change in that file.
TEST(StatsCommandLine, HelpAndVersionInTheirShortAndLongSpellings) {
    test::DiskBbs bbs;
    std::string golden = test::readHostFile(std::string(HK_SOURCE_DIR) + "/tests/stats/golden/help.txt");
    // The macro is tested by an ordinary if, not by the preprocessor, so it has to be defined with
    // a value in either build and both branches are compiled.
    if (!HK_STATS_CHARTS) {
        // A build without cairo says so under chart.
        const std::string chart = "the top N posters' climb (--what)\n";
        const std::size_t at = golden.find(chart);
        // Stops the test before the insertion: npos plus the length of the text wraps round to a
        // small offset, and the note would land near the top of the help.
        ASSERT_NE(at, std::string::npos);
        // The searched text ends in its newline, so the note becomes a line of its own directly
        // below it.
        golden.insert(at + chart.size(), "                     (not available: this hkstats was built without cairo)\n");
    }
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
    };
    // Built only after the help text has been adjusted, because each row takes its own copy of it.
    const Case cases[] = {
        {{"-h"}, golden},
        {{"--help"}, golden},
        {{"top", "--bogus", "-h"}, golden},  // either word before "--" wins
        {{"-V"}, "hkstats (HKRanker) 1.00\n"},
        {{"record", "--version"}, "hkstats (HKRanker) 1.00\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        test::StatsOutput output;
        EXPECT_EQ(bbs.run(test::kSomeNight, c.arguments, output), 0);
        EXPECT_EQ(output.out, c.out);
        EXPECT_EQ(output.err, "");
    }
    // The help lists every option of the table.
    for (const OptionSpec& option : kOptions) {
        // The name and the value's name must stand side by side with one space between them, so a
        // value name changed in the table but not in the expected help fails here.
        EXPECT_NE(golden.find(std::string(option.longName) + " " + std::string(option.valueName)), std::string::npos)
            << option.longName;
    }
}

TEST(StatsCommandLine, AUsageErrorIsOneLineAndThePointerToHelp) {
    test::DiskBbs bbs;
    struct Case {
        std::vector<std::string> arguments;
        const char* what;
    };
    // The numbers sit at the edges: 1000001 is one past the limit, and 18446744073709551617 is
    // 2^64 + 1, which would wrap to an acceptable 1 if overflow went unnoticed. 2026-02-30 has the
    // right shape but is no day of the calendar. A format given before its command is still judged
    // by that command: csv suits top but not chart. For record, "7" is refused as an operand, and
    // so is a second directory.
    const Case cases[] = {
        {{"top", "--bogus"}, "unknown option --bogus"},
        {{"top", "--previous=yes"}, "option --previous takes no value"},
        {{"top", "--top", "x"}, "option --top takes a number from 1 to 1000000"},
        {{"top", "--top", "1000001"}, "option --top takes a number from 1 to 1000000"},
        {{"top", "--top", "18446744073709551617"}, "option --top takes a number from 1 to 1000000"},
        {{"top", "--since", "2026-11-01", "--until", "2026-02-30"}, "option --until takes a date, YYYY-MM-DD"},
        {{"top", "--since", "2026-13-01"}, "option --since takes a date, YYYY-MM-DD"},
        {{"bulletins", "--exclude-names="}, "option --exclude-names needs a file name"},
        {{"top", "--format"}, "option --format needs a value"},
        {{"fetch"}, "unknown command 'fetch' (record, top, bulletins or chart)"},
        {{"chart", "--what", "pie"}, "option --what takes activity or climb"},
        {{"chart", "--what"}, "option --what needs a value"},
        {{"--format=csv", "chart"}, "option --format of chart takes svg or png"},
        {{"top", "--format", "svg"}, "option --format takes text, json or csv"},
        {{"top", "--what", "climb"}, "--what goes with chart"},
        {{"chart", "--accept-earlier"}, "--at and --accept-earlier are for record"},
        {{"record", "--at="}, "option --at takes YYYY-MM-DD[THH:MM[:SS]][Z]"},
        {{"record", "--accept-earlier=yes"}, "option --accept-earlier takes no value"},
        {{"record", "7"}, "record takes no option but --db, --at and --accept-earlier"},
        {{"record", "--at", "2026-11-30", "/a", "/b"}, "record takes no option but --db, --at and --accept-earlier"},
        {{"top", "--at", "2026-11-30"}, "--at and --accept-earlier are for record"},
        {{"bulletins", "--accept-earlier"}, "--at and --accept-earlier are for record"},
    };
    for (const Case& c : cases) {
        test::StatsOutput output;
        EXPECT_EQ(bbs.run(test::kSomeNight, c.arguments, output), kExitUsage) << c.what;
        EXPECT_EQ(output.out, "");
        // The whole of standard error is compared, so a second complaint or a missing newline
        // fails too. The rows hold only the part between the program's name and the pointer to
        // help.
        EXPECT_EQ(output.err, std::string("hkstats: ") + c.what + "\nTry 'hkstats --help' for more information.\n");
    }
}

// These lines are only parsed, not run. A row that gives no option shows the defaults: this month,
// not the previous one, ten places, text. The first operand is the command even when it follows
// "--", as in "-- bulletins -V", where "-V" is then left as an operand.
TEST(StatsCommandLine, AcceptedLines) {
    struct Case {
        std::vector<std::string> arguments;
        Command command;
        PeriodKind period;
        bool previous;
        std::size_t top;
        OutputFormat format;
        std::vector<std::string> userNumbers;
    };
    // clang-format off
    const Case cases[] = {
        {{"record"},                                Command::record,    PeriodKind::month, false, 10, OutputFormat::text, {}},
        {{"--db", "h.sqlite", "record"},            Command::record,    PeriodKind::month, false, 10, OutputFormat::text, {}},
        {{"top", "--period=week", "--previous"},    Command::top,       PeriodKind::week,  true,  10, OutputFormat::text, {}},
        {{"top", "--top", "3", "--format", "json"}, Command::top,       PeriodKind::month, false, 3,  OutputFormat::json, {}},
        {{"top", "--top", "1000000"},               Command::top,       PeriodKind::month, false, 1000000, OutputFormat::text, {}},
        {{"top", "--since", "2026-01-01"},          Command::top,       PeriodKind::range, false, 10, OutputFormat::text, {}},
        {{"top", "-5", "7", "--format=csv"},        Command::top,       PeriodKind::month, false, 10, OutputFormat::csv,  {"-5", "7"}},
        {{"top", "--", "--help", "-x"},             Command::top,       PeriodKind::month, false, 10, OutputFormat::text, {"--help", "-x"}},
        {{"--", "bulletins", "-V"},                 Command::bulletins, PeriodKind::month, false, 10, OutputFormat::text, {"-V"}},
        {{"bulletins", "--period", "year", "12"},   Command::bulletins, PeriodKind::year,  false, 10, OutputFormat::text, {"12"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        const auto parsed = parseCommandLine(c.arguments);
        // The message after the assertion is evaluated only when it fails. That matters because
        // std::get throws when the variant holds the other type, here on every line that parsed.
        ASSERT_TRUE(std::holds_alternative<Options>(parsed))
            << c.arguments.front() << ": " << std::get<UsageError>(parsed).message;
        const Options& options = std::get<Options>(parsed);
        EXPECT_EQ(options.command, c.command) << c.arguments.front();
        // A --since alone is enough to turn the period into a range.
        EXPECT_EQ(options.period.kind, c.period) << c.arguments.front();
        EXPECT_EQ(options.period.previous, c.previous) << c.arguments.front();
        EXPECT_EQ(options.top, c.top) << c.arguments.front();
        EXPECT_EQ(options.format, c.format) << c.arguments.front();
        // The operands after the command are kept as text in the order given. Parsing does not
        // check that they are numbers, so "--help" and "-x" after "--" arrive unchanged.
        EXPECT_EQ(options.userNumbers, c.userNumbers) << c.arguments.front();
    }
    const auto output = parseCommandLine({"top", "-o", "list.txt", "--exclude-names", "optout.txt"});
    ASSERT_TRUE(std::holds_alternative<Options>(output));
    EXPECT_EQ(std::get<Options>(output).outputFile, "list.txt");
    EXPECT_EQ(std::get<Options>(output).excludeNamesFile, "optout.txt");
    // If this line were refused, std::get would throw and the test would fail that way, without an
    // assertion of its own.
    EXPECT_EQ(std::get<Options>(parseCommandLine({"--db=h.sqlite", "record"})).database, "h.sqlite");
    // record's own: a time, a directory of restored user files after it,
    // and a time before the newest sample taken on purpose.
    struct Backfill {
        std::vector<std::string> arguments;
        // No value means the option was not given. It cannot stand for an empty one, since "--at="
        // is a usage error.
        std::optional<std::string> at;
        std::optional<std::string> backupDir;
        bool acceptEarlier;
    };
    const Backfill backfills[] = {
        {{"record", "--at", "2026-11-30"}, "2026-11-30", std::nullopt, false},
        {{"record", "--at=2026-11-30T04:30Z", "/srv/backup/1130"}, "2026-11-30T04:30Z", "/srv/backup/1130", false},
        {{"record", "--accept-earlier"}, std::nullopt, std::nullopt, true},
    };
    for (const Backfill& b : backfills) {
        const auto parsed = parseCommandLine(b.arguments);
        // Failures are labelled with the second argument because the first is "record" in each
        // row; a new row therefore needs at least two.
        ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << b.arguments[1];
        const Options& options = std::get<Options>(parsed);
        EXPECT_EQ(options.at, b.at) << b.arguments[1];
        EXPECT_EQ(options.backupDir, b.backupDir) << b.arguments[1];
        EXPECT_EQ(options.acceptEarlier, b.acceptEarlier) << b.arguments[1];
        // The operand after record is a directory, so it must end up in backupDir and not among
        // the user numbers, where top and bulletins put theirs.
        EXPECT_TRUE(options.userNumbers.empty()) << b.arguments[1];
    }
}

}  // namespace
}  // namespace hk::stats
