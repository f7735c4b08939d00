#!/bin/sh
# Checks that two builds give the same output on the benchmark's bases:
# hkranker's 21 bulletins, standard output (the progress text), standard
# error but its dated last line, and exit code, on every base with no
# arguments and with users excluded; and hkstats' stored rows (but the
# sample's time), `top` in every period and format (but the times of day in
# it: each build's record takes its sample when it runs), and the period
# bulletins, over a history of the shuffled base that both builds extend by
# one sample. Two runs at once would share the bulletins' directories: run
# one at a time.
# Usage: bench/same_output.sh OLD_BUILD NEW_BUILD [bases directory]
#   (the bases as bench/run_bench.sh makes them, their bulletins in
#   $HK_BENCH_BULLETINS, default /dev/shm/hk-bench-bulletins)
#   each BUILD a build directory holding hkranker, hkstats and
#   hk_make_history (as bench/run_bench.sh builds build-bench/).
set -eu
[ $# -ge 2 ] || { echo "usage: bench/same_output.sh OLD_BUILD NEW_BUILD [bases]" >&2; exit 2; }
OLD=$1
NEW=$2
BASES=${3:-/tmp/hk-bench-bases}
WORK=${HK_SAME_OUTPUT_WORK:-/tmp/hk-same-output}
rm -rf "$WORK"
mkdir -p "$WORK"
failed=0
checked=0
same() {  # same WHAT FILE-OR-DIR FILE-OR-DIR
    checked=$((checked + 1))
    if diff -r "$2" "$3" >/dev/null 2>&1; then :; else
        echo "DIFFERENT: $1" >&2
        failed=$((failed + 1))
    fi
}
BULLETINS=${HK_BENCH_BULLETINS:-/dev/shm/hk-bench-bulletins}
bulletin_dir() {  # where the base's HK.DAT (bench/make_bases.cpp) puts the bulletins
    echo "$BULLETINS/$1"
}

# hkranker: each base, with no arguments and with users excluded.
for base in users100 index1k identity shuffled index64k index1m index4m; do
    out=$(bulletin_dir "$base")
    for args in "" "1 7 65535 999999"; do
        for side in old new; do
            bin=$OLD
            [ $side = new ] && bin=$NEW
            rm -rf "$out" && mkdir -p "$out"
            rc=0
            # shellcheck disable=SC2086
            HK="$BASES/$base/" "$bin/hkranker" $args >"$WORK/$side.out" 2>"$WORK/$side.err" || rc=$?
            echo "$rc" >"$WORK/$side.rc"
            sed '/^hkranker: [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] /d' "$WORK/$side.err" >"$WORK/$side.err2"
            rm -rf "$WORK/$side.bulletins" && cp -r "$out" "$WORK/$side.bulletins"
        done
        what="hkranker on $base${args:+ excluding $args}"
        same "$what: standard output" "$WORK/old.out" "$WORK/new.out"
        same "$what: standard error" "$WORK/old.err2" "$WORK/new.err2"
        same "$what: exit code" "$WORK/old.rc" "$WORK/new.rc"
        same "$what: bulletins" "$WORK/old.bulletins" "$WORK/new.bulletins"
    done
done

# hkstats: a history of 60 nights, then one more sample by each build.
export HK="$BASES/shuffled"
unset HK_DRIVE_C HK_STATS_DB || true
"$NEW/hk_make_history" --db "$WORK/history.sqlite" --days 60 --change 2 >/dev/null
cp "$WORK/history.sqlite" "$WORK/old.sqlite"
cp "$WORK/history.sqlite" "$WORK/new.sqlite"
"$OLD/hkstats" --db "$WORK/old.sqlite" record 2>"$WORK/old.err" || echo "old record failed" >&2
"$NEW/hkstats" --db "$WORK/new.sqlite" record 2>"$WORK/new.err" || echo "new record failed" >&2
same "hkstats record: standard error" "$WORK/old.err" "$WORK/new.err"
rows() {
    sqlite3 "$1" "SELECT id, users, marked FROM sample; SELECT * FROM state;
                  SELECT * FROM latest; SELECT * FROM correction;" >"$2"
}
rows "$WORK/old.sqlite" "$WORK/old.rows"
rows "$WORK/new.sqlite" "$WORK/new.rows"
same "hkstats record: stored rows" "$WORK/old.rows" "$WORK/new.rows"
for period in week month year all; do
    for format in text json csv; do
        for side in old new; do
            bin=$OLD
            [ $side = new ] && bin=$NEW
            "$bin/hkstats" --db "$WORK/$side.sqlite" top --period $period --format $format \
                >"$WORK/$side.top" 2>&1 || echo "exit $?" >>"$WORK/$side.top"
            # The times of day: when each build's record took its sample
            # and (json) when the list was made, a second apart or not.
            sed -E -i 's/[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z/<time>/g' "$WORK/$side.top"
        done
        same "hkstats top --period $period --format $format" "$WORK/old.top" "$WORK/new.top"
    done
    out=$(bulletin_dir shuffled)
    for side in old new; do
        bin=$OLD
        [ $side = new ] && bin=$NEW
        rm -rf "$out" && mkdir -p "$out"
        "$bin/hkstats" --db "$WORK/$side.sqlite" bulletins --period $period >"$WORK/$side.out" 2>&1 ||
            echo "exit $?" >>"$WORK/$side.out"
        rm -rf "$WORK/$side.bulletins" && cp -r "$out" "$WORK/$side.bulletins"
    done
    same "hkstats bulletins --period $period: output" "$WORK/old.out" "$WORK/new.out"
    same "hkstats bulletins --period $period: bulletins" "$WORK/old.bulletins" "$WORK/new.bulletins"
done

# The shuffled base's bulletins as the benchmark expects them again.
out=$(bulletin_dir shuffled)
rm -rf "$out" && mkdir -p "$out"
HK="$BASES/shuffled/" "$NEW/hkranker" >/dev/null 2>&1 || true

echo "same output: $((checked - failed)) of $checked identical"
[ "$failed" -eq 0 ]
