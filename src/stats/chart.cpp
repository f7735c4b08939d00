/*
 * Turns stored samples of user counters into two charts and the coordinates to draw them at.
 * activityOver adds up the gains between neighbouring samples in buckets of a day or a week, while
 * climbOver follows each top user's gain since one baseline sample. Both pick their samples with
 * samplesOf, load the states with statesOf and compare them through stateOf and gainOf. Samples
 * must come in time order and each list of states in user order. Instants become days through the
 * local calendar.
 */
#include "stats/chart.h"

#include <algorithm>
#include <cmath>

#include "codec/cp437.h"
#include "stats/feed.h"

namespace hk::stats {

namespace {

using platform::UnixSeconds;

constexpr const char* kMonthAbbreviations[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// As plain day numbers, dates can be stepped and subtracted across the ends of months and years.
std::int64_t daysOf(const Day& day) { return codec::daysFromCivil(day.year, day.month, day.day); }

Day dayOfDays(std::int64_t days) {
    const platform::CivilTime civil = codec::civilFromDays(days);
    return Day{civil.year, civil.month, civil.day};
}

Day localDay(UnixSeconds instant, const platform::LocalCalendar& calendar) {
    const platform::CivilTime local = calendar.toLocal(instant);
    return Day{local.year, local.month, local.day};
}

// Monday 0 ... Sunday 6; 1970-01-01 was a Thursday.
std::int64_t mondayOf(std::int64_t days) { return days - ((days % 7) + 7 + 3) % 7; }

std::string shortDate(const Day& day) { return std::to_string(day.day) + " " + kMonthAbbreviations[day.month - 1]; }

// The samples a period's charts read: its baseline (the last sample at or
// before its start, else the first there is) and every later one up to its
// end.
std::vector<Sample> samplesOf(const std::vector<Sample>& samples, const Period& period) {
    std::vector<Sample> chosen;
    for (const Sample& sample : samples) {
        // The first sample past the end stops the loop, which is why the samples must be in time
        // order; one exactly at the end is still taken.
        if (period.end && sample.takenAt > *period.end) break;
        if (period.start && sample.takenAt <= *period.start) {
            // Each later sample at or before the start replaces the baseline so far: with a start
            // of 100, samples at 50, 90 and 120 leave 90 and 120.
            chosen.assign(1, sample);
            continue;
        }
        chosen.push_back(sample);
    }
    return chosen;
}

// Callers pair the result with `samples` by index: entry k holds the states of sample k.
Result<std::vector<std::vector<StoredState>>, StatsError> statesOf(History& history,
                                                                   const std::vector<Sample>& samples) {
    std::vector<std::int64_t> ids;
    for (const Sample& sample : samples) ids.push_back(sample.id);
    return history.statesAt(ids);
}

// What `after` gained over `before` (the same rule as gainsOver): counters
// less those of the same identity before, or whole for a user who was not
// there or was another user then.
Counters gainOf(const StoredState& after, const StoredState* before) {
    Counters gain = after.state.counters;
    if (before != nullptr && before->present && before->identity == after.identity) {
        for (std::size_t c = 0; c < gain.size(); ++c) {
            const std::uint32_t was = before->state.counters[c];
            // The counters are unsigned, so one that fell from 12 to 5 counts as a gain of 0
            // instead of wrapping round to a huge number.
            gain[c] = gain[c] >= was ? gain[c] - was : 0;
        }
    }
    return gain;
}

// Binary search, so `states` must be sorted by user number. Gives null for a user without an
// entry; the pointer leads into `states` and is good only while that vector is unchanged.
const StoredState* stateOf(const std::vector<StoredState>& states, userbase::IndexNumber user) {
    const auto found = std::lower_bound(states.begin(), states.end(), user,
                                        [](const StoredState& s, userbase::IndexNumber u) { return s.state.user < u; });
    return found != states.end() && found->state.user == user ? &*found : nullptr;
}

bool byWeek(PeriodKind kind) { return kind == PeriodKind::year || kind == PeriodKind::all; }

}  // namespace

Result<ActivityChart, StatsError> activityOver(History& history, const Period& period,
                                               const platform::LocalCalendar& calendar, UnixSeconds now) {
    const auto listed = history.samples();
    if (!listed) return listed.error();
    const std::vector<Sample> samples = samplesOf(listed.value(), period);

    ActivityChart chart;
    const bool weekly = byWeek(period.kind);
    chart.title = "Activity, " + periodName(period) + (weekly ? ", per week" : ", per day");
    const Day today = localDay(now, calendar);
    Day first = period.first.value_or(samples.empty() ? today : localDay(samples.front().takenAt, calendar));
    // Days still to come get no bucket, even when the period runs on past today.
    Day last = std::min(period.last.value_or(today), today);
    // A period that begins after today keeps its first day, so there is at least one bucket.
    if (last < first) last = first;
    std::int64_t start = daysOf(first);
    // Weeks begin on Monday, so the first bucket can start before the period does: day 0, a
    // Thursday, goes back to day -3.
    if (weekly) start = mondayOf(start);
    const std::int64_t step = weekly ? 7 : 1;
    // Both ends count: days 10 to 12 give 3 daily buckets, and weeks from Monday, day 4, to day 20
    // give 16 / 7 + 1 = 3.
    const std::size_t buckets = static_cast<std::size_t>((daysOf(last) - start) / step + 1);
    for (std::size_t b = 0; b < buckets; ++b) {
        chart.labels.push_back(shortDate(dayOfDays(start + static_cast<std::int64_t>(b) * step)));
    }
    for (auto& values : chart.values) values.assign(buckets, 0);
    // A gain needs two samples; with fewer, the chart keeps its labels and zeros.
    if (samples.size() < 2) return chart;

    const auto states = statesOf(history, samples);
    if (!states) return states.error();
    // Sample 0 serves only as the baseline. The whole gain since the previous sample goes to the
    // local day of the later one, however many days lie between them.
    for (std::size_t k = 1; k < samples.size(); ++k) {
        const std::int64_t days = daysOf(localDay(samples[k].takenAt, calendar));
        // This must precede the division, which rounds towards zero: -3 / 7 is 0 and would fall
        // into the first bucket.
        if (days < start) continue;
        const auto bucket = static_cast<std::size_t>((days - start) / step);
        if (bucket >= buckets) continue;
        for (const StoredState& after : states.value()[k]) {
            if (!after.present) continue;
            const Counters gain = gainOf(after, stateOf(states.value()[k - 1], after.state.user));
            // POST, CALL, TIME, DLF, DLK, ULF, ULK: files both ways.
            chart.values[0][bucket] += gain[1];
            chart.values[1][bucket] += gain[0];
            chart.values[2][bucket] += gain[2];
            // Widened before adding, so the sum of the two gains cannot wrap at 32 bits.
            chart.values[3][bucket] += std::uint64_t{gain[3]} + gain[5];
        }
    }
    return chart;
}

Result<ClimbChart, StatsError> climbOver(History& history, const Period& period, const CategoryStandings& top,
                                         const platform::LocalCalendar& calendar, UnixSeconds now) {
    const auto listed = history.samples();
    if (!listed) return listed.error();
    const std::vector<Sample> samples = samplesOf(listed.value(), period);

    ClimbChart chart;
    chart.title = std::string(top.category->valueHeading) + " gained by the top " +
                  std::to_string(top.rows.size()) + ", " + periodName(period);
    // The code below uses the first and last sample, so without samples the chart has a title and
    // nothing else.
    if (samples.empty()) return chart;
    chart.from = period.start.value_or(samples.front().takenAt);
    // The axis ends at the period's end or now, whichever is earlier, but is stretched to hold a
    // last sample taken after `now`.
    chart.to = std::max(std::min(period.end.value_or(now), now), samples.back().takenAt);
    // An axis of no length would divide by zero in linePoints, so it is given one day in seconds.
    if (chart.to <= chart.from) chart.to = chart.from + 86400;

    // The days marked: each of a week; every seventh of a month; the first
    // of each month of a year; some eight of the whole history.
    const Day first = localDay(chart.from, calendar);
    const Day last = localDay(chart.to, calendar);
    const std::int64_t span = daysOf(last) - daysOf(first);
    for (std::int64_t d = daysOf(first); d <= daysOf(last); ++d) {
        const Day day = dayOfDays(d);
        // A week or range spanning up to 14 days marks each day, a longer one every seventh. A
        // month marks 1, 8, 15 and 22, but not 29. For the whole history, a span of 70 days gives
        // a step of 10 and 8 marks; the minimum of 1 prevents a remainder by zero when the span is
        // under 7.
        const bool marked = period.kind == PeriodKind::week || period.kind == PeriodKind::range
                                ? span <= 14 || (d - daysOf(first)) % 7 == 0
                            : period.kind == PeriodKind::month ? (day.day - 1) % 7 == 0 && day.day < 29
                            : period.kind == PeriodKind::year  ? day.day == 1
                                                               : (d - daysOf(first)) % std::max<std::int64_t>(1, span / 7) == 0;
        if (!marked) continue;
        const UnixSeconds begins = calendar.startOfLocalDay(platform::CivilTime{day.year, day.month, day.day});
        // The first day can begin before chart.from, and its mark would then lie outside the plot.
        if (begins >= chart.from && begins <= chart.to) chart.ticks.emplace_back(begins, shortDate(day));
    }

    const auto states = statesOf(history, samples);
    if (!states) return states.error();
    // The category's position in kCategories is also the index of its counter, so `top.category`
    // must point into that array and the two orders must agree.
    const std::size_t c = static_cast<std::size_t>(top.category - ranking::kCategories.data());
    for (const Standing& row : top.rows) {
        ClimbLine line{codec::cp437TextToUtf8(row.name), {}};
        // Each point is measured from this one sample, not from the one before it, so the line
        // shows a running total.
        const StoredState* base = stateOf(states.value()[0], row.user);
        // The user ranked is the one holding the slot at the end: before
        // that identity began, another user's climb is not its own.
        const StoredState* last = stateOf(states.value().back(), row.user);
        const std::int64_t identity = last != nullptr ? last->identity : -1;
        line.points.emplace_back(chart.from, 0);
        for (std::size_t k = 1; k < samples.size(); ++k) {
            const StoredState* at = stateOf(states.value()[k], row.user);
            const bool same = at != nullptr && at->present && at->identity == identity;
            // Where the user is absent or the slot belonged to another identity, the line lies at
            // 0 instead of breaking off.
            line.points.emplace_back(samples[k].takenAt, same ? gainOf(*at, base)[c] : 0);
        }
        chart.lines.push_back(std::move(line));
    }
    return chart;
}

// Panels are stacked 150 apart: the second value is 72 for panel 0, 222 for panel 1 and 372 for
// panel 2.
PlotArea activityPlot(std::size_t panel) { return PlotArea{72, 48 + 150.0 * static_cast<double>(panel) + 24, 860, 90}; }

// Rounds up to 1, 2 or 5 times a power of ten. For 37 the power is 10, and 50 is the first that
// reaches it; for 70 even 50 is too small, so the power becomes 100 and the result 100.
double niceCeiling(double value) {
    // Also takes zero and negative values, for which log10 gives no usable number.
    if (value <= 1) return 1;
    double power = std::pow(10.0, std::floor(std::log10(value)));
    for (;;) {
        for (const double m : {1.0, 2.0, 5.0}) {
            if (m * power >= value) return m * power;
        }
        power *= 10;
    }
}

// Scales data to the plot without clipping. `to` must differ from `from`, and `top` must not be 0,
// since both are divided by.
std::vector<Point> linePoints(const std::vector<std::pair<double, double>>& data, const PlotArea& area, double from,
                              double to, double top) {
    std::vector<Point> points;
    for (const auto& [x, y] : data) {
        // y is measured up from the bottom edge: with area.top 72, height 90 and top 200, a value
        // of 50 lands at 72 + 90 - 22.5 = 139.5.
        points.push_back(Point{area.left + (x - from) / (to - from) * area.width,
                               area.top + area.height - y / top * area.height});
    }
    return points;
}

}  // namespace hk::stats
