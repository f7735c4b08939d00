/*
 * Builds the progress text a test expects, each number led by a carriage return: 1 to 3 without 2
 * gives "\rUsers read: 1\rUsers read: 3".
 */
#include "support/progress_text.h"

#include <algorithm>

namespace hk::test {

std::string usersRead(std::int64_t n) { return "\rUsers read: " + std::to_string(n); }

std::string usersReadRange(std::int64_t first, std::int64_t last,
                           std::initializer_list<std::int64_t> skipped) {
    std::string text;
    for (std::int64_t n = first; n <= last; ++n) {
        if (std::find(skipped.begin(), skipped.end(), n) == skipped.end()) text += usersRead(n);
    }
    return text;
}

}  // namespace hk::test
