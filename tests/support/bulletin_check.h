// Whether a set of bulletins is well formed, judged from the outside: the
// shape of the plain file, and the colour files against it. Shared by the
// reliability tests and the fuzz targets, which cannot know the expected
// bytes of a bulletin but can tell a broken one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/rendition.h"
#include "ranking/category.h"

namespace hk::test {

struct BulletinFiles {
    std::string plain;   // .ASC
    std::string ansi;    // .ANS
    std::string avatar;  // .AVT
};

// The strip rule: `colour` (an ANSI file when `ansi`, else an Avatar one)
// with every ESC ... m sequence, or every ^V ^A x command, deleted and each
// box byte mapped back to its ASCII character.
std::string stripColourCommands(std::string_view colour, bool ansi);

// What is wrong with one category's three bulletins; empty when nothing is.
//
// Always checked: every LF is preceded by CR; at least 18 lines; the colour
// files are the plain one with colour commands added and box characters
// substituted (matched byte by byte), exactly 64 marks (54 for CALL) long;
// the files end with the footer.
//
// With `printableTexts` (the configuration texts and the user names hold no
// CR, LF, ESC, ^V or box-drawing byte) also: exactly 18 lines; lines 3 to 7
// and 18 as the layout has them; rows 1 to 10 in order with their ranks; and
// the strip rule: deleting every ESC ... m sequence from the ANSI file and
// every ^V ^A x command from the Avatar file, and mapping each box byte back
// to its ASCII character, gives the plain file.
std::vector<std::string> bulletinProblems(const ranking::Category& category,
                                          const BulletinFiles& files, bool printableTexts);

// What a bulletin holds besides its category's layout: hkranker's show the
// category's title and ten rows ranked 1 to 10; hkstats's period bulletins
// another title and as many rows as users gained, ties sharing a rank.
struct BulletinShape {
    std::string title;
    std::vector<int> ranks;
};
BulletinShape classicShape(const ranking::Category& category);

// As above, for a bulletin of the given shape: 8 lines and 14 marks around
// its rows, each row 5 marks (4 for CALL).
std::vector<std::string> bulletinProblems(const ranking::Category& category,
                                          const BulletinFiles& files, bool printableTexts,
                                          const BulletinShape& shape);

// What is wrong with one bulletin file by itself, for printable texts: a
// colour file is judged by the plain file its strip rule gives. For readers
// that may see the renditions of a set from different runs.
std::vector<std::string> renditionProblems(const ranking::Category& category,
                                           bulletin::Rendition rendition, const std::string& bytes);

// The 21 bulletins under `bulletinDir`, read through `read` (nothing: the file
// is missing). Each problem names its file.
std::vector<std::string> bulletinSetProblems(
    const std::function<std::optional<std::string>(const std::string& path)>& read,
    const std::string& bulletinDir, bool printableTexts);

// Bytes that would make a name or configuration text "not printable" above.
bool breaksPrintableText(std::uint8_t byte);

}  // namespace hk::test
