/*
 * Turns hkview's arguments into an Options value or a usage error, and builds the help text from
 * the same option table. parseCommandLine lets the shared shell parser split the line, then checks
 * each option's value, then the combinations that no single option can judge. Nothing here opens a
 * file or looks at the terminal: useColour is handed those facts by its caller.
 */
#include "view/command_line.h"

#include <charconv>

#include "codec/colour.h"

namespace hk::view {

// The limit is spelled out as text in the --rows row below, so changing kMaxRows stops the build
// until that message is changed too.
static_assert(kMaxRows == 10000, "the --rows message names the largest window");

namespace {

// Each row ends with the help text and the complaint for a wrong value. An option that takes
// nothing, or has no alias, leaves those strings empty. A new row also needs an OptionId and a
// case in parseCommandLine, or the option is accepted without effect.
const OptionSpec kOptionRows[] = {
    {OptionId::html, '\0', "--html", "", shell::Takes::nothing, "",
     "write one standalone HTML page of all FILEs to standard\noutput", ""},
    {OptionId::png, '\0', "--png", "", shell::Takes::value, "PICTURE",
     "draw the one FILE as a PNG picture into PICTURE", "needs a file name"},
    {OptionId::output, 'o', "--output", "", shell::Takes::value, "FILE",
     "write to FILE instead of standard output; FILE is\nreplaced whole, or left as it was when "
     "anything fails\n(written in place where its owner, mode or links\ncould not be kept: see hkview(1))",
     "needs a file name"},
    {OptionId::bbs, '\0', "--bbs", "", shell::Takes::joinedValue, "KIND",
     "instead of FILEs, the BBS's seven bulletins in category\norder, found through HK.DAT as "
     "hkranker finds them;\nKIND is ansi (the default), avatar or plain",
     "takes ansi, avatar or plain"},
    {OptionId::colour, '\0', "--color", "--colour", shell::Takes::joinedValue, "WHEN",
     "colour the terminal text: auto (the default), always or\nnever; auto colours only a terminal, "
     "and not when NO_COLOR\nis set or TERM is dumb",
     "takes auto, always or never"},
    {OptionId::format, '\0', "--format", "", shell::Takes::value, "FORMAT",
     "decode every FILE as plain, ansi or avatar instead of\ntelling the format from its content and "
     "extension",
     "takes plain, ansi or avatar"},
    {OptionId::rows, '\0', "--rows", "", shell::Takes::value, "N",
     "a window of N lines (25 for a DOS screen): moving below\nthe last line scrolls the first one away",
     "takes a number from 1 to 10000"},
};

}  // namespace

const std::span<const OptionSpec> kOptions = kOptionRows;

namespace {

// The column where each option's help text starts.
constexpr std::size_t kHelpColumn = 21;

// What --png says in a build without the picture library.
constexpr std::string_view kPngUnavailable = "not available: this hkview was built without libansilove";

// Names match exactly, case included: "Always" and the empty string both give nothing, which the
// caller reports as a wrong value.
std::optional<ColourChoice> colourNamed(std::string_view name) {
    if (name == "auto") return ColourChoice::automatic;
    if (name == "always") return ColourChoice::always;
    if (name == "never") return ColourChoice::never;
    return std::nullopt;
}

// The whole text must be the number. "25" gives 25; "25x" stops before the end, " 25" and "+25" do
// not parse, "0" and "10001" are out of range, and a number too big for int comes back as an
// error.
std::optional<int> rowsNamed(std::string_view text) {
    int rows = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rows);
    if (error != std::errc{} || end != text.data() + text.size() || rows < 1 || rows > kMaxRows) {
        return std::nullopt;
    }
    return rows;
}

}  // namespace

