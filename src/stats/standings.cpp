/*
 * Turns a history of user counter samples into ranked gains, and decides who is left out of the
 * ranking. gainsOver picks a baseline and an end sample and yields one gain record per user;
 * rankGains drops the excluded users and sorts the rest once per category. Opt-out text passes
 * through parseNameList into the names an Exclusions holds, and one matching rule, namesUser,
 * serves both the exclusion and the search for lines that match nobody. No state is kept between
 * calls.
 */
#include "stats/standings.h"

#include <algorithm>
#include <limits>

#include "codec/cp437.h"

namespace hk::stats {

namespace {

// Only the ASCII letters change. Bytes from 0x80 up pass through, so UTF-8 sequences and code page
// 437 letters stay intact.
std::string foldCase(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

}  // namespace

Result<PeriodGains, StatsError> gainsOver(History& history, const Period& period) {
    const auto listed = history.samples();
    if (!listed) return listed.error();
    const std::vector<Sample>& samples = listed.value();

    PeriodGains gains;
    for (const Sample& sample : samples) {
        // Each match overwrites the one before, so the last fitting sample in list order wins.
        // Without a period end that is the final sample.
        if (!period.end || sample.takenAt <= *period.end) gains.end = sample;
        if (period.start && sample.takenAt <= *period.start) gains.baseline = sample;
    }
    if (!gains.end) return gains;
    // front() is valid here: an end was found, so the list is not empty.
    if (!gains.baseline) gains.baseline = samples.front();
    if (gains.baseline->id > gains.end->id) gains.baseline = gains.end;

    // A user whose latest row is at or before the baseline is the same at
    // the end: no gain, so only the users who changed since are read.
    const auto states = history.changedStatesAt(gains.baseline->id, {gains.end->id, gains.baseline->id});
    if (!states) return states.error();
    const auto corrections = history.correctionsBetween(gains.baseline->id, gains.end->id);
    if (!corrections) return corrections.error();
    // Both ascend by user number, and so do the corrections.
    const std::vector<StoredState>& before = states.value()[1];
    // b and k only move forward, one merge pass over three lists. This relies on all of them
    // ascending by user number.
    std::size_t b = 0, k = 0;
    for (const StoredState& last : states.value()[0]) {
        while (b < before.size() && before[b].state.user < last.state.user) ++b;
        while (k < corrections.value().size() && corrections.value()[k].user < last.state.user) ++k;
        if (!last.present) continue;
        // Starts from the full counters at the end. They stand as the gain when the baseline has
        // no row for this user with the same identity.
        UserGain gain{last.state.user, last.state.name, last.state.counters};
        // The same user at the baseline, there or gone for a while: the gain
        // is the rise since, the corrections of the period added back so
        // that it counts on from each corrected value.
        if (b < before.size() && before[b].state.user == last.state.user && before[b].identity == last.identity) {
            for (std::size_t c = 0; c < gain.gains.size(); ++c) {
                // Signed 64-bit, since the difference may be below zero until the drops are added.
                // A counter at 100, corrected down by 30 and ending at 90 gives -10 + 30 = 20.
                std::int64_t rise = static_cast<std::int64_t>(gain.gains[c]) - before[b].state.counters[c];
                // j scans from k without moving it, because every counter needs the same
                // corrections again.
                for (std::size_t j = k; j < corrections.value().size() && corrections.value()[j].user == last.state.user;
                     ++j) {
                    if (corrections.value()[j].identity == last.identity) rise += corrections.value()[j].drops[c];
                }
                // Never negative: only a damaged row could make it so.
                gain.gains[c] = static_cast<std::uint32_t>(
                    std::clamp<std::int64_t>(rise, 0, std::numeric_limits<std::uint32_t>::max()));
            }
        }
        gains.users.push_back(std::move(gain));
    }
    return gains;
}

namespace {

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The UTF-8 the feed shows for a name: every byte its screen glyph.
std::string glyphs(std::string_view cp437) {
    std::string text;
    // The cast keeps bytes from 0x80 up from turning negative where char is signed.
    for (const char c : cp437) codec::appendUtf8(text, codec::cp437Glyph(static_cast<std::uint8_t>(c)));
    return text;
}

}  // namespace

bool namesUser(std::string_view line, std::string_view cp437) {
    const std::string wanted = foldCase(trimBlanks(line));
    // A blank line must name nobody; otherwise it would equal a user name made of blanks.
    if (wanted.empty()) return false;
    const std::string_view name = trimBlanks(cp437);
    return wanted == foldCase(glyphs(name)) || wanted == foldCase(codec::cp437TextToUtf8(name)) ||
           wanted == foldCase(name);
}

bool periodIsEmpty(const PeriodGains& gains, const Period& period) {
    return !gains.end || (period.start && gains.end->takenAt <= *period.start);
}

bool Exclusions::excludes(const UserGain& user) const {
    if (numbers.contains(user.user)) return true;
    return std::any_of(names.begin(), names.end(), [&](const OptOut& n) { return namesUser(n.name, user.name); });
}

std::vector<OptOut> parseNameList(std::string_view text) {
    std::vector<OptOut> names;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // Empty lines are counted too, so the stored number is the line's place in the file.
    for (std::size_t line = 1; !text.empty(); ++line) {
        const std::size_t end = text.find('\n');
        // On a last line without a line feed, end is npos and substr takes all that remains.
        std::string_view name = text.substr(0, end);
        if (!name.empty() && name.back() == '\r') name.remove_suffix(1);
        name = trimBlanks(name);
        if (!name.empty()) names.push_back(OptOut{line, std::string(name)});
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return names;
}

std::vector<OptOut> unmatchedNames(const std::vector<OptOut>& names, const std::vector<std::string>& everyName) {
    std::vector<OptOut> unmatched;
    for (const OptOut& n : names) {
        if (std::none_of(everyName.begin(), everyName.end(), [&](const std::string& u) { return namesUser(n.name, u); })) {
            unmatched.push_back(n);
        }
    }
    return unmatched;
}

bool isUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        std::size_t more = 0;
        // The smallest code point that needs this many bytes; a lower result is an overlong form.
        std::uint32_t least = 0;
        if (byte < 0x80) {
            ++i;
            continue;
        }
        if ((byte & 0xE0) == 0xC0) {
            more = 1;
            least = 0x80;
        } else if ((byte & 0xF0) == 0xE0) {
            more = 2;
            least = 0x800;
        } else if ((byte & 0xF8) == 0xF0) {
            more = 3;
            least = 0x10000;
        } else {
            return false;
        }
        // i + more is the index of the sequence's last byte, so a sequence cut off by the end of
        // the text fails before it is read.
        if (i + more >= text.size()) return false;
        // Keeps the payload bits of the lead byte. For C3 A9 that is 3, and the next byte makes it
        // 3 << 6 | 0x29 = 0xE9.
        std::uint32_t code = byte & (0x3F >> more);
        for (std::size_t k = 1; k <= more; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        // Overlong forms, surrogates and beyond U+10FFFF are not text.
        if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
        i += more + 1;
    }
    return true;
}

Standings rankGains(const std::vector<UserGain>& users, std::size_t top, const Exclusions& exclusions) {
    // Pointers into the caller's vector, which stays unchanged during the call; the rows copy what
    // they need.
    std::vector<const UserGain*> ranked;
    ranked.reserve(users.size());
    for (const UserGain& user : users) {
        if (!exclusions.excludes(user)) ranked.push_back(&user);
    }
    Standings standings;
    for (std::size_t c = 0; c < ranking::kCategoryCount; ++c) {
        CategoryStandings& list = standings[c];
        list.category = &ranking::kCategories[c];
        std::vector<const UserGain*> gained;
        for (const UserGain* user : ranked) {
            if (user->gains[c] > 0) gained.push_back(user);
        }
        // Stability keeps equal gains in the order of the input, which gainsOver gives by
        // ascending user number.
        std::stable_sort(gained.begin(), gained.end(),
                         [c](const UserGain* a, const UserGain* b) { return a->gains[c] > b->gains[c]; });
        for (std::size_t k = 0; k < gained.size(); ++k) {
            const UserGain& user = *gained[k];
            if (k >= top) {
                // Past the limit only ties with the last row are counted. With top 2 and gains 9,
                // 5, 5, 3 the rows hold 9 and 5, tiedBeyond becomes 1, and the 3 ends the loop.
                // With top 0 there is no last row, so nothing is counted.
                if (!list.rows.empty() && user.gains[c] == list.rows.back().value) {
                    ++list.tiedBeyond;
                    continue;
                }
                break;
            }
            // A tie takes the rank of the row above, any other row its position: gains 9, 5, 5, 3
            // rank 1, 2, 2, 4.
            const int rank = k > 0 && user.gains[c] == list.rows.back().value ? list.rows.back().rank
                                                                              : static_cast<int>(k + 1);
            list.rows.push_back(Standing{rank, user.user, user.name, user.gains[c], user.gains[ranking::kCallsCategory]});
        }
    }
    return standings;
}

}  // namespace hk::stats
