/*
 * Does two separate jobs on names: matches a bulletin's file name against the board prefixes and
 * category codes, and escapes a name for display. The escaping walks the text one UTF-8 sequence
 * at a time, with utf8Length deciding what is kept whole.
 */
#include "view/names.h"

#include <cstdint>

#include "codec/ascii_case.h"

namespace hk::view {

namespace {

void appendEscaped(std::string& out, std::uint8_t byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0F]);
}

// The length of the valid UTF-8 sequence at the start of `text` (shortest
// form, no surrogates, at most U+10FFFF), 0 if there is none.
std::size_t utf8Length(std::string_view text, char32_t& code) {
    // Needs a non-empty text. The code is meaningful only when the result is not 0, since a
    // sequence that fails halfway has already changed it.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // The minimum rejects longer spellings of small codes: E0 80 80 decodes to 0, below 0x800, and
    // so is no valid sequence.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

constexpr bool boardsInOrder() {
    for (std::size_t i = 0; i < kBoards.size(); ++i) {
        if (kBoards[i].board != static_cast<Board>(i)) return false;
    }
    return true;
}
// boardKind uses the enum value as an index, so a row out of place would describe the wrong board.
static_assert(boardsInOrder(), "kBoards lists every Board in order");

const BoardKind& boardKind(Board board) { return kBoards[static_cast<std::size_t>(board)]; }

std::optional<BulletinName> bulletinNamed(std::string_view fileName) {
    const std::string_view stem = fileName.substr(0, fileName.rfind('.'));
    for (const BoardKind& kind : kBoards) {
        // The stem must be longer than the prefix, leaving something to compare with a category
        // code: TOPPOST splits into TOP and POST. The code must match all of the remainder.
        if (stem.size() <= kind.prefix.size() || !codec::equalIgnoringCase(stem.substr(0, kind.prefix.size()), kind.prefix)) {
            continue;
        }
        for (const ranking::Category& category : ranking::kCategories) {
            if (codec::equalIgnoringCase(stem.substr(kind.prefix.size()), category.code)) {
                return BulletinName{kind.board, &category};
            }
        }
    }
    return std::nullopt;
}

std::string printableName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    while (!name.empty()) {
        const auto lead = static_cast<std::uint8_t>(name.front());
        if (lead < 0x80) {
            if (lead < 0x20 || lead == 0x7F) {
                appendEscaped(out, lead);
            } else {
                out.push_back(static_cast<char>(lead));
            }
            name.remove_prefix(1);
            continue;
        }
        char32_t code = 0;
        const std::size_t length = utf8Length(name, code);
        if (length == 0) {
            appendEscaped(out, lead);
            // Only the lead byte is given up, so a valid sequence starting at the next byte is
            // still recognised.
            name.remove_prefix(1);
        } else if (code <= 0x9F) {
            // A C1 control, which some terminals obey: each of its bytes.
            for (std::size_t i = 0; i < length; ++i) appendEscaped(out, static_cast<std::uint8_t>(name[i]));
            name.remove_prefix(length);
        } else {
            out.append(name.substr(0, length));
            name.remove_prefix(length);
        }
    }
    return out;
}

}  // namespace hk::view
