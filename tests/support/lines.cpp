#include "support/lines.h"

namespace hk::test {

namespace {

// The complete lines into `lines`; returns where what follows the last line
// end starts.
std::size_t cut(std::string_view text, std::string_view lineEnd, std::vector<std::string>& lines) {
    std::size_t start = 0;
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

}  // namespace hk::test
