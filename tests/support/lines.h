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

// hkranker's standard error less the dated line it ends every run with
// ("hkranker: 2026-12-25 04:30:01 +0100 done: ..." or "... failed, exit N: ...").
// Throws std::runtime_error when `err` does not end with such a line, so a
// test that strips it also checks that it is there.
std::string withoutRunLogLine(std::string_view err);

}  // namespace hk::test
