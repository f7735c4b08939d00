// The shared option parser over a small table of its own: the conventions
// every program's command line follows, whatever its options.
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace hk::shell {
namespace {

enum class Id {
    flag,
    file,
    when,
};

// clang-format off
constexpr std::array<OptionSpec<Id>, 3> kTable{{
    {Id::flag, 'f',  "--flag", "",         Takes::nothing,     "",     "a flag", ""},
    {Id::file, 'o',  "--file", "",         Takes::value,       "FILE", "a file\nover two lines", "needs a file name"},
    {Id::when, '\0', "--when", "--whence", Takes::joinedValue, "WHEN", "an optional value", "takes now or later"},
}};
// clang-format on

// Each option given as "id=value" ("id" alone without a value), then the
// operands after "|".
std::string shown(const CommandLine<Id>& line) {
    std::string text;
    for (const GivenOption<Id>& given : line.options) {
        text += given.name;
        if (given.value) text += "=" + *given.value;
        text += " ";
    }
    text += "|";
    for (const std::string& operand : line.operands) text += " " + operand;
    return text;
}

TEST(OptionParser, AcceptedLines) {
    struct Case {
        std::vector<std::string> arguments;
        ParseRules rules;
        const char* expected;
    };
    // clang-format off
    const Case cases[] = {
        {{"a", "--flag", "b"},            {},     "--flag | a b"},
        {{"-f", "-o", "x", "--file=y"},   {},     "-f -o=x --file=y |"},
        {{"--file", "--flag"},            {},     "--file=--flag |"},         // a value may look like an option
        {{"--file"},                      {},     "--file |"},                // missing: the program says what it needed
        {{"--when", "later"},             {},     "--when | later"},          // an optional value only joined
        {{"--whence=now"},                {},     "--whence=now |"},
        {{"--", "--flag", "-o", "--"},    {},     "| --flag -o --"},
        {{"-", "", "x"},                  {},     "| -  x"},                  // "-" and "" are operands
        {{"-5", "7"},                     {true}, "| -5 7"},
        {{"a=b", "--file=a=b"},           {},     "--file=a=b | a=b"},
    };
    // clang-format on
    for (const Case& c : cases) {
        const auto line = parseOptions<Id>(kTable, c.arguments, c.rules);
        ASSERT_TRUE(line.ok()) << c.expected << ": " << line.error().message;
        EXPECT_FALSE(line.value().help);
        EXPECT_FALSE(line.value().version);
        EXPECT_EQ(shown(line.value()), c.expected);
    }
}

TEST(OptionParser, RejectedLines) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const Case cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--bogus=1"}, "unknown option --bogus=1"},
        {{"-x"}, "unknown option -x"},
        {{"-fo"}, "unknown option -fo"},  // short options are not bundled
        {{"-5"}, "unknown option -5"},    // unless the program's rules make it an operand
        {{"--flag=yes"}, "option --flag takes no value"},
    };
    for (const Case& c : cases) {
        const auto line = parseOptions<Id>(kTable, c.arguments);
        ASSERT_FALSE(line.ok()) << c.message;
        EXPECT_EQ(line.error().message, c.message);
    }
    const auto line = parseOptions<Id>(kTable, {"--when=soon"});
    ASSERT_TRUE(line.ok());
    EXPECT_EQ(line.value().options.front().wrongValue(), "option --when takes now or later");
}

TEST(OptionParser, HelpAndVersionWinBeforeTheEndOfOptions) {
    struct Case {
        std::vector<std::string> arguments;
        bool help;
        bool version;
    };
    const Case cases[] = {
        {{"--bogus", "-h"}, true, false},
        {{"--help", "--flag=yes"}, true, false},
        {{"x", "-V"}, false, true},
        {{"--version", "--help"}, true, true},
        {{"--", "-h", "--version"}, false, false},
        {{"--help=x"}, false, false},
    };
    for (const Case& c : cases) {
        const auto line = parseOptions<Id>(kTable, c.arguments);
        if (!c.help && !c.version) {
            EXPECT_FALSE(line.ok() && (line.value().help || line.value().version)) << c.arguments.front();
            continue;
        }
        ASSERT_TRUE(line.ok()) << c.arguments.front();
        EXPECT_EQ(line.value().help, c.help) << c.arguments.front();
        EXPECT_EQ(line.value().version, c.version) << c.arguments.front();
    }
}

TEST(OptionParser, HelpLinesComeFromTheTable) {
    // The help at column 16, or two spaces after a longer left part; its
    // further lines at column 16.
    EXPECT_EQ(optionsHelp<Id>(kTable, 16),
              "  -f, --flag    a flag\n"
              "  -o, --file FILE  a file\n"
              "                over two lines\n"
              "  --when[=WHEN]  an optional value\n"
              "  -h, --help    show this help and exit\n"
              "  -V, --version  show the version and exit\n");
}

}  // namespace
}  // namespace hk::shell
