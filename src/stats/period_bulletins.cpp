#include "stats/period_bulletins.h"

#include "bulletin/bulletins.h"
#include "bulletin/render.h"

namespace hk::stats {

std::optional<std::string> bulletinPrefix(PeriodKind kind) {
    switch (kind) {
        case PeriodKind::week: return "WK";
        case PeriodKind::month: return "MO";
        case PeriodKind::year: return "YR";
        case PeriodKind::all: return "AL";
        case PeriodKind::range: return std::nullopt;
    }
    return std::nullopt;
}

std::string periodBulletinTitle(const ranking::Category& category, const Period& period) {
    return " Top Ten " + std::string(category.boardTitle) + ", " + periodName(period) + " ";
}

Status<StatsError> writePeriodBulletins(platform::FileSystem& files, const config::Configuration& configuration,
                                        const Period& period, const Standings& standings) {
    const auto prefix = bulletinPrefix(period.kind);
    if (!prefix) {
        return StatsError{Problem::bulletinsForRange, {}, {}};
    }
    for (const CategoryStandings& list : standings) {
        // The classic category with the period's title: the template takes
        // the title and its length from the category.
        const std::string title = periodBulletinTitle(*list.category, period);
        ranking::Category category = *list.category;
        category.title = title;

        const bulletin::RenditionPaths paths = bulletin::bulletinPaths(configuration.bulletinDir, *prefix, category);
        auto written = bulletin::writeRenditions(files, paths, [&] {
            std::vector<bulletin::RowValues> rows;
            for (const Standing& standing : list.rows) {
                if (rows.size() == ranking::kRanksShown) break;
                rows.push_back(bulletin::RowValues{standing.rank, standing.value, standing.user, standing.name,
                                                   standing.calls});
            }
            return bulletin::renderBulletin(configuration, category, rows);
        });
        if (!written) {
            const Error& error = written.error();
            const Problem problem =
                error.reason == Reason::bulletinCreate ? Problem::bulletinCreate : Problem::bulletinWrite;
            return StatsError{problem, error.path, systemErrorText(error.file)};
        }
    }
    return {};
}

}  // namespace hk::stats
