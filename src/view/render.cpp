#include "view/render.h"

#include <array>
#include <cstdint>

#include "codec/cp437.h"
#include "codec/colour.h"
#include "codec/utc_text.h"
#include "view/names.h"

namespace hk::view {

namespace {

bool showsNothing(const Cell& cell) {
    return (cell.character == ' ' || cell.character == 0) && (cell.attribute & 0x70) == 0;
}

// The 16 colours of the PC text screen, by colour number.
// clang-format off
constexpr std::array<const char*, 16> kPcColours = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
};
// clang-format on

void appendEscapedHtml(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out.push_back(c); break;
        }
    }
}

void appendGlyphHtml(std::string& out, std::uint8_t character) {
    switch (character) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: codec::appendUtf8(out, codec::cp437Glyph(character)); break;
    }
}

std::string htmlClasses(std::uint8_t attribute) {
    // Appended piece by piece: g++ 12 misreads "literal" + std::string&& as an
    // overlapping copy (-Wrestrict, GCC bug 105329).
    std::string classes = "f";
    classes += std::to_string(attribute & 0x0F);
    const int background = (attribute >> 4) & 0x07;
    if (background != 0) {
        classes += " b";
        classes += std::to_string(background);
    }
    if (attribute & 0x80) classes += " k";
    return classes;
}

// Shades, box drawing and blocks (code page 437 0xB0-0xDF): the frames,
// which a screen reader would otherwise read out glyph by glyph.
bool isDecoration(std::uint8_t character) { return character >= 0xB0 && character <= 0xDF; }

// The rows, each a run of spans: one per stretch of one attribute and one
// kind of text, a stretch of decoration hidden from screen readers. Blanks
// join the stretch they stand in.
void appendHtmlScreen(std::string& out, const Screen& screen) {
    out += "<div class=\"s\">\n";
    for (int r = 0; r < screen.lines; ++r) {
        out += "<div>";
        const int width = visibleWidth(screen, r);
        int c = 0;
        while (c < width) {
            const std::uint8_t attribute = cellAt(screen, r, c).attribute;
            int end = c;
            int kind = -1;  // -1 blanks so far, else whether decoration
            for (; end < width && cellAt(screen, r, end).attribute == attribute; ++end) {
                const std::uint8_t character = cellAt(screen, r, end).character;
                if (character == ' ') continue;
                const int here = isDecoration(character) ? 1 : 0;
                if (kind == -1) kind = here;
                if (here != kind) break;
            }
            out += "<span class=\"" + htmlClasses(attribute) + "\"";
            if (kind == 1) out += " aria-hidden=\"true\"";
            out += ">";
            for (; c < end; ++c) appendGlyphHtml(out, cellAt(screen, r, c).character);
            out += "</span>";
        }
        out += "</div>\n";
    }
    out += "</div>\n";
}

// Names from outside made printable, then escaped for HTML text.
void appendHtmlText(std::string& out, std::string_view text) { appendEscapedHtml(out, printableName(text)); }

}  // namespace

int visibleWidth(const Screen& screen, int row) {
    int width = kColumns;
    while (width > 0 && showsNothing(cellAt(screen, row, width - 1))) --width;
    return width;
}

std::string toTerminalText(const Screen& screen, bool colour) {
    std::string out;
    for (int r = 0; r < screen.lines; ++r) {
        const int width = visibleWidth(screen, r);
        int shown = -1;  // the attribute the terminal has, -1 its own default
        for (int c = 0; c < width; ++c) {
            const Cell cell = cellAt(screen, r, c);
            if (colour && cell.attribute != shown) {
                out += codec::ansiForAttribute(cell.attribute);
                shown = cell.attribute;
            }
            codec::appendUtf8(out, codec::cp437Glyph(cell.character));
        }
        if (shown != -1) out += "\x1b[0m";
        out += '\n';
    }
    return out;
}

