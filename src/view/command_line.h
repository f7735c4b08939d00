// hkview's command line: its options as one table, from which both the
// parser and the --help text come. Pure; the run sequence acts on it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/rendition.h"
#include "common/result.h"
#include "shell/command_line.h"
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

using UsageError = shell::UsageError;

// The options hkview knows (-h/--help and -V/--version are every program's).
enum class OptionId {
    html,
    png,
    output,
    bbs,
    colour,
    format,
    rows,
};

using OptionSpec = shell::OptionSpec<OptionId>;

extern const std::span<const OptionSpec> kOptions;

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
