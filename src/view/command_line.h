// hkview's command line: options in, what to do out. Pure; main acts on it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "view/decode.h"

namespace hk::view {

enum class Output { terminal, html, png };
enum class ColourChoice { automatic, always, never };
enum class Action { view, help, version };

struct Options {
    Action action = Action::view;
    Output output = Output::terminal;
    std::string pngPath;
    ColourChoice colour = ColourChoice::automatic;
    std::optional<Format> format;  // nothing: told by content and extension
    int windowRows = kMaxRows;
    std::vector<std::string> files;
};

struct UsageError {
    std::string message;
};

// Reads the arguments after the program's name. --help and --version win
// over everything else on the line.
std::variant<Options, UsageError> parseCommandLine(const std::vector<std::string>& arguments);

// The --help text; it says whether this build can write pictures.
std::string helpText(bool picturesAvailable);
// The text of --version: program, release, copyright and licence.
std::string versionText();

// Whether terminal output is coloured: --color decides, and "auto" colours
// only a terminal, with NO_COLOR unset or empty and TERM other than "dumb".
bool useColour(ColourChoice choice, bool isTerminal, const std::optional<std::string>& noColor,
               const std::optional<std::string>& term);

// Exit codes.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFileError = 1;   // an input unreadable, an output unwritable
inline constexpr int kExitUsageError = 2;  // a wrong command line

}  // namespace hk::view
