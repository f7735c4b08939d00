/*
 * Turns the element templates into the bytes of one bulletin, building all three renditions in a
 * single pass so that they stay in step. renderBulletin walks the header, then the row template
 * once per row, then the footer, and renderElements appends each element to the three strings.
 * fieldText and timesOf supply what depends on the bulletin's data: the text of a field and the
 * length of a run.
 */
#include "bulletin/render.h"

#include "bulletin/ratio.h"
#include "bulletin/rendition.h"
#include "codec/text_mode.h"
#include "common/version.h"

namespace hk::bulletin {

std::string padLeft(std::string_view text, std::size_t width) {
    // The size test comes first because the subtraction is unsigned: a text of 8 in a width of 6
    // would wrap to a huge count instead of -2.
    std::string padded(text.size() < width ? width - text.size() : 0, ' ');
    padded += text;
    return padded;
}

std::string padRight(std::string_view text, std::size_t width) {
    std::string padded(text);
    if (padded.size() < width) padded.append(width - padded.size(), ' ');
    return padded;
}

namespace {

// Half of what is left of the width, rounded toward zero; none when the
// text fills the width or more.
int centring(int width, std::size_t length) {
    // Signed arithmetic lets a text wider than the line give a negative room, which becomes 0.
    // With width 79 and length 12, room is 67 and the result 33; the odd column is left on the
    // right.
    const long long room = static_cast<long long>(width) - static_cast<long long>(length);
    return room > 0 ? static_cast<int>(room / 2) : 0;
}

// The result must not be negative, since renderElements casts it to std::size_t for append. Hence
// the clamps for centring and for the title's remainder: a title of 20 leaves 56, one of 80 leaves
// 0.
int timesOf(const Element& element, const BulletinFields& fields) {
    const auto titleLength = static_cast<int>(fields.category.title.size());
    switch (element.count) {
        case Count::fixed: return element.times;
        case Count::bbsNameCentring: return centring(kCentringWidth, fields.configuration.bbsName.size());
        case Count::sysopCentring:
            return centring(kCentringWidth, kSysopLabel.size() + fields.configuration.sysopName.size());
        case Count::titleLength: return titleLength;
        case Count::titleRemainder: return kTitleRowWidth - titleLength > 0 ? kTitleRowWidth - titleLength : 0;
    }
    return 0;
}

// Number fields have minimum widths, not limits: a value of seven digits or more is written whole
// and pushes the rest of its row, frame included, to the right.
std::string fieldText(Field field, const BulletinFields& fields) {
    const RowValues& row = fields.row;
    switch (field) {
        case Field::bbsName: return fields.configuration.bbsName;
        case Field::sysopName: return fields.configuration.sysopName;
        case Field::title: return std::string(fields.category.title);
        case Field::headingText: return std::string(fields.category.headingText);
        case Field::credit: return std::string(" HKRanker v") + kVersionText + " by Quillfeather ";
        case Field::rank: return padLeft(std::to_string(row.rank), 2);
        // The name is made safe before padding, and the substitution keeps its length, so the
        // width is counted on what is really written. "Ann" with index 12 gives "Ann #12" and 31
        // blanks.
        case Field::nameColumn:
            // The name is the user's own choice: nothing in it may act on
            // a caller's terminal (the BBS's and SysOp's names are the
            // SysOp's, who may colour them on purpose).
            return padRight(callerSafeName(row.userName) + " #" + std::to_string(row.indexNumber), 38);
        case Field::value: return padLeft(std::to_string(row.value), 6);
        // With no calls the column holds "n/a" after four blanks, so the frame stays aligned.
        case Field::ratio: return padLeft(perCallRatio(row.value, row.calls), 7);
    }
    return {};
}

}  // namespace

void renderElements(std::span<const Element> elements, const BulletinFields& fields,
                    RenditionTexts& texts, const std::function<void()>& atProgressPoint) {
    for (const Element& element : elements) {
        switch (element.kind) {
            case ElementKind::text:
                for (std::string& t : texts) codec::appendTextMode(t, element.text);
                break;
            case ElementKind::blanks:
                for (std::string& t : texts) t.append(static_cast<std::size_t>(timesOf(element, fields)), ' ');
                break;
            case ElementKind::glyphs: {
                const auto times = static_cast<std::size_t>(timesOf(element, fields));
                // A glyph is one byte in every rendition, so the same repeat count gives the same
                // number of columns in each.
                for (const Rendition r : kRenditions) {
                    texts[static_cast<int>(r)].append(times, encodeGlyph(r, element.glyph));
                }
                break;
            }
            case ElementKind::mark:
                for (const Rendition r : kRenditions) {
                    texts[static_cast<int>(r)] += encodeMark(r, element.mark);
                }
                break;
            case ElementKind::field: {
                // Built once per element, outside the loop, so the three renditions receive the
                // same value.
                const std::string value = fieldText(element.field, fields);
                for (std::string& t : texts) codec::appendTextMode(t, value);
                break;
            }
            case ElementKind::lineEnd:
                // Already CR LF, so it is appended directly and not through the text-mode
                // conversion used for text and fields.
                for (std::string& t : texts) t += "\r\n";
                break;
            case ElementKind::progressPoint:
                // Calling an empty std::function would throw, and the default argument is an empty
                // one.
                if (atProgressPoint) atProgressPoint();
                break;
        }
    }
}

RenditionTexts renderBulletin(const config::Configuration& configuration,
                              const ranking::Category& category,
                              std::span<const RowValues> rows,
                              const std::function<void()>& atProgressPoint) {
    RenditionTexts texts;
    // Holds references to the configuration and category, and a default row that the header does
    // not read.
    BulletinFields fields{configuration, category};
    renderElements(headerTemplate(), fields, texts, atProgressPoint);
    // The row must be set before its template is rendered, as the rank, name, value and ratio
    // fields read it from there. With no rows the footer follows the header directly.
    for (const RowValues& row : rows) {
        fields.row = row;
        renderElements(rowTemplate(category.rowLayout), fields, texts);
    }
    renderElements(footerTemplate(), fields, texts);
    return texts;
}

}  // namespace hk::bulletin
