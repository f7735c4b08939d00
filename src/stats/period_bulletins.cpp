/*
 * Writes one bulletin in its renditions for each category of a period's standings, using the
 * shared bulletin layout with the period in the title. A callback given to the shared writer
 * builds the texts: at most kRanksShown rows, and a line before the footer when more users tie
 * with the last rank shown. The first category that fails ends the run with its error, and nothing
 * here undoes those written before it.
 */
#include "stats/period_bulletins.h"

#include "bulletin/bulletins.h"
#include "bulletin/render.h"
#include "bulletin/template.h"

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
        // A copy, so that the category the standings point to keeps its own title. `title` is
        // declared before the copy and outlives it, and so does any reference to its characters.
        ranking::Category category = *list.category;
        category.title = title;

        const bulletin::RenditionPaths paths = bulletin::bulletinPaths(configuration.bulletinDir, *prefix, category);
        auto written = bulletin::writeRenditions(files, paths, [&] {
            std::vector<bulletin::RowValues> rows;
            // Counts the ties already left out of the standings and adds those cut here. With ten
            // rows shown, ranks 1 to 8, 9, 9, 9, 12 and tiedBeyond 0, the eleventh row ties with
            // the tenth and the twelfth does not: one more tied. This needs the rows in rank
            // order.
            std::size_t tied = list.tiedBeyond;
            for (const Standing& standing : list.rows) {
                if (rows.size() == ranking::kRanksShown) {
                    tied += standing.rank == rows.back().rank ? 1 : 0;
                    continue;
                }
                rows.push_back(bulletin::RowValues{standing.rank, standing.value, standing.user, standing.name,
                                                   standing.calls});
            }
            bulletin::RenditionTexts texts = bulletin::renderBulletin(configuration, category, rows);
            // The line names the last shown rank, so a list without rows must come with tiedBeyond
            // 0.
            if (tied > 0) {
                // A line in the box before its bottom edge, as the lists of
                // `top` say it.
                const std::string line = bulletin::padRight(
                    "  and " + std::to_string(tied) + " more tied with rank " + std::to_string(rows.back().rank), 77);
                const bulletin::Element tie[] = {
                    bulletin::glyph(bulletin::BoxGlyph::boxVertical),
                    bulletin::mark(bulletin::ColourMark::markRank),
                    bulletin::text(line),
                    bulletin::mark(bulletin::ColourMark::markFrame),
                    bulletin::glyph(bulletin::BoxGlyph::boxVertical),
                    bulletin::lineEnd(),
                };
                bulletin::RenditionTexts row;
                bulletin::renderElements(tie, bulletin::BulletinFields{configuration, category}, row);
                bulletin::RenditionTexts footer;
                // Rendered with the same fields as the whole bulletin, so that its bytes can be
                // matched at the end of each text. The three arrays must hold the renditions in
                // the same order, since one index serves them all.
                bulletin::renderElements(bulletin::footerTemplate(), bulletin::BulletinFields{configuration, category},
                                         footer);
                for (std::size_t r = 0; r < texts.size(); ++r) {
                    // The footer is what the whole ends in: the tie line goes before it.
                    const std::size_t at =
                        texts[r].ends_with(footer[r]) ? texts[r].size() - footer[r].size() : texts[r].size();
                    texts[r].insert(at, row[r]);
                }
            }
            return texts;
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
