// Compiled by table_rows.cmake three times: as it is, a failure table with a
// row per reason, which must compile; with HK_ROW_MISSING, a table that left
// a reason's row out; with HK_ROWS_SWAPPED, one whose rows are out of the
// reason's order. Neither of the last two may compile.
#include <cstdint>

#include "shell/failure_table.h"

enum class Reason : std::uint8_t {
    first,
    second,
    third,
    count,
};

// clang-format off
inline constexpr hk::shell::FailureTable<Reason> kTable{{
#if defined(HK_ROWS_SWAPPED)
    {Reason::second, 1, "second"},
    {Reason::first,  1, "first"},
#else
    {Reason::first,  1, "first"},
    {Reason::second, 1, "second"},
#endif
#if !defined(HK_ROW_MISSING)
    {Reason::third,  2, "third"},
#endif
}};
// clang-format on
static_assert(hk::shell::rowsInReasonOrder(kTable), "one row per reason, in its order");

int main() { return hk::shell::rowOf(kTable, Reason::third).exitCode == 2 ? 0 : 1; }
