// Real bulletins for hkview's tests: a whole HKRanker run over the bundled
// sample BBS, done in memory, and helpers that read a decoded screen back.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "view/screen.h"

namespace hk::view::test {

// The 21 bulletin files of the sample BBS, by file name ("TOPPOST.ANS").
const std::map<std::string, std::string>& sampleBulletins();

// Each line of the picture as its raw code-page-437 characters, up to the
// last visible cell.
std::vector<std::string> linesOf(const Screen& screen);

// Each line's attributes as two hex digits per cell, over the same cells.
std::vector<std::string> attributesOf(const Screen& screen);

}  // namespace hk::view::test
