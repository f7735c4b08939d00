// What the scan prints as it reads the user base, built the way a test
// expects it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace hk::test {

// The scan's progress text for IndexNumber n: "\rUsers read: n".
std::string usersRead(std::int64_t n);

// usersRead(first) + ... + usersRead(last), leaving out the numbers in
// `skipped` (excluded users, which the scan passes over without a word).
std::string usersReadRange(std::int64_t first, std::int64_t last,
                           std::initializer_list<std::int64_t> skipped = {});

}  // namespace hk::test
