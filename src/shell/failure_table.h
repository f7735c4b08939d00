// The one form of a program's failure table: a row per reason, in the
// reason's order, with its exit code and its exact text.
//
// A reason enumeration ends with `count`, so the table's size comes from
// the enumeration itself. Each program checks its table with
//   static_assert(shell::rowsInReasonOrder(kTable));
// beside it: a row left out (the rows after it are then empty, reason 0) or
// put in the wrong place is a compile error, never a read past the table.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace hk::shell {

template <typename ReasonType>
inline constexpr std::size_t kReasonCountOf = static_cast<std::size_t>(ReasonType::count);

template <typename ReasonType>
struct FailureRow {
    ReasonType reason;
    int exitCode;
    // The exact text. "%" and a letter stand for a part the program fills in
    // (fillIn); every other character is written as it is.
    std::string_view text;
};

template <typename ReasonType>
using FailureTable = std::array<FailureRow<ReasonType>, kReasonCountOf<ReasonType>>;

template <typename ReasonType>
constexpr bool rowsInReasonOrder(const FailureTable<ReasonType>& table) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (static_cast<std::size_t>(table[i].reason) != i || table[i].text.empty()) return false;
    }
    return true;
}

// The row of `reason`. REQUIRES: reason < count (every value of the
// enumeration but `count` itself).
template <typename ReasonType>
constexpr const FailureRow<ReasonType>& rowOf(const FailureTable<ReasonType>& table, ReasonType reason) {
    return table[static_cast<std::size_t>(reason)];
}

// `text` with each "%x" whose letter is in `parts` replaced by that part.
// Parts are put in as they are: a "%s" inside a path stays "%s".
std::string fillIn(std::string_view text, std::initializer_list<std::pair<char, std::string_view>> parts);

}  // namespace hk::shell