Result<Options, UsageError> parseCommandLine(const std::vector<std::string>& arguments) {
    const auto line = shell::parseOptions<OptionId>(kOptions, arguments);
    if (!line) return line.error();
    Options options;
    // Answered before any value is checked, so --help with --rows 0 still shows the help. Help
    // wins when both are given. Only a line that parseOptions itself refuses fails earlier.
    if (line.value().help || line.value().version) {
        options.action = line.value().help ? Action::help : Action::version;
        return options;
    }
    options.files = line.value().operands;
    bool sawHtml = false;
    bool sawPng = false;
    // Values are applied in list order: a later entry for the same option overwrites the earlier
    // one, and the first wrong value ends the parse.
    for (const shell::GivenOption<OptionId>& given : line.value().options) {
        const std::optional<std::string>& value = given.value;
        const auto wrong = [&given] { return UsageError{given.wrongValue()}; };
        switch (given.spec->id) {
            case OptionId::html: sawHtml = true; break;
            case OptionId::png:
                if (!value || value->empty()) return wrong();
                sawPng = true;
                options.pngPath = *value;
                break;
            case OptionId::output:
                if (!value || value->empty()) return wrong();
                options.outputPath = *value;
                break;
            case OptionId::bbs: {
                // A bare --bbs has no value and means ansi.
                const auto rendition = value ? bulletin::renditionNamed(*value) : bulletin::Rendition::ansi;
                if (!rendition) return wrong();
                options.bbs = *rendition;
                break;
            }
            case OptionId::colour: {
                // A bare --color means always; a choice must be joined with '='.
                const auto choice = value ? colourNamed(*value) : ColourChoice::always;
                if (!choice) return wrong();
                options.colour = *choice;
                break;
            }
            case OptionId::format: {
                // A missing value is refused here, not replaced by a default: leaving `format`
                // unset already means telling it from the content and extension.
                const auto format = value ? bulletin::renditionNamed(*value) : std::nullopt;
                if (!format) return wrong();
                options.format = format;
                break;
            }
            case OptionId::rows: {
                const auto rows = value ? rowsNamed(*value) : std::nullopt;
                if (!rows) return wrong();
                options.windowRows = *rows;
                break;
            }
        }
    }
    // The combinations are checked after the loop so that the order of the options on the line
    // does not matter.
    if (sawHtml && sawPng) return UsageError{"--html and --png cannot be used together"};
    // This must come before "-" is cleared below: --png with --output - is refused like any other
    // output name.
    if (sawPng && !options.outputPath.empty()) {
        return UsageError{"--png names its own file: --output cannot be used with it"};
    }
    // Together these two checks leave exactly one source, the BBS's bulletins or at least one
    // FILE.
    if (options.bbs && !options.files.empty()) return UsageError{"--bbs takes no FILE"};
    if (!options.bbs && options.files.empty()) return UsageError{"no bulletin file given"};
    // No FILE at all was caught above, so this refuses --png with --bbs or with two or more FILEs.
    if (sawPng && (options.bbs || options.files.size() != 1)) return UsageError{"--png draws exactly one file"};
    // From here on an empty path alone stands for standard output, so users of Options need not
    // know about "-".
    if (options.outputPath == "-") options.outputPath.clear();
    options.output = sawPng ? Output::png : sawHtml ? Output::html
                                                    : Output::terminal;
    return options;
}

std::string helpText(bool picturesAvailable) {
    std::string text =
        "Usage: hkview [OPTION]... FILE...\n"
        "  or:  hkview [OPTION]... --bbs[=KIND]\n"
        "Show HKRanker bulletins (plain .ASC, ANSI .ANS, Avatar .AVT) as a PC screen\n"
        "would: code page 437 characters in the 16 PC colours, 80 columns.\n"
        "FILE is a path on this host or a DOS path (C:\\HK\\BULLETIN\\TOPPOST.ANS, with\n"
        "HK_DRIVE_C naming the drive's directory), its names in any case; - is\n"
        "standard input.\n"
        "\n";
    // The callback gives --png a note when pictures are unavailable and every other option an
    // empty one. The option stays listed, and parseCommandLine still accepts it, since the parser
    // is not told what the build can do.
    text += shell::optionsHelp<OptionId>(kOptions, kHelpColumn, [picturesAvailable](const OptionSpec& option) {
        return !picturesAvailable && option.id == OptionId::png ? kPngUnavailable : std::string_view{};
    });
    text +=
        "\n"
        "Exit status: 0 if all went well, 1 if a file could not be read or written,\n"
        "2 if the command line was wrong.\n";
    return text;
}

std::string versionText() { return shell::versionWithLicence("hkview"); }

bool useColour(ColourChoice choice, bool isTerminal, const std::optional<std::string>& noColor,
               const std::optional<std::string>& term) {
    // An explicit choice settles it before the surroundings are looked at: with `always`, text
    // sent to a pipe is coloured even when NO_COLOR is set. Only `automatic` goes on to
    // colourWanted.
    switch (choice) {
        case ColourChoice::always: return true;
        case ColourChoice::never: return false;
        case ColourChoice::automatic: break;
    }
    return codec::colourWanted(isTerminal, noColor, term);
}

}  // namespace hk::view
