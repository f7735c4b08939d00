#include "view/command_line.h"

#include <charconv>

#include "codec/colour.h"
#include "common/version.h"

namespace hk::view {

namespace {

std::optional<ColourChoice> colourNamed(std::string_view name) {
    if (name == "auto") return ColourChoice::automatic;
    if (name == "always") return ColourChoice::always;
    if (name == "never") return ColourChoice::never;
    return std::nullopt;
}

std::optional<int> rowsNamed(std::string_view text) {
    int rows = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rows);
    if (error != std::errc{} || end != text.data() + text.size() || rows < 1 || rows > kMaxRows) {
        return std::nullopt;
    }
    return rows;
}

Options onlyAction(Action action) {
    Options options;
    options.action = action;
    return options;
}

}  // namespace

std::variant<Options, UsageError> parseCommandLine(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--") break;
        if (argument == "-h" || argument == "--help") return onlyAction(Action::help);
        if (argument == "-V" || argument == "--version") return onlyAction(Action::version);
    }
    Options options;
    bool sawHtml = false;
    bool sawPng = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            options.files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // "--name value" or "--name=value".
        std::string name = argument;
        std::optional<std::string> value;
        if (const auto equals = argument.find('='); equals != std::string::npos && argument[1] == '-') {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        const auto takeValue = [&]() -> std::optional<std::string> {
            if (value) return value;
            if (i + 1 < arguments.size()) return arguments[++i];
            return std::nullopt;
        };

        if (name == "--html" && !value) {
            sawHtml = true;
        } else if (name == "--png") {
            const auto path = takeValue();
            if (!path || path->empty()) return UsageError{"option --png needs a file name"};
            sawPng = true;
            options.pngPath = *path;
        } else if (name == "--color" || name == "--colour") {
            // A bare --color means always; a choice must be joined with '='.
            const auto choice = value ? colourNamed(*value) : ColourChoice::always;
            if (!choice) return UsageError{"option " + name + " takes auto, always or never"};
            options.colour = *choice;
        } else if (name == "--format") {
            const auto text = takeValue();
            const auto format = text ? formatNamed(*text) : std::nullopt;
            if (!format) return UsageError{"option --format takes plain, ansi or avatar"};
            options.format = format;
        } else if (name == "--rows") {
            const auto text = takeValue();
            const auto rows = text ? rowsNamed(*text) : std::nullopt;
            if (!rows) {
                return UsageError{"option --rows takes a number from 1 to " + std::to_string(kMaxRows)};
            }
            options.windowRows = *rows;
        } else {
            return UsageError{"unknown option " + argument};
        }
    }
    if (sawHtml && sawPng) return UsageError{"--html and --png cannot be used together"};
    if (options.files.empty()) return UsageError{"no bulletin file given"};
    if (sawPng && options.files.size() != 1) return UsageError{"--png draws exactly one file"};
    options.output = sawPng ? Output::png : sawHtml ? Output::html : Output::terminal;
    return options;
}

std::string helpText(bool picturesAvailable) {
    std::string text =
        "Usage: hkview [OPTION]... FILE...\n"
        "Show HKRanker bulletins (plain .ASC, ANSI .ANS, Avatar .AVT) as a PC screen\n"
        "would: code page 437 characters in the 16 PC colours, 80 columns.\n"
        "\n"
        "  --html             write one standalone HTML page of all FILEs to standard\n"
        "                     output\n";
    if (picturesAvailable) {
        text += "  --png PICTURE      draw the one FILE as a PNG picture into PICTURE\n";
    } else {
        text +=
            "  --png PICTURE      not available: this hkview was built without libansilove\n";
    }
    text +=
        "  --color[=WHEN]     colour the terminal text: auto (the default), always or\n"
        "                     never; auto colours only a terminal, and not when NO_COLOR\n"
        "                     is set or TERM is dumb\n"
        "  --format FORMAT    decode every FILE as plain, ansi or avatar instead of\n"
        "                     telling the format from its content and extension\n"
        "  --rows N           a window of N lines (25 for a DOS screen): moving below\n"
        "                     the last line scrolls the first one away\n"
        "  -h, --help         show this help and exit\n"
        "  -V, --version      show the version and exit\n"
        "\n"
        "Exit status: 0 if all went well, 1 if a file could not be read or written,\n"
        "2 if the command line was wrong.\n";
    return text;
}

std::string versionText() {
    std::string text = "hkview (HKRanker) ";
    text.append(kVersionText).append("\n").append(kCopyrightText).append("\n");
    text.append("Released under the ").append(kLicenceText).append(".\n");
    return text;
}

bool useColour(ColourChoice choice, bool isTerminal, const std::optional<std::string>& noColor,
               const std::optional<std::string>& term) {
    switch (choice) {
        case ColourChoice::always: return true;
        case ColourChoice::never: return false;
        case ColourChoice::automatic: break;
    }
    return codec::colourWanted(isTerminal, noColor, term);
}

}  // namespace hk::view
