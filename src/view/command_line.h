// hkview's command line: its options as one table, from which both the
// parser and the --help text come. Pure; the run sequence acts on it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/rendition.h"
#include "common/result.h"
#include "view/decode.h"

namespace hk::view {

enum class Output {
    terminal,
    html,
    png,
};
enum class ColourChoice {
    automatic,
    always,
    never,
};
enum class Action {
    view,
    help,
    version,
};

struct Options {
    Action action = Action::view;
    Output output = Output::terminal;
    std::string pngPath;
    // Where the text or page goes: empty (or "-") for standard output.
    std::string outputPath;
    // --bbs: the seven bulletins of this rendition, found through HK.DAT,
    // instead of `files`.
    std::optional<bulletin::Rendition> bbs;
    ColourChoice colour = ColourChoice::automatic;
    std::optional<Rendition> format;  // nothing: told by content and extension
    int windowRows = kMaxRows;
    std::vector<std::string> files;
};

struct UsageError {
    std::string message;
};

// The options hkview knows.
enum class OptionId {
    html,
    png,
    output,
    bbs,
    colour,
    format,
    rows,
    help,
    version,
};

// What an option takes after it: nothing; a value (joined with '=' or the
// next argument); or an optional value, which must be joined with '='.
enum class Takes {
    nothing,
    value,
    joinedValue,
};

struct OptionSpec {
    OptionId id;
    char shortName;             // '\0': none
    std::string_view longName;  // "--html"
    std::string_view alias;     // another spelling of the long name, or empty
    Takes takes;
    std::string_view valueName;  // in --help: "FILE", "WHEN"
    std::string_view help;       // lines after the first indented in --help
    // For --png in a build without the picture library.
    std::string_view helpUnavailable;
    // The end of the message for a wrong or missing value: "option --rows "
    // and this.
    std::string_view wrongValue;
};

extern const std::array<OptionSpec, 9> kOptions;

// Reads the arguments after the program's name. --help and --version win
// over everything else on the line.
Result<Options, UsageError> parseCommandLine(const std::vector<std::string>& arguments);

// The --help text; it says whether this build can write pictures.
std::string helpText(bool picturesAvailable);
// The text of --version: program, release, copyright and licence.
std::string versionText();

// Whether terminal output is coloured: --color decides, and "auto" colours
// only a terminal, with NO_COLOR unset or empty and TERM other than "dumb".
bool useColour(ColourChoice choice, bool isTerminal, const std::optional<std::string>& noColor,
               const std::optional<std::string>& term);

}  // namespace hk::view
