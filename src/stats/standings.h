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
// later). Users who gained nothing may be left out.
Result<PeriodGains, StatsError> gainsOver(History& history, const Period& period);

// One line of an opt-out file: the name as written there, a byte-order mark
// and blanks at either end removed.
struct OptOut {
    std::size_t line = 0;  // from 1
    std::string name;
};

// Whether no sample of the history falls in the period: none at all by its
// end, or the end sample is at or before its first moment (the baseline
// alone).
bool periodIsEmpty(const PeriodGains& gains, const Period& period);

// Who is left out: user numbers as hkranker takes them, and names from an
// opt-out file. A line names a user when it equals the user's name, blanks
// at either end left out and the letters A to Z without regard to case, in
// one of the forms people see it: UTF-8 with the code page 437 glyphs the
// feed shows (control bytes too: 0x03 is a heart), UTF-8 with control bytes
// as they are, or the raw bytes of the user record.
struct Exclusions {
    ranking::ExclusionList numbers;
    std::vector<OptOut> names;
    bool excludes(const UserGain& user) const;
};

// Whether `line` names the user called `cp437` (see Exclusions).
bool namesUser(std::string_view line, std::string_view cp437);

// The opt-out file's names: one a line, LF or CR LF ends, a byte-order mark
// at the start and blanks around each name removed, empty lines skipped.
std::vector<OptOut> parseNameList(std::string_view text);

// The lines that match none of `everyName` (code page 437, every name the
// history holds), so can never leave anybody out.
std::vector<OptOut> unmatchedNames(const std::vector<OptOut>& names, const std::vector<std::string>& everyName);

// Whether `text` is well-formed UTF-8.
bool isUtf8(std::string_view text);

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
