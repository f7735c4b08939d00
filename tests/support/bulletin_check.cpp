/*
 * Checks generated ranking bulletins and returns each fault as a line of text, so an empty list
 * means that no check failed. A bulletin comes as plain text and in two coloured renditions, ANSI
 * and Avatar, which must be the same text with colour commands inserted and some characters
 * replaced by box bytes. The public functions differ in what they are given, a whole directory,
 * one set of three files or a single rendition, and all end in problemsOf. That function first
 * makes the checks that hold for any names, then the stricter ones that need names free of control
 * and box bytes.
 */
#include "support/bulletin_check.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "bulletin/bulletins.h"
#include "support/lines.h"

namespace hk::test {

namespace {

using namespace std::string_view_literals;

// Held without its line end: problemsOf compares it with the last split line, and adds CR LF to
// compare it with the end of the file.
constexpr std::string_view kFooter =
    "'-------------------------------------------- HKRanker v1.00 by Quillfeather -'"sv;

// The colour renditions' box bytes and the ASCII character each stands for.
// clang-format off
constexpr std::pair<std::uint8_t, char> kBoxBytes[] = {
    {0xDA, '.'}, {0xBF, '.'}, {0xC0, '\''}, {0xD9, '\''}, {0xB3, '|'}, {0xC4, '-'}, {0xDF, '-'},
};
// clang-format on

// Every colour command a bulletin may hold.
// clang-format off
constexpr std::string_view kAnsiCommands[] = {
    "\x1b[0;1;37m"sv, "\x1b[0;34m"sv, "\x1b[0;1;34m"sv, "\x1b[0;31m"sv,
    "\x1b[0;1;44;37m"sv, "\x1b[0;36m"sv, "\x1b[0;1;33m"sv, "\x1b[0;1;31m"sv,
};
// clang-format on
constexpr std::uint8_t kAvatarAttributes[] = {0x0F, 0x01, 0x09, 0x04, 0x1F, 0x03, 0x0E, 0x0C};

// The mapping goes one way only: 0xC4 and 0xDF both become '-', so the box byte cannot be told
// from the ASCII character.
std::optional<char> asciiForBox(char byte) {
    for (const auto& [box, ascii] : kBoxBytes) {
        if (static_cast<char>(box) == byte) return ascii;
    }
    return std::nullopt;
}

// The lengths of the colour commands that can start at `at`.
std::size_t commandLength(std::string_view colour, std::size_t at, bool ansi) {
    // Returns 0 where no known command starts. The bounds test comes first because matchesPlain
    // may ask at the very end of the text.
    if (at >= colour.size() || (colour[at] != '\x1b' && colour[at] != '\x16')) return 0;
    const std::string_view rest = colour.substr(at);
    if (ansi) {
        for (const std::string_view command : kAnsiCommands) {
            // Each command has its only 'm' at its end, so none is a prefix of another and the
            // order of the table does not matter.
            if (rest.starts_with(command)) return command.size();
        }
        return 0;
    }
    // An Avatar command is 0x16, 0x01 and an attribute from the table. With any other third byte
    // the three are ordinary text.
    if (rest.size() >= 3 && rest[0] == '\x16' && rest[1] == '\x01' &&
        std::find(std::begin(kAvatarAttributes), std::end(kAvatarAttributes),
                  static_cast<std::uint8_t>(rest[2])) != std::end(kAvatarAttributes)) {
        return 3;
    }
    return 0;
}

// Whether `colour` is `plain` with colour commands inserted and box
// characters substituted. A name may itself hold bytes that look like a
// command or a box, so both readings are tried where they overlap.
bool matchesPlain(std::string_view colour, std::string_view plain, bool ansi) {
    // Most files hold no byte of a name that could be read either way: one
    // greedy walk settles them.
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < colour.size()) {
        // The walk prefers a command to a character. If a name itself holds the bytes of a
        // command, they are skipped here while j stays on them in the plain text, and the walk
        // gets stuck.
        if (const std::size_t n = commandLength(colour, i, ansi)) {
            i += n;
        } else if (j < plain.size() && (colour[i] == plain[j] || asciiForBox(colour[i]) == plain[j])) {
            ++i;
            ++j;
        } else {
            break;
        }
    }
    if (i == colour.size() && j == plain.size()) return true;

    // Searches pairs of positions (i, j), meaning that the first i colour bytes account for the
    // first j plain bytes. From each pair both readings are followed, as a character and as a
    // command.
    std::vector<std::pair<std::size_t, std::size_t>> pending{{0, 0}};
    std::unordered_set<std::uint64_t> seen;
    while (!pending.empty()) {
        const auto [i, j] = pending.back();
        pending.pop_back();
        if (i == colour.size() && j == plain.size()) return true;
        // j is at most plain.size(), so each pair has its own number: with 100 plain bytes, (2, 5)
        // is 2 * 101 + 5 = 207. Visiting a pair once keeps the search from growing exponentially.
        if (!seen.insert(static_cast<std::uint64_t>(i) * (plain.size() + 1) + j).second) continue;
        if (i < colour.size() && j < plain.size() &&
            (colour[i] == plain[j] || asciiForBox(colour[i]) == plain[j])) {
            pending.emplace_back(i + 1, j + 1);
        }
        if (const std::size_t n = commandLength(colour, i, ansi)) pending.emplace_back(i + n, j);
    }
    return false;
}

bool lineEndsAreTextMode(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only an LF is tested, so a CR on its own passes here; problemsOf looks for those later.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    }
    return true;
}

