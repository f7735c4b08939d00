#include "stats/feed.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "bulletin/ratio.h"
#include "bulletin/render.h"
#include "codec/cp437.h"
#include "codec/utc_text.h"

namespace hk::stats {

namespace {

using Json = nlohmann::ordered_json;

// A name or configuration text as UTF-8, every byte as the PC screen shows
// it: control bytes too (0x01 a smiling face), so that no text of the BBS
// puts a raw control character into a terminal, a feed or a CSV file.
std::string utf8(std::string_view cp437) {
    std::string text;
    for (const char c : cp437) codec::appendUtf8(text, codec::cp437Glyph(static_cast<std::uint8_t>(c)));
    return text;
}

// "12.34" as the number it shows: hundredths over a hundred, which is the
// double nearest to the text, as a JSON reader takes it.
double figureValue(const std::string& figure) {
    std::uint64_t hundredths = 0;
    for (const char c : figure) {
        if (c >= '0' && c <= '9') hundredths = hundredths * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return static_cast<double>(hundredths) / 100.0;
}

// The characters of a UTF-8 text.
std::size_t characters(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) count += (static_cast<std::uint8_t>(c) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

// `text` (UTF-8) padded with blanks to `width` characters.
std::string padUtf8(std::string text, std::size_t width) {
    const std::size_t count = characters(text);
    if (count < width) text.append(width - count, ' ');
    return text;
}

Json optionalDay(const std::optional<Day>& day) { return day ? Json(isoDate(*day)) : Json(nullptr); }
Json optionalTime(const std::optional<Sample>& sample) {
    return sample ? Json(codec::isoUtcTime(sample->takenAt)) : Json(nullptr);
}

// RFC 4180: a field holding a comma, a quote or a line end is quoted, its
// quotes doubled. A text a spreadsheet would take for a formula (beginning
// with =, +, -, @, a tab or a carriage return) gets a leading apostrophe
// and is quoted, as the usual guidance against CSV injection says.
std::string csvField(std::string_view text) {
    const bool formula = !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
    if (!formula && text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = formula ? "\"'" : "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

std::optional<std::string> perCallFigure(const ranking::Category& category, const Standing& row) {
    if (!category.perCall || row.calls == 0) return std::nullopt;
    return bulletin::perCallRatio(row.value, row.calls);
}

std::string feedText(const Feed& feed) {
    std::string text = feed.configuration.bbsName.empty() ? std::string() : utf8(feed.configuration.bbsName) + ": ";
    text += "top lists, " + periodName(feed.period);
    if (feed.period.first) text += " (" + isoDate(*feed.period.first) + " to " + isoDate(*feed.period.last) + ")";
    text += "\n";
    if (!periodIsEmpty(feed.gains, feed.period)) {
        text += "Gains from the sample of " + codec::isoUtcTime(feed.gains.baseline->takenAt) + " to that of " +
                codec::isoUtcTime(feed.gains.end->takenAt) + "\n";
    } else {
        text += "No sample of the history falls in this period.\n";
    }
    for (const CategoryStandings& list : feed.standings) {
        const ranking::Category& category = *list.category;
        text += '\n';
        text += category.boardTitle;
        text += '\n';
        if (list.rows.empty()) {
            text += "  (nobody)\n";
            continue;
        }
        // Each column as wide as its widest value and two blanks before it,
        // never narrower than the usual widths.
        std::size_t rankWidth = 4, userWidth = 7, nameWidth = 36, valueWidth = 10, perCallWidth = 10;
        for (const Standing& row : list.rows) {
            rankWidth = std::max(rankWidth, std::to_string(row.rank).size());
            userWidth = std::max(userWidth, std::to_string(row.user).size() + 2);
            nameWidth = std::max(nameWidth, characters(utf8(row.name)) + 1);
            valueWidth = std::max(valueWidth, std::to_string(row.value).size() + 2);
            perCallWidth = std::max(perCallWidth, perCallFigure(category, row).value_or("n/a").size() + 2);
        }
        text += bulletin::padRight("Rank", rankWidth) + bulletin::padLeft("User", userWidth) + "  " +
                bulletin::padRight("Name", nameWidth) + bulletin::padLeft(category.valueHeading, valueWidth);
        if (category.perCall) text += bulletin::padLeft("Per call", perCallWidth);
        text += "\n";
        for (const Standing& row : list.rows) {
            text += bulletin::padLeft(std::to_string(row.rank), rankWidth) +
                    bulletin::padLeft(std::to_string(row.user), userWidth) + "  " + padUtf8(utf8(row.name), nameWidth) +
                    bulletin::padLeft(std::to_string(row.value), valueWidth);
            if (category.perCall) {
                text += bulletin::padLeft(perCallFigure(category, row).value_or("n/a"), perCallWidth);
            }
            text += "\n";
        }
        if (list.tiedBeyond > 0) {
            text += "  and " + std::to_string(list.tiedBeyond) + " more tied with rank " +
                    std::to_string(list.rows.back().rank) + "\n";
        }
    }
    return text;
}

std::string feedJson(const Feed& feed) {
    Json document;
    document["schema"] = "hkstats-top";
    document["version"] = kFeedVersion;
    document["bbs"] = {{"name", utf8(feed.configuration.bbsName)}, {"sysop", utf8(feed.configuration.sysopName)}};
    document["generated"] = codec::isoUtcTime(feed.generated);
    document["period"] = {{"kind", periodKindName(feed.period.kind)},
                          {"name", periodName(feed.period)},
                          {"first", optionalDay(feed.period.first)},
                          {"last", optionalDay(feed.period.last)}};
    document["samples"] = {{"baseline", optionalTime(feed.gains.baseline)}, {"end", optionalTime(feed.gains.end)}};
    Json categories = Json::array();
    for (const CategoryStandings& list : feed.standings) {
        const ranking::Category& category = *list.category;
        Json rows = Json::array();
        for (const Standing& row : list.rows) {
            const auto figure = perCallFigure(category, row);
            rows.push_back({{"rank", row.rank},
                            {"user", row.user},
                            {"name", utf8(row.name)},
                            {"value", row.value},
                            {"per_call", figure ? Json(figureValue(*figure)) : Json(nullptr)}});
        }
        categories.push_back({{"code", category.code},
                              {"title", category.boardTitle},
                              {"per_call", category.perCall},
                              {"rows", std::move(rows)},
                              {"tied_beyond", list.tiedBeyond}});
    }
    document["categories"] = std::move(categories);
    return document.dump(2) + "\n";
}

std::string feedCsv(const Feed& feed) {
    std::string csv = "category,rank,user,name,value,per_call,tied_beyond\r\n";
    for (const CategoryStandings& list : feed.standings) {
        for (const Standing& row : list.rows) {
            csv += std::string(list.category->code) + "," + std::to_string(row.rank) + "," +
                   std::to_string(row.user) + "," + csvField(utf8(row.name)) + "," + std::to_string(row.value) +
                   "," + perCallFigure(*list.category, row).value_or("") + "," + std::to_string(list.tiedBeyond) +
                   "\r\n";
        }
    }
    return csv;
}

}  // namespace hk::stats
