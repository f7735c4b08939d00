// A period's gains per user and the seven rankings of them.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ranking/rank_table.h"
#include "stats/history.h"
#include "stats/period.h"

namespace hk::stats {

struct UserGain {
    userbase::IndexNumber user = 0;
    std::string name;  // code page 437, as at the end of the period
    Counters gains{};
};

struct PeriodGains {
    std::optional<Sample> baseline;  // none: the history holds nothing for the period
    std::optional<Sample> end;
    std::vector<UserGain> users;  // ascending user numbers
};

// The gains of every user over the period. The baseline is the last sample
// at or before the period's start, or the first sample when the history
// begins later; the end is the last sample at or before the period's end.
// Each user present at the end gains its counters there less those at the
// baseline (its last known ones when it was gone then), plus what the
// corrections in between took off; or less nothing when the user was not
// there at the baseline or was another user then (its identity began
// later).
Result<PeriodGains, StatsError> gainsOver(History& history, const Period& period);

// Who is left out: user numbers as hkranker takes them, and names from an
// opt-out file, compared with ASCII letters folded to one case.
struct Exclusions {
    ranking::ExclusionList numbers;
    std::vector<std::string> names;  // UTF-8, as the file gives them
    bool excludes(const UserGain& user) const;
};

// The opt-out file's names: one a line, LF or CR LF ends, empty lines skipped.
std::vector<std::string> parseNameList(std::string_view text);

struct Standing {
    int rank = 1;  // ties share a rank: 1, 2, 2, 4
    userbase::IndexNumber user = 0;
    std::string name;         // code page 437
    std::uint32_t value = 0;  // the gain ranked
    std::uint32_t calls = 0;  // the calls gained over the same period
};

struct CategoryStandings {
    const ranking::Category* category = nullptr;
    std::vector<Standing> rows;  // at most the number asked for; only users who gained
    std::size_t tiedBeyond = 0;  // users left out of rows with the last row's value
};

using Standings = std::array<CategoryStandings, ranking::kCategoryCount>;

// Ranks the users by gain in each category, highest first, equal gains in
// ascending user number; users with no gain are not ranked.
Standings rankGains(const std::vector<UserGain>& users, std::size_t top, const Exclusions& exclusions);

}  // namespace hk::stats
