/*
 * Keeps the top-ten tables in order and tells which users are left out of them. Tables start
 * cleared, and a candidate that beats rank 10 climbs from the scratch slot to its rank. Arguments
 * are parsed into numbers that are sorted once, on construction, which the binary search of each
 * later lookup depends on.
 */
#include "ranking/rank_table.h"

#include <algorithm>
#include <utility>

namespace hk::ranking {

void clearRankTables(RankTables& tables) {
    for (RankTable& table : tables) table.slots.fill(RankEntry{});
}

void rankIn(RankTable& table, std::uint32_t value, userbase::IndexNumber indexNumber) {
    auto& slots = table.slots;
    slots[kRankSlots - 1] = RankEntry{value, indexNumber};
    // One upward pass is enough because slots 0-9 are already in descending order: once the
    // candidate meets an equal or higher value, no later pair swaps.
    for (std::size_t k = kRankSlots - 1; k >= 1; --k) {
        if (slots[k].value > slots[k - 1].value) std::swap(slots[k], slots[k - 1]);
    }
}

ExclusionList::ExclusionList(std::vector<userbase::IndexNumber> numbers) : sorted_(std::move(numbers)) {
    std::sort(sorted_.begin(), sorted_.end());
}

namespace {

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

userbase::IndexNumber readNumber(const std::string& argument) {
    std::size_t i = 0;
    while (i < argument.size() && isWhiteSpace(argument[i])) ++i;
    bool negative = false;
    if (i < argument.size() && (argument[i] == '+' || argument[i] == '-')) {
        negative = argument[i] == '-';
        ++i;
    }
    std::uint32_t value = 0;  // unsigned arithmetic keeps the low 32 bits
    for (; i < argument.size() && argument[i] >= '0' && argument[i] <= '9'; ++i) {
        value = value * 10u + static_cast<std::uint32_t>(argument[i] - '0');
    }
    // Wraps modulo 2^32, so "-1" becomes 0xFFFFFFFF and the cast gives -1. An argument without
    // digits gives 0, which leaves out nobody, as the scan starts at 1.
    if (negative) value = 0u - value;
    return static_cast<userbase::IndexNumber>(value);
}

}  // namespace

ExclusionList exclusionListFromArguments(const std::vector<std::string>& arguments) {
    std::vector<userbase::IndexNumber> numbers;
    numbers.reserve(arguments.size());
    for (const std::string& argument : arguments) numbers.push_back(readNumber(argument));
    return ExclusionList(std::move(numbers));
}

bool ExclusionList::contains(userbase::IndexNumber number) const {
    return std::binary_search(sorted_.begin(), sorted_.end(), number);
}

}  // namespace hk::ranking