std::string toHtml(const Document& document) {
    std::string out =
        "<!DOCTYPE html>\n"
        "<html lang=\"en\">\n"
        "<head>\n"
        "<meta charset=\"utf-8\">\n"
        "<title>";
    appendHtmlText(out, document.title);
    // Everything is sized in pixels from one cell of 16 pixels' height: a row
    // is a block of that height, and the runs of one colour in it fill it
    // exactly, so rows neither gap nor overlap whatever the font's own line
    // spacing. Box characters are drawn a little taller than the cell by
    // every monospace font and so join across rows.
    out +=
        "</title>\n"
        "<style>\n"
        "body { background: #000000; color: #aaaaaa; margin: 16px;"
        " font: 16px/16px \"DejaVu Sans Mono\", \"Liberation Mono\", monospace; }\n"
        "h1, h2, p { font-weight: bold; line-height: 24px; height: 24px; margin: 0 0 8px;"
        " white-space: pre; }\n"
        "p { font-weight: normal; }\n"
        ".s { margin: 0 0 32px; }\n"
        ".s div { height: 16px; white-space: pre; }\n"
        ".s span { display: inline-block; height: 16px; vertical-align: top; }\n";
    for (std::size_t i = 0; i < kPcColours.size(); ++i) {
        out += ".f" + std::to_string(i) + " { color: " + kPcColours[i] + "; }\n";
    }
    for (std::size_t i = 1; i < 8; ++i) {
        out += ".b" + std::to_string(i) + " { background-color: " + kPcColours[i] + "; }\n";
    }
    out +=
        ".k { animation: blink 1s step-end infinite; }\n"
        "@keyframes blink { 50% { color: transparent; } }\n"
        "</style>\n"
        "</head>\n"
        "<body>\n"
        "<main>\n"
        "<h1>";
    appendHtmlText(out, document.title);
    out += "</h1>\n";
    if (!document.asOf.empty()) {
        out += "<p>";
        appendHtmlText(out, document.asOf);
        out += "</p>\n";
    }
    for (const Page& page : document.pages) {
        out += "<section>\n<h2>";
        appendHtmlText(out, page.heading);
        out += "</h2>\n";
        appendHtmlScreen(out, page.screen);
        out += "</section>\n";
    }
    out +=
        "</main>\n"
        "</body>\n"
        "</html>\n";
    return out;
}

std::string asOfText(std::int64_t secondsSinceEpoch) { return "As of " + codec::utcMinuteText(secondsSinceEpoch); }

std::string firstLineText(const Screen& screen) {
    if (screen.lines == 0) return {};
    int first = 0;
    const int width = visibleWidth(screen, 0);
    while (first < width && cellAt(screen, 0, first).character == ' ') ++first;
    std::string text;
    for (int c = first; c < width; ++c) codec::appendUtf8(text, codec::cp437Glyph(cellAt(screen, 0, c).character));
    return text;
}

std::string toAnsiStream(const Screen& screen) {
    std::string out;
    for (int r = 0; r < screen.lines; ++r) {
        const int width = visibleWidth(screen, r);
        int shown = -1;
        for (int c = 0; c < width; ++c) {
            const Cell cell = cellAt(screen, r, c);
            if (cell.attribute != shown) {
                out += codec::ansiForAttribute(cell.attribute);
                shown = cell.attribute;
            }
            switch (cell.character) {
                // clang-format off
                case 0x09: case 0x0A: case 0x0D: case 0x1A: case 0x1B: out += ' '; break;
                // clang-format on
                default: out.push_back(static_cast<char>(cell.character)); break;
            }
        }
        // A full line has already moved the cursor to the next one.
        if (width < kColumns) out += "\r\n";
    }
    // The picture is as tall as its last drawn row: an empty last line is
    // drawn as a blank to keep it.
    if (screen.lines > 0 && visibleWidth(screen, screen.lines - 1) == 0) {
        out.insert(out.size() - 2, codec::ansiForAttribute(kDefaultAttribute) + " ");
    }
    return out;
}

}  // namespace hk::view