std::string twoColumns(int rank) {
    std::string text = std::to_string(rank);
    // Rank 7 becomes " 7" and rank 10 stays "10", so the columns after it line up.
    if (rank < 10) text.insert(text.begin(), ' ');
    return text;
}

}  // namespace

// The strip rule, applied literally.
std::string stripColourCommands(std::string_view colour, bool ansi) {
    std::string plain;
    for (std::size_t i = 0; i < colour.size(); ++i) {
        if (ansi && colour[i] == '\x1b') {
            // Drops everything up to the next 'm', whatever the command, and the loop's own step
            // then passes the 'm'. Without an 'm' the rest of the text is dropped.
            const std::size_t m = colour.find('m', i);
            if (m == std::string_view::npos) break;
            i = m;
        } else if (!ansi && colour[i] == '\x16' && i + 1 < colour.size() && colour[i + 1] == '\x01') {
            // With the loop's step this skips three bytes. The attribute is not compared with the
            // table, unlike in commandLength.
            i += 2;
        } else {
            plain += asciiForBox(colour[i]).value_or(colour[i]);
        }
    }
    return plain;
}

// True for bytes that would upset the strip rule or the splitting into lines. A 0xC4 in a name,
// for instance, stays in the plain file but is stripped to '-' from a coloured one.
bool breaksPrintableText(std::uint8_t byte) {
    if (byte == '\r' || byte == '\n' || byte == 0x1B || byte == 0x16) return true;
    return asciiForBox(static_cast<char>(byte)).has_value();
}

namespace {

// The checks of bulletinProblems, over a plain file and either colour file
// or both (null: not checked).
std::vector<std::string> problemsOf(const ranking::Category& category, const std::string& plain,
                                    const std::string* ansi, const std::string* avatar,
                                    bool printableTexts, const BulletinShape& shape) {
    const std::size_t rows = shape.ranks.size();
    // Seven lines stand above the rows and the footer below them, so ten rows make 18 lines.
    const std::size_t lineCount = 8 + rows;
    std::vector<std::string> problems;
    const auto problem = [&](std::string text) { problems.push_back(std::move(text)); };
    const bool perCall = category.perCall;

    for (const auto& [name, text] : {std::pair{"plain", &plain}, {"ANSI", ansi}, {"Avatar", avatar}}) {
        if (text && !lineEndsAreTextMode(*text)) problem(std::string(name) + ": an LF without CR");
    }
    // More lines are accepted here because a name may hold an LF; the exact count is checked
    // further down for printable texts.
    if (static_cast<std::size_t>(std::count(plain.begin(), plain.end(), '\n')) < lineCount) {
        problem("fewer than " + std::to_string(lineCount) + " lines");
    }
    if (!plain.ends_with(std::string(kFooter) + "\r\n")) problem("plain: footer missing");
    if (ansi && !ansi->ends_with("\x1b[0;31m\xC4\xD9\r\n"sv)) problem("ANSI: wrong ending");
    if (avatar && !avatar->ends_with("\x16\x01\x04\xC4\xD9\r\n"sv)) problem("Avatar: wrong ending");

    // 64 marks for ten rows (54 without the ratio): the ANSI codes add 523
    // (433) bytes, 113 of them around the rows and 41 (32) a row; the
    // Avatar commands three bytes each.
    const auto longer = [&](const std::string& colour) {
        // Signed, so that a colour file shorter than the plain one gives a negative difference
        // instead of wrapping round.
        return static_cast<long long>(colour.size()) - static_cast<long long>(plain.size());
    };
    const auto rowCount = static_cast<long long>(rows);
    // A box byte replaces one character by one, so only commands add length: three rows with the
    // ratio need 113 + 3 * 41 = 236 more bytes.
    if (ansi && longer(*ansi) != 113 + rowCount * (perCall ? 41 : 32)) {
        problem("ANSI: " + std::to_string(longer(*ansi)) + " bytes longer than plain");
    }
    // Ten rows with the ratio make 3 * (14 + 50) = 192 more bytes, and without it 3 * (14 + 40) =
    // 162.
    if (avatar && longer(*avatar) != 3 * (14 + rowCount * (perCall ? 5 : 4))) {
        problem("Avatar: " + std::to_string(longer(*avatar)) + " bytes longer than plain");
    }
    if (ansi && !matchesPlain(*ansi, plain, true)) problem("ANSI: not the plain text with colours");
    if (avatar && !matchesPlain(*avatar, plain, false)) problem("Avatar: not the plain text with colours");
    // The checks below strip colours and split lines, which a name with such bytes could fail in a
    // correct bulletin.
    if (!printableTexts) return problems;

    if (ansi && stripColourCommands(*ansi, true) != plain) problem("ANSI: strip rule fails");
    if (avatar && stripColourCommands(*avatar, false) != plain) problem("Avatar: strip rule fails");
    if (!plain.ends_with("\r\n")) problem("plain: no line end at the end");
    const std::vector<std::string> lines = splitLines(plain, "\r\n");
    if (lines.size() != lineCount) {
        problem("plain: " + std::to_string(lines.size()) + " lines");
        // The checks below index lines by position, so they need the exact count.
        return problems;
    }
    for (const std::string& line : lines) {
        if (line.find_first_of("\r\n") != std::string::npos) problem("plain: a bare CR or LF");
    }
    const std::string& title = shape.title;
    const std::size_t titleLength = title.size();
    // The messages count lines from 1, the vector from 0. The first two lines are not compared
    // with anything.
    if (!lines[2].empty()) problem("line 3 not empty");
    if (lines[3] != "." + title + ".") problem("line 4: " + lines[3]);
    // The line is 79 wide for any title: a title of 30 gives 1 + 30 + 1 + 46 + 1. The title may
    // have at most 76 characters, as the subtraction is unsigned.
    if (lines[4] != "|" + std::string(titleLength, '-') + "'" + std::string(76 - titleLength, '-') + ".") {
        problem("line 5: " + lines[4]);
    }
    if (lines[5].size() != 79 || !lines[5].starts_with("| Rank  Name") || !lines[5].ends_with("|")) {
        problem("line 6: " + lines[5]);
    }
    if (lines[6] != "|" + std::string(77, '-') + "|") problem("line 7: " + lines[6]);
    for (std::size_t k = 0; k < rows; ++k) {
        const int rank = shape.ranks[k];
        const std::string& row = lines[7 + k];
        // Rank 3 must start the row as "|   3   ". A row may be wider than 79 but not narrower.
        if (!row.starts_with("|  " + twoColumns(rank) + "   ") || !row.ends_with("|") ||
            row.find(" #") == std::string::npos || row.size() < 79) {
            problem("row " + std::to_string(k + 1) + ": " + row);
        }
    }
    if (lines[7 + rows] != kFooter) problem("line " + std::to_string(lineCount) + ": " + lines[7 + rows]);
    return problems;
}

}  // namespace

