#include "stats/period_bulletins.h"

#include <array>
#include <memory>

#include "bulletin/render.h"
#include "stats/feed.h"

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
    return " Top Ten " + std::string(wordingOf(category).title) + ", " + periodName(period) + " ";
}

std::string periodBulletinPath(const config::Configuration& configuration, const std::string& prefix,
                               const ranking::Category& category, std::string_view extension) {
    return configuration.bulletinDir + prefix + std::string(category.code) + std::string(extension);
}

Status<StatsError> writePeriodBulletins(platform::FileSystem& files, const config::Configuration& configuration,
                                        const Period& period, const Standings& standings) {
    const std::string prefix = bulletinPrefix(period.kind).value_or("");
    for (const CategoryStandings& list : standings) {
        // The classic category with the period's title: the template takes
        // the title and its length from the category.
        const std::string title = periodBulletinTitle(*list.category, period);
        ranking::Category category = *list.category;
        category.title = title;

        std::array<std::unique_ptr<platform::ReplacementFile>, bulletin::kRenditions.size()> outputs;
        for (const bulletin::Rendition r : bulletin::kRenditions) {
            const std::string path = periodBulletinPath(configuration, prefix, category, bulletin::extension(r));
            auto created = files.createReplacement(path);
            if (!created) return StatsError{Problem::bulletinCreate, path, systemErrorText(created.error())};
            outputs[static_cast<std::size_t>(r)] = std::move(created).value();
        }

        std::vector<bulletin::RowValues> rows;
        for (const Standing& standing : list.rows) {
            if (rows.size() == ranking::kRanksShown) break;
            rows.push_back(bulletin::RowValues{standing.rank, standing.value, standing.user, standing.name,
                                               standing.calls});
        }
        const bulletin::RenditionTexts texts = bulletin::renderBulletin(configuration, category, rows);
        for (const bulletin::Rendition r : bulletin::kRenditions) {
            auto& output = outputs[static_cast<std::size_t>(r)];
            auto done = output->write(texts[static_cast<std::size_t>(r)]);
            if (done) done = output->commit();
            if (!done) {
                return StatsError{Problem::bulletinWrite,
                                  periodBulletinPath(configuration, prefix, category, bulletin::extension(r)),
                                  systemErrorText(done.error())};
            }
        }
    }
    return {};
}

}  // namespace hk::stats
