// Top-ten tables and the list of users left out of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ranking/category.h"
#include "userbase/user_base.h"

namespace hk::ranking {

struct RankEntry {
    std::uint32_t value = 0;
    userbase::IndexNumber indexNumber = 0;
};

// Slots 0-9 are ranks 1-10, highest value first; slot 10 is scratch space for
// the candidate being ranked and afterwards holds the entry that fell out.
inline constexpr std::size_t kRankSlots = 11;
inline constexpr std::size_t kRanksShown = 10;

struct RankTable {
    std::array<RankEntry, kRankSlots> slots{};
};

using RankTables = std::array<RankTable, kCategoryCount>;

// Every slot of every table: value 0, indexNumber 0.
void clearRankTables(RankTables& tables);

// offer()'s full insertion, for a candidate that passes rank 10.
void rankIn(RankTable& table, std::uint32_t value, userbase::IndexNumber indexNumber);

// Ranks a candidate into the table: it rises past every entry with a strictly
// smaller value (unsigned), so among equal values the earlier offer stays
// higher, and a value of 0 never enters.
// REQUIRES: the table was cleared and has changed only by offers since.
inline void offer(RankTable& table, std::uint32_t value, userbase::IndexNumber indexNumber) {
    // Slots 0-9 are in order, so a candidate that does not pass rank 10
    // passes none: it is only left in the scratch slot. Most offers of a
    // large base end here.
    if (value <= table.slots[kRanksShown - 1].value) {
        table.slots[kRankSlots - 1] = RankEntry{value, indexNumber};
        return;
    }
    rankIn(table, value, indexNumber);
}

// The IndexNumbers named on the command line.
class ExclusionList {
public:
    ExclusionList() = default;
    explicit ExclusionList(std::vector<userbase::IndexNumber> numbers);
    bool contains(userbase::IndexNumber number) const;
    bool empty() const { return sorted_.empty(); }

private:
    std::vector<userbase::IndexNumber> sorted_;
};

// The users that command-line arguments leave out, as hkranker reads them:
// each a decimal IndexNumber (leading white space, an optional sign, digits
// up to the first non-digit, low 32 bits kept). Never rejects an argument.
ExclusionList exclusionListFromArguments(const std::vector<std::string>& arguments);

}  // namespace hk::ranking
