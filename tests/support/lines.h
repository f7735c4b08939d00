// Cutting a text into lines, for tests that compare texts line by line. The
// bulletins end their lines with CR LF, the tests' own data files with LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hk::test {

// The lines of `text` that end with `lineEnd`, without it. What follows the
// last line end is not a line and is left out: "a\r\nb" gives {"a"}.
std::vector<std::string> completeLines(std::string_view text, std::string_view lineEnd = "\r\n");

// The same, and what follows the last line end as one more line when there
// is anything: "a\r\nb" gives {"a", "b"}, "a\r\n" and "a" give {"a"}, ""
// gives none.
std::vector<std::string> splitLines(std::string_view text, std::string_view lineEnd = "\r\n");

}  // namespace hk::test
