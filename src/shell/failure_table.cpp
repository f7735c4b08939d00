/*
 * Fills message templates in one pass from left to right, so inserted text is not searched for
 * further parts.
 */
#include "shell/failure_table.h"

#include <algorithm>

namespace hk::shell {

std::string fillIn(std::string_view text, std::initializer_list<std::pair<char, std::string_view>> parts) {
    std::string filled;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size()) {
            const auto part = std::find_if(parts.begin(), parts.end(),
                                           [&](const auto& candidate) { return candidate.first == text[i + 1]; });
            if (part != parts.end()) {
                filled.append(part->second);
                // This step and the loop's own pass the '%' and its letter.
                ++i;
                continue;
            }
        }
        // A '%' with an unknown letter, or at the very end, is kept: "100%" stays "100%".
        filled.push_back(text[i]);
    }
    return filled;
}

}  // namespace hk::shell
