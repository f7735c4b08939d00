// hkview's command line and its colour decision.
#include "view/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hk::view {
namespace {

// Each row is a whole command line with the options it must give; what a row does not ask for
// stays at terminal output, automatic colour, no format and kMaxRows. Options may stand before or
// after the files, a value may follow "=" or be the next argument, and files keep their order. "-"
// is kept as a file, and after "--" even "--html" is one.
TEST(CommandLine, AcceptedLines) {
    struct Case {
        std::vector<std::string> arguments;
        Output output;
        ColourChoice colour;
        // Empty when the line has no --format, which differs from asking for plain.
        std::optional<Rendition> format;
        int windowRows;
        std::vector<std::string> files;
    };
    // clang-format off
    const Case cases[] = {
        {{"A.ANS"}, Output::terminal, ColourChoice::automatic, {}, kMaxRows, {"A.ANS"}},
        {{"A", "B", "-"}, Output::terminal, ColourChoice::automatic, {}, kMaxRows, {"A", "B", "-"}},
        {{"--html", "A", "B"}, Output::html, ColourChoice::automatic, {}, kMaxRows, {"A", "B"}},
        {{"--png", "out.png", "A"}, Output::png, ColourChoice::automatic, {}, kMaxRows, {"A"}},
        {{"A", "--png=out.png"}, Output::png, ColourChoice::automatic, {}, kMaxRows, {"A"}},
        {{"--color", "A"}, Output::terminal, ColourChoice::always, {}, kMaxRows, {"A"}},
        {{"--colour=never", "A"}, Output::terminal, ColourChoice::never, {}, kMaxRows, {"A"}},
        {{"--color=auto", "A"}, Output::terminal, ColourChoice::automatic, {}, kMaxRows, {"A"}},
        {{"--format", "avatar", "A"}, Output::terminal, ColourChoice::automatic, Rendition::avatar,
         kMaxRows, {"A"}},
        {{"--format=plain", "A"}, Output::terminal, ColourChoice::automatic, Rendition::plain, kMaxRows,
         {"A"}},
        {{"--rows", "25", "A"}, Output::terminal, ColourChoice::automatic, {}, 25, {"A"}},
        {{"--", "--html"}, Output::terminal, ColourChoice::automatic, {}, kMaxRows, {"--html"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        const auto parsed = parseCommandLine(c.arguments);
        // An ASSERT, since value() is read next: the first line refused ends the test, and the
        // rows after it are not tried.
        ASSERT_TRUE(parsed.ok()) << c.arguments.front();
        const Options& options = parsed.value();
        EXPECT_EQ(options.action, Action::view);
        EXPECT_EQ(options.output, c.output);
        EXPECT_EQ(options.colour, c.colour);
        EXPECT_EQ(options.format, c.format);
        EXPECT_EQ(options.windowRows, c.windowRows);
        EXPECT_EQ(options.files, c.files);
        // Both png rows name the same picture, so the path is checked here rather than in a field
        // of Case.
        if (c.output == Output::png) {
            EXPECT_EQ(options.pngPath, "out.png");
        }
    }
}

// An empty outputPath stands both for no -o at all and for "-o -" in its long form. The --bbs rows
// give no FILE and are still accepted, unlike a bare --html.
TEST(CommandLine, OutputFileAndTheBbsBulletins) {
    struct Case {
        std::vector<std::string> arguments;
        std::string outputPath;
        std::optional<bulletin::Rendition> bbs;
    };
    // --bbs without a value means ansi; another kind has to be joined to it with "=".
    const Case cases[] = {
        {{"-o", "top10.html", "A"}, "top10.html", {}},
        {{"--output=t.txt", "A"}, "t.txt", {}},
        {{"--output", "-", "A"}, "", {}},
        {{"--html", "--bbs", "-o", "/var/www/bbs/top10.html"}, "/var/www/bbs/top10.html", bulletin::Rendition::ansi},
        {{"--bbs=avatar"}, "", bulletin::Rendition::avatar},
        {{"--bbs=plain"}, "", bulletin::Rendition::plain},
    };
    for (const Case& c : cases) {
        const auto parsed = parseCommandLine(c.arguments);
        ASSERT_TRUE(parsed.ok()) << c.arguments.front() << ": " << parsed.error().message;
        EXPECT_EQ(parsed.value().outputPath, c.outputPath);
        EXPECT_EQ(parsed.value().bbs, c.bbs);
    }
}

// Walks the option table itself, so an option added there is checked here without a new row.
TEST(CommandLine, HelpListsEveryOptionOfTheTable) {
    const std::string help = helpText(true);
    for (const OptionSpec& option : kOptions) {
        EXPECT_NE(help.find(std::string(option.longName)), std::string::npos) << option.longName;
        // Only the first line of an option's help is looked for. For a text without a line break
        // find gives npos, and substr then takes all of it.
        EXPECT_NE(help.find(std::string(option.help.substr(0, option.help.find('\n')))), std::string::npos);
    }
    // These two pin the layout: the leading newline ties the option to the start of a line, and
    // both descriptions begin after 21 characters (2 + 17 + 2 for --output, 2 + 12 + 7 for --bbs).
    EXPECT_NE(help.find("\n  -o, --output FILE  write to FILE"), std::string::npos) << help;
    EXPECT_NE(help.find("\n  --bbs[=KIND]       instead of FILEs"), std::string::npos) << help;
}

// Help and version win over what would otherwise be an error, such as an unknown option before
// them or no file at all. After "--" they lose that meaning: "-h" is then a file name.
TEST(CommandLine, HelpAndVersionWin) {
    EXPECT_EQ(parseCommandLine({"--bogus", "-h"}).value().action, Action::help);
    EXPECT_EQ(parseCommandLine({"--", "-h"}).value().files, std::vector<std::string>{"-h"});
    EXPECT_EQ(parseCommandLine({"A", "--help"}).value().action, Action::help);
    EXPECT_EQ(parseCommandLine({"-V"}).value().action, Action::version);
    EXPECT_EQ(parseCommandLine({"--html", "--version"}).value().action, Action::version);
}

TEST(CommandLine, RejectedLines) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    // Messages name the option as it was typed, "-o" or "--output". An empty value counts as a
    // missing one, and the rows limit is tried just outside both ends, 0 and 10001. In "--bbs
    // ansi" the second word is a FILE, not the kind, so it is refused as one.
    const Case cases[] = {
        {{}, "no bulletin file given"},
        {{"--html"}, "no bulletin file given"},
        {{"--bogus", "A"}, "unknown option --bogus"},
        {{"-x", "A"}, "unknown option -x"},
        {{"--html=yes", "A"}, "option --html takes no value"},
        {{"A", "--png"}, "option --png needs a file name"},
        {{"--png", "out.png", "A", "B"}, "--png draws exactly one file"},
        {{"--html", "--png", "out.png", "A"}, "--html and --png cannot be used together"},
        {{"--color=sometimes", "A"}, "option --color takes auto, always or never"},
        {{"--format", "pcboard", "A"}, "option --format takes plain, ansi or avatar"},
        {{"--rows", "0", "A"}, "option --rows takes a number from 1 to 10000"},
        {{"--rows", "25x", "A"}, "option --rows takes a number from 1 to 10000"},
        {{"--rows=10001", "A"}, "option --rows takes a number from 1 to 10000"},
        {{"-o"}, "option -o needs a file name"},
        {{"A", "--output="}, "option --output needs a file name"},
        {{"--png", "p.png", "-o", "x", "A"}, "--png names its own file: --output cannot be used with it"},
        {{"--bbs", "A"}, "--bbs takes no FILE"},
        {{"--bbs=ANS"}, "option --bbs takes ansi, avatar or plain"},
        {{"--bbs", "ansi"}, "--bbs takes no FILE"},
        {{"--bbs", "--png", "p.png"}, "--png draws exactly one file"},
    };
    for (const Case& c : cases) {
        const auto parsed = parseCommandLine(c.arguments);
        // Labelled by the message, not by arguments.front() as above: the first row has no
        // arguments, and front() of an empty vector is undefined.
        ASSERT_FALSE(parsed.ok()) << c.message;
        EXPECT_EQ(parsed.error().message, c.message);
    }
}

// The flag passed to helpText says whether pictures can be drawn; the note on libansilove may
// appear only when it is false.
TEST(CommandLine, HelpSaysWhetherPicturesWork) {
    EXPECT_NE(helpText(true).find("--png PICTURE      draw"), std::string::npos);
    EXPECT_EQ(helpText(true).find("without libansilove"), std::string::npos);
    EXPECT_NE(helpText(false).find("built without libansilove"), std::string::npos);
}

TEST(UseColour, ChoiceTerminalAndEnvironment) {
    struct Case {
        ColourChoice choice;
        bool terminal;
        // Empty means the variable is not set, which is kept apart from one set to "".
        std::optional<std::string> noColor, term;
        bool expected;
    };
    // Automatic needs a terminal, no non-empty noColor and a term other than "dumb"; an unset term
    // does not prevent colour, and a noColor of "" counts as unset. Always gives colour even with
    // all three against it, and never refuses it on a terminal.
    const Case cases[] = {
        {ColourChoice::automatic, true, {}, "xterm-256color", true},
        {ColourChoice::automatic, true, {}, {}, true},
        {ColourChoice::automatic, false, {}, "xterm", false},
        {ColourChoice::automatic, true, "1", "xterm", false},
        {ColourChoice::automatic, true, "", "xterm", true},
        {ColourChoice::automatic, true, {}, "dumb", false},
        {ColourChoice::always, false, "1", "dumb", true},
        {ColourChoice::never, true, {}, "xterm", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(useColour(c.choice, c.terminal, c.noColor, c.term), c.expected)
            << c.terminal << " " << c.noColor.value_or("(unset)") << " " << c.term.value_or("(unset)");
    }
}

}  // namespace
}  // namespace hk::view
