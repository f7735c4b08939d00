// A period's top-ten lists as bulletins: the classic layout in the three
// renditions, the period in the title, only the users who gained.
//
// Names (8.3, apart from hkranker's TOP*): a prefix for the kind of period
// and the category code, e.g. MOPOST.ANS for the month's posters.
//
//   week  WK   WKPOST WKCALL WKTIME WKDLF WKDLK WKULF WKULK
//   month MO   MOPOST ...
//   year  YR   YRPOST ...
//   all   AL   ALPOST ...
#pragma once

#include <optional>
#include <string>

#include "config/configuration.h"
#include "platform/file_system.h"
#include "stats/standings.h"

namespace hk::stats {

// "WK", "MO", "YR" or "AL"; nothing for a range of days, which has no
// bulletins.
std::optional<std::string> bulletinPrefix(PeriodKind kind);

// The bulletin title of a category: " Top Ten Posters, December 2026 ".
std::string periodBulletinTitle(const ranking::Category& category, const Period& period);

// Writes the 21 bulletins of the period, category by category, each set of
// three put in place only once all three are written (the replacement rules
// of hkranker's bulletins). Ranks are those of the standings (ties share a
// rank); at most ten rows. A period with no bulletin prefix (a range of
// days) fails with Problem::usage and writes nothing.
Status<StatsError> writePeriodBulletins(platform::FileSystem& files, const config::Configuration& configuration,
                                        const Period& period, const Standings& standings);

}  // namespace hk::stats
