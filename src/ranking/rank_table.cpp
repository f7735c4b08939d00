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
    for (std::size_t k = kRankSlots - 1; k >= 1; --k) {
        if (slots[k].value > slots[k - 1].value) std::swap(slots[k], slots[k - 1]);
    }
}

ExclusionList::ExclusionList(std::vector<userbase::IndexNumber> numbers) : sorted_(std::move(numbers)) {
    std::sort(sorted_.begin(), sorted_.end());
}

bool ExclusionList::contains(userbase::IndexNumber number) const {
    return std::binary_search(sorted_.begin(), sorted_.end(), number);
}

}  // namespace hk::ranking