// Ten rows ranked 1 to 10 under the category's own title; other lists need the overload that takes
// a shape.
BulletinShape classicShape(const ranking::Category& category) {
    return BulletinShape{std::string(category.title), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
}

std::vector<std::string> bulletinProblems(const ranking::Category& category,
                                          const BulletinFiles& files, bool printableTexts) {
    return problemsOf(category, files.plain, &files.ansi, &files.avatar, printableTexts, classicShape(category));
}

std::vector<std::string> bulletinProblems(const ranking::Category& category,
                                          const BulletinFiles& files, bool printableTexts,
                                          const BulletinShape& shape) {
    return problemsOf(category, files.plain, &files.ansi, &files.avatar, printableTexts, shape);
}

std::vector<std::string> renditionProblems(const ranking::Category& category,
                                           bulletin::Rendition rendition, const std::string& bytes) {
    const BulletinShape shape = classicShape(category);
    if (rendition == bulletin::Rendition::plain) return problemsOf(category, bytes, nullptr, nullptr, true, shape);
    const bool ansi = rendition == bulletin::Rendition::ansi;
    // With no plain file at hand, one is made by stripping the colours. The strip check then holds
    // by itself, but matchesPlain still rejects commands outside the tables. Names must be
    // printable, as the full checks are made.
    return problemsOf(category, stripColourCommands(bytes, ansi), ansi ? &bytes : nullptr, ansi ? nullptr : &bytes,
                      true, shape);
}

std::vector<std::string> bulletinSetProblems(
    const std::function<std::optional<std::string>(const std::string& path)>& read,
    const std::string& bulletinDir, bool printableTexts) {
    std::vector<std::string> problems;
    for (const ranking::Category& category : ranking::kCategories) {
        std::optional<std::string> texts[3];
        bool complete = true;
        for (const bulletin::Rendition rendition : bulletin::kRenditions) {
            // The rendition's value is the index into texts, and the call below takes 0, 1 and 2
            // as plain, ANSI and Avatar.
            const int r = static_cast<int>(rendition);
            const std::string path = bulletin::bulletinPath(bulletinDir, category, rendition);
            texts[r] = read(path);
            if (!texts[r]) {
                problems.push_back(path + ": missing");
                complete = false;
            }
        }
        // The loop above reports each missing file first; a category lacking one is then skipped,
        // since its renditions cannot all be compared.
        if (!complete) continue;
        for (const std::string& p :
             bulletinProblems(category, BulletinFiles{*texts[0], *texts[1], *texts[2]}, printableTexts)) {
            problems.push_back("TOP" + std::string(category.code) + ": " + p);
        }
    }
    return problems;
}

}  // namespace hk::test
