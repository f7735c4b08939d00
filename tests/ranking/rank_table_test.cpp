// The top-ten tables: offering values and clearing.
#include "ranking/rank_table.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace hk {
namespace {

using ranking::RankTable;

// Offers values to a single table by hand and checks which slots they land in, then checks that
// clearing resets a full set of tables. The helper here copies the shown slots into value and user
// pairs, so one vector comparison covers order, ties and the empty slots left at zero. The other
// tests read the slots directly, since one of them looks past the shown ten.
std::vector<std::pair<std::uint32_t, userbase::IndexNumber>> topTen(const RankTable& table) {
    std::vector<std::pair<std::uint32_t, userbase::IndexNumber>> shown;
    for (std::size_t k = 0; k < ranking::kRanksShown; ++k) {
        shown.emplace_back(table.slots[k].value, table.slots[k].indexNumber);
    }
    return shown;
}

TEST(Offer, KeepsValuesInOrderAndTiesInOfferOrder) {
    RankTable table;
    ranking::offer(table, 50, 3);
    ranking::offer(table, 80, 4);
    ranking::offer(table, 50, 7);
    ranking::offer(table, 10, 8);
    ranking::offer(table, 80, 9);
    const auto shown = topTen(table);
    const std::vector<std::pair<std::uint32_t, userbase::IndexNumber>> expected = {
        {80, 4}, {80, 9}, {50, 3}, {50, 7}, {10, 8}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    EXPECT_EQ(shown, expected);
}

TEST(Offer, ElevenTiedUsersLeaveTheLastOut) {
    RankTable table;
    for (int n = 1; n <= 11; ++n) ranking::offer(table, 50, n);
    // The table is already full of 50s, so another 50 cannot displace an earlier one.
    ranking::offer(table, 50, 12);
    for (std::size_t k = 0; k < 10; ++k) {
        EXPECT_EQ(table.slots[k].indexNumber, static_cast<int>(k + 1));
        EXPECT_EQ(table.slots[k].value, 50u);
    }
    ranking::offer(table, 51, 13);  // passes all ten; user 10 drops out
    EXPECT_EQ(table.slots[0].indexNumber, 13);
    EXPECT_EQ(table.slots[9].indexNumber, 9);
    EXPECT_EQ(table.slots[10].indexNumber, 10);
}

TEST(Offer, ComparesUnsignedAndNeverTakesZero) {
    RankTable table;
    // 2147483648 and 4294967295 would both be negative as signed 32-bit numbers, so a signed
    // comparison would rank them below an empty slot's zero.
    ranking::offer(table, 2147483648u, 1);
    ranking::offer(table, 0, 2);
    ranking::offer(table, 4294967295u, 3);
    ranking::offer(table, 0, 4);
    EXPECT_EQ(table.slots[0].indexNumber, 3);
    EXPECT_EQ(table.slots[1].indexNumber, 1);
    EXPECT_EQ(table.slots[2].value, 0u);
    EXPECT_EQ(table.slots[2].indexNumber, 0);  // zero never entered
}

TEST(ClearRankTables, EverySlotOfEveryTable) {
    ranking::RankTables tables;
    // Sevens everywhere first, so a slot that the clearing skips keeps a 7 and fails below.
    for (auto& t : tables)
        for (auto& s : t.slots) s = {7, 7};
    ranking::clearRankTables(tables);
    for (const auto& t : tables)
        for (const auto& s : t.slots) {
            EXPECT_EQ(s.value, 0u);
            EXPECT_EQ(s.indexNumber, 0);
        }
}

}  // namespace
}  // namespace hk
