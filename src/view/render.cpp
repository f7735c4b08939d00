#include "view/render.h"

#include <array>
#include <cstdint>

#include "codec/cp437.h"
#include "codec/colour.h"

namespace hk::view {

namespace {

bool showsNothing(const Cell& cell) {
    return (cell.character == ' ' || cell.character == 0) && (cell.attribute & 0x70) == 0;
}

// The 16 colours of the PC text screen, by colour number.
constexpr std::array<const char*, 16> kPcColours = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
};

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

void appendHtmlScreen(std::string& out, const Screen& screen) {
    out += "<pre>";
    for (int r = 0; r < screen.lines; ++r) {
        const int width = visibleWidth(screen, r);
        int c = 0;
        while (c < width) {
            const std::uint8_t attribute = cellAt(screen, r, c).attribute;
            out += "<span class=\"" + htmlClasses(attribute) + "\">";
            for (; c < width && cellAt(screen, r, c).attribute == attribute; ++c) {
                appendGlyphHtml(out, cellAt(screen, r, c).character);
            }
            out += "</span>";
        }
        out += "\n";
    }
    out += "</pre>\n";
}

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

std::string toHtml(std::span<const Page> pages) {
    std::string title;
    for (const Page& page : pages) {
        if (!title.empty()) title += ", ";
        title += page.title;
    }
    std::string out =
        "<!DOCTYPE html>\n"
        "<html lang=\"en\">\n"
        "<head>\n"
        "<meta charset=\"utf-8\">\n"
        "<title>";
    appendEscapedHtml(out, title);
    out +=
        "</title>\n"
        "<style>\n"
        "body { background: #000000; color: #aaaaaa; margin: 1em; }\n"
        "h1 { font: bold 1em monospace; margin: 0 0 0.5em; }\n"
        "pre { font-family: \"DejaVu Sans Mono\", \"Liberation Mono\", monospace;"
        " font-size: 16px; line-height: 1.15; margin: 0 0 2em; }\n";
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
        "<body>\n";
    for (const Page& page : pages) {
        out += "<h1>";
        appendEscapedHtml(out, page.title);
        out += "</h1>\n";
        appendHtmlScreen(out, page.screen);
    }
    out +=
        "</body>\n"
        "</html>\n";
    return out;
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
                case 0x09: case 0x0A: case 0x0D: case 0x1A: case 0x1B: out += ' '; break;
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
