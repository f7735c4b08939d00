#!/bin/sh
# hkstats at the scale of a large board: 65,536 users, a year of nightly
# samples in which 1% of the users change each night. Measures `record`
# (the 366th sample) and `top --period month`, the history's size, and the
# peak memory of both, on warm caches.
# Usage: bench/stats_bench.sh [bases directory, default /tmp/hk-bench-bases]
set -eu
cd "$(dirname "$0")/.."
BASES=${1:-/tmp/hk-bench-bases}
BUILD=${HK_BENCH_BUILD:-build-bench}
WORK=${HK_STATS_BENCH_WORK:-/tmp/hk-stats-bench}

for tool in hyperfine ninja /usr/bin/time; do
    command -v "$tool" >/dev/null 2>&1 || { echo "needs $tool (apt-get install hyperfine ninja-build time)" >&2; exit 1; }
done
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHK_BUILD_BENCH=ON -DHK_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target hkstats hk_make_history hk_make_bases
[ -f "$BASES/shuffled/USERIDX.DAT" ] || "$BUILD/bench/hk_make_bases" "$BASES"

export HK="$BASES/shuffled"
unset HK_DRIVE_C || true
rm -rf "$WORK"
mkdir -p "$WORK"
year="$WORK/year.sqlite"

echo "== a year of history: 365 nightly samples, 1% of 65,536 users changing a night"
/usr/bin/time -f "made in %e s, peak %M KiB" "$BUILD/hk_make_history" --db "$year" --days 365 --change 1
sqlite3_size=$(stat -c %s "$year")
echo "history: $sqlite3_size bytes ($(( sqlite3_size / 1048576 )) MiB) for a year"

echo "== record: the 366th sample (655 changed users) onto a copy of the year"
hyperfine --warmup 1 --runs 10 --prepare "cp $year $WORK/work.sqlite" \
    "$BUILD/hkstats --db $WORK/work.sqlite record"
cp "$year" "$WORK/work.sqlite"
/usr/bin/time -f "record: peak %M KiB" "$BUILD/hkstats" --db "$WORK/work.sqlite" record

echo "== top --period month (and all formats) over the year and a day"
hyperfine --warmup 2 --runs 20 \
    "$BUILD/hkstats --db $WORK/work.sqlite top --period month" \
    "$BUILD/hkstats --db $WORK/work.sqlite top --period month --format json" \
    "$BUILD/hkstats --db $WORK/work.sqlite top --period year" \
    "$BUILD/hkstats --db $WORK/work.sqlite top --period all"
/usr/bin/time -f "top --period month: peak %M KiB" "$BUILD/hkstats" --db "$WORK/work.sqlite" top --period month >/dev/null
/usr/bin/time -f "top --period all: peak %M KiB" "$BUILD/hkstats" --db "$WORK/work.sqlite" top --period all >/dev/null
