#!/bin/sh
# hkstats at the scale of a large board: 65,536 users, a year of nightly
# samples in which 1% of the users change each night. Measures `record`
# (the 366th sample) and `top --period month` against their floors
# (hk_stats_floor), paired round by round by hk_pairs, warm caches, the
# history on the disk file system of $HK_STATS_BENCH_WORK; then the
# history's size, the system calls of one run of each and their peak memory.
#   record's floor: the base read once in 256 KiB blocks, then one
#     transaction storing the same rows (checked: the same rows as hkstats
#     stores) into the same schema; and the same with the integrity check
#     hkstats makes before it writes (record-floor-checked).
#   record is measured twice: on the year as the last record left it (its
#     digest matches: no whole-file check), and on the year after another
#     program wrote to it (the digest no longer matches: SQLite's integrity
#     check reads every page), against the floor with that check.
#   top's floor: the query alone, through an index on latest(sample) made in
#     a copy of the history: the baseline, the latest state of each user who
#     changed since it, and each one's state as at the baseline.
# Usage: bench/stats_bench.sh [bases directory, default /tmp/hk-bench-bases]
set -eu
cd "$(dirname "$0")/.."
BASES=${1:-/tmp/hk-bench-bases}
BUILD=${HK_BENCH_BUILD:-build-bench}
WORK=${HK_STATS_BENCH_WORK:-/tmp/hk-stats-bench}
RUNS=${HK_STATS_BENCH_RUNS:-21}
JOBS=${HK_BENCH_JOBS:-6}

for tool in cmake ninja sqlite3 strace /usr/bin/time; do
    command -v "$tool" >/dev/null 2>&1 || { echo "needs $tool (apt-get install cmake ninja-build sqlite3 strace time)" >&2; exit 1; }
done
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHK_BUILD_BENCH=ON -DHK_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" --parallel "$JOBS" --target hkstats hk_make_history hk_make_bases hk_stats_floor hk_pairs
B="$BUILD/bench"
[ -f "$BASES/shuffled/USERIDX.DAT" ] || "$B/hk_make_bases" "$BASES"

export HK="$BASES/shuffled"
unset HK_DRIVE_C || true
rm -rf "$WORK"
mkdir -p "$WORK"
year="$WORK/year.sqlite"
df -T "$WORK" | tail -1
uptime

echo "== a year of history: 365 nightly samples, 1% of 65,536 users changing a night"
/usr/bin/time -f "made in %e s, peak %M KiB" "$BUILD/hk_make_history" --db "$year" --days 365 --change 1
size=$(stat -c %s "$year")
echo "history: $size bytes ($(( size / 1048576 )) MiB) for a year"

echo "== record: the 366th sample onto a fresh copy of the year before every run"
# The rows hkstats stores, for the floor to store the same.
cp "$year" "$WORK/ref.sqlite"
"$BUILD/hkstats" --db "$WORK/ref.sqlite" record
sqlite3 "$WORK/ref.sqlite" "SELECT user_number, identity, present FROM state
    WHERE sample = (SELECT max(id) FROM sample) ORDER BY user_number" | tr '|' ' ' >"$WORK/rows.txt"
taken=$(sqlite3 "$WORK/ref.sqlite" "SELECT taken_at FROM sample ORDER BY id DESC LIMIT 1")
echo "rows stored: $(wc -l <"$WORK/rows.txt")"
cp "$year" "$WORK/floor.sqlite"
"$B/hk_stats_floor" record "$WORK/floor.sqlite" "$HK" "$WORK/rows.txt" "$taken"
dump() { sqlite3 "$1" "SELECT * FROM sample; SELECT * FROM state; SELECT * FROM latest;" | md5sum; }
if [ "$(dump "$WORK/ref.sqlite")" = "$(dump "$WORK/floor.sqlite")" ]; then
    echo "the floor stores the same rows as hkstats (sample, state, latest identical)"
else
    echo "the floor's rows differ from hkstats'" >&2
    exit 1
fi
"$B/hk_pairs" --runs="$RUNS" --warmup=2 --fresh="$year:$WORK/work.sqlite" \
    -- record-floor "$B/hk_stats_floor" record "$WORK/work.sqlite" "$HK" "$WORK/rows.txt" "$taken" \
    -- record-floor-checked "$B/hk_stats_floor" record "$WORK/work.sqlite" "$HK" "$WORK/rows.txt" "$taken" check \
    -- hkstats-record "$BUILD/hkstats" --db "$WORK/work.sqlite" record

echo "== record after another program wrote to the history (checked whole)"
# The digest record keeps changed by another SQLite program: the file is no
# longer the one the last record left.
unsealed="$WORK/year-written.sqlite"
cp "$year" "$unsealed"
sqlite3 "$unsealed" "UPDATE checked SET digest = randomblob(16)"
"$B/hk_pairs" --runs="$RUNS" --warmup=2 --fresh="$unsealed:$WORK/work.sqlite" \
    -- record-floor-checked "$B/hk_stats_floor" record "$WORK/work.sqlite" "$HK" "$WORK/rows.txt" "$taken" check \
    -- hkstats-record-whole "$BUILD/hkstats" --db "$WORK/work.sqlite" record

echo "== top --period month over the year and a day"
top="$WORK/top.sqlite"
indexed="$WORK/top-indexed.sqlite"
cp "$WORK/ref.sqlite" "$top"
cp "$WORK/ref.sqlite" "$indexed"
sqlite3 "$indexed" "CREATE INDEX IF NOT EXISTS latest_by_sample ON latest(sample)"
since=$(date -d "$(date +%Y-%m-01) 00:00" +%s)  # this month's first instant, local time
"$B/hk_stats_floor" top "$indexed" "$since"
"$B/hk_pairs" --runs="$RUNS" --warmup=2 \
    -- top-floor "$B/hk_stats_floor" top "$indexed" "$since" \
    -- hkstats-top-month "$BUILD/hkstats" --db "$top" top --period month \
    -- hkstats-top-month-json "$BUILD/hkstats" --db "$top" top --period month --format json \
    -- hkstats-top-year "$BUILD/hkstats" --db "$top" top --period year

echo "== system calls (strace -c -f)"
cp "$year" "$WORK/work.sqlite"
rm -f "$WORK/work.sqlite-wal" "$WORK/work.sqlite-shm"
strace -c -f -o "$WORK/strace" "$BUILD/hkstats" --db "$WORK/work.sqlite" record
echo "-- record"; head -12 "$WORK/strace"
strace -c -f -o "$WORK/strace" "$BUILD/hkstats" --db "$top" top --period month >/dev/null
echo "-- top --period month"; head -12 "$WORK/strace"

echo "== peak memory"
cp "$year" "$WORK/work.sqlite"
rm -f "$WORK/work.sqlite-wal" "$WORK/work.sqlite-shm"
/usr/bin/time -f "record: peak %M KiB" "$BUILD/hkstats" --db "$WORK/work.sqlite" record
/usr/bin/time -f "top --period month: peak %M KiB" "$BUILD/hkstats" --db "$top" top --period month >/dev/null
/usr/bin/time -f "top --period all: peak %M KiB" "$BUILD/hkstats" --db "$top" top --period all >/dev/null
