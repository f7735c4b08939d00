#include "stats/standings.h"

#include <algorithm>

#include "codec/cp437.h"

namespace hk::stats {

namespace {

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
        if (!period.end || sample.takenAt <= *period.end) gains.end = sample;
        if (period.start && sample.takenAt <= *period.start) gains.baseline = sample;
    }
    if (!gains.end) return gains;
    if (!gains.baseline) gains.baseline = samples.front();
    if (gains.baseline->id > gains.end->id) gains.baseline = gains.end;

    const auto states = history.statesAt({gains.end->id, gains.baseline->id});
    if (!states) return states.error();
    // Both ascend by user number.
    const std::vector<StoredState>& before = states.value()[1];
    std::size_t b = 0;
    for (const StoredState& last : states.value()[0]) {
        while (b < before.size() && before[b].state.user < last.state.user) ++b;
        if (!last.present) continue;
        UserGain gain{last.state.user, last.state.name, last.state.counters};
        if (b < before.size() && before[b].state.user == last.state.user && before[b].present &&
            before[b].identity == last.identity) {
            for (std::size_t c = 0; c < gain.gains.size(); ++c) {
                // Counters of one identity never go down; the guard only
                // keeps a damaged row from turning into a huge gain.
                const std::uint32_t was = before[b].state.counters[c];
                gain.gains[c] = gain.gains[c] >= was ? gain.gains[c] - was : 0;
            }
        }
        gains.users.push_back(std::move(gain));
    }
    return gains;
}

bool Exclusions::excludes(const UserGain& user) const {
    if (numbers.contains(user.user)) return true;
    if (names.empty()) return false;
    const std::string name = foldCase(codec::cp437TextToUtf8(user.name));
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return foldCase(n) == name; });
}

std::vector<std::string> parseNameList(std::string_view text) {
    std::vector<std::string> names;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) names.emplace_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return names;
}

Standings rankGains(const std::vector<UserGain>& users, std::size_t top, const Exclusions& exclusions) {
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
        std::stable_sort(gained.begin(), gained.end(),
                         [c](const UserGain* a, const UserGain* b) { return a->gains[c] > b->gains[c]; });
        for (std::size_t k = 0; k < gained.size(); ++k) {
            const UserGain& user = *gained[k];
            if (k >= top) {
                if (!list.rows.empty() && user.gains[c] == list.rows.back().value) {
                    ++list.tiedBeyond;
                    continue;
                }
                break;
            }
            const int rank = k > 0 && user.gains[c] == list.rows.back().value ? list.rows.back().rank
                                                                              : static_cast<int>(k + 1);
            list.rows.push_back(Standing{rank, user.user, user.name, user.gains[c], user.gains[ranking::kCallsCategory]});
        }
    }
    return standings;
}

}  // namespace hk::stats
