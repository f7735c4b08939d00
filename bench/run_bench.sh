#!/bin/sh
# Builds the benchmarks, generates the bases and measures, on warm caches:
#   1. hk_bench: floor, scan, bulletin passes, whole run and the per-record
#      stdio baseline, in one process, with the ratios and hkranker's peak
#      memory on every base;
#   2. hyperfine: the same from the command line, hkranker as a whole
#      process beside `cat` of both files and the baseline program.
# Usage: bench/run_bench.sh [bases directory, default /tmp/hk-bench-bases]
set -eu
cd "$(dirname "$0")/.."
BASES=${1:-/tmp/hk-bench-bases}
BUILD=${HK_BENCH_BUILD:-build-bench}

need() { command -v "$1" >/dev/null 2>&1 || missing="$missing $2"; }
missing=""
need hyperfine hyperfine
need cmake cmake
need ninja ninja-build
[ -f /usr/include/benchmark/benchmark.h ] || missing="$missing libbenchmark-dev"
[ -x /usr/bin/time ] || missing="$missing time"
if [ -n "$missing" ]; then
    SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
    $SUDO apt-get install -y $missing
fi

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHK_BUILD_BENCH=ON -DHK_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target hkranker hk_bench hk_make_bases hk_baseline
[ -f "$BASES/index1m/USERIDX.DAT" ] || "$BUILD/bench/hk_make_bases" "$BASES"

echo "== machine"
echo "nproc: $(nproc)"
grep -m1 'model name' /proc/cpuinfo || true
df -h "$BASES" | tail -1

echo "== hk_bench"
"$BUILD/bench/hk_bench" --bases="$BASES" --benchmark_min_time=0.5s --benchmark_color=false

echo "== hyperfine"
for base in identity shuffled index1m; do
    dir="$BASES/$base"
    HK="$dir/" hyperfine --warmup 3 --shell=none --style basic \
        --output=null \
        -n "floor/$base" "cat $dir/USERIDX.DAT $dir/USER.DAT" \
        -n "hkranker/$base" "$BUILD/hkranker" \
        -n "baseline/$base" "$BUILD/bench/hk_baseline $dir/"
done

echo "== peak memory (maximum resident set size, KiB)"
for base in index1k index64k index1m; do
    printf '%s: ' "$base"
    HK="$BASES/$base/" /usr/bin/time -f '%M' "$BUILD/hkranker" >/dev/null 2>/tmp/hk-bench-time.$$ || true
    tail -1 /tmp/hk-bench-time.$$
done
rm -f /tmp/hk-bench-time.$$
