/*
 * Cuts texts at a given line end and strips the closing log line from a run's standard error. Both
 * splitting functions share one helper and differ only in what they do with the text after the
 * last line end.
 */
#include "support/lines.h"

#include <regex>
#include <stdexcept>

namespace hk::test {

namespace {

// The complete lines into `lines`; returns where what follows the last line
// end starts.
std::size_t cut(std::string_view text, std::string_view lineEnd, std::vector<std::string>& lines) {
    std::size_t start = 0;
    // For "a\r\nb", end is 1 and start moves to 3, where the unfinished "b" begins.
    for (std::size_t end; (end = text.find(lineEnd, start)) != std::string_view::npos;
         start = end + lineEnd.size()) {
        lines.emplace_back(text.substr(start, end - start));
    }
    return start;
}

}  // namespace

std::vector<std::string> completeLines(std::string_view text, std::string_view lineEnd) {
    std::vector<std::string> lines;
    cut(text, lineEnd, lines);
    return lines;
}

std::vector<std::string> splitLines(std::string_view text, std::string_view lineEnd) {
    std::vector<std::string> lines;
    const std::size_t rest = cut(text, lineEnd, lines);
    if (rest < text.size()) lines.emplace_back(text.substr(rest));
    return lines;
}

std::string withoutRunLogLine(std::string_view err) {
    static const std::regex kLogLine(
        R"(hkranker: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4} (done: 21 bulletins written, exit 0|failed, exit [12]: [^\n]+)\n)");
    // Searching from size - 2 passes over the final newline. For "a\nb\n" it finds index 1, so the
    // last line starts at 2.
    const std::size_t start = err.size() < 2 ? 0 : err.rfind('\n', err.size() - 2);
    const std::size_t lineStart = start == std::string_view::npos || err.size() < 2 ? 0 : start + 1;
    const std::string last(err.substr(lineStart));
    // The whole last line must match, its newline included.
    if (!std::regex_match(last, kLogLine)) {
        throw std::runtime_error("standard error does not end with the run's log line: " + std::string(err));
    }
    return std::string(err.substr(0, lineStart));
}

}  // namespace hk::test
