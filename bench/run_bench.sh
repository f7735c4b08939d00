#!/bin/sh
# Reproduces every figure of BENCHMARKS.md, side by side in one session:
#   1. the checks behind the method: eviction empties the page cache of a
#      file (fincore), and what `cat` does with a file (strace);
#   2. whole processes, paired round by round by hk_pairs, warm and cold
#      (the whole page cache written back and dropped before every run, or
#      where that is not allowed both user files dropped from it): F
#      (hk_floor), J (hk_job_floor: F and the least a crash-safe replacement
#      of the 21 bulletins does) and J3 (the directory flushed once per set),
#      cat, hkranker with its bulletins on tmpfs and on the disk file system
#      of $HK_BENCH_DISK_BULLETINS, J and J3 on both, and, when it can be
#      built, hkranker as it was before (HK_BENCH_BEFORE, a commit); the
#      per-record stdio baseline on the 1,000,000-record index;
#      hkranker as the Debian package builds it, with and without the C++
#      runtime linked in, against F on 100 users;
#   3. hk_bench: the in-process Google Benchmark table, with the scan's time
#      per index record from 1,000 to 4,000,000 index records;
#   4. hkranker's peak resident set on every base;
#   5. with HK_BENCH_SAME_AS=DIR (a build directory of the reference, as
#      this script builds build-bench/), bench/same_output.sh: every output
#      of hkranker and hkstats byte-identical to the reference's.
# Usage: bench/run_bench.sh [bases directory, default /tmp/hk-bench-bases]
# The bulletins go to $HK_BENCH_BULLETINS (default /dev/shm/hk-bench-bulletins,
# tmpfs) and, for the runs "on the disk", to $HK_BENCH_DISK_BULLETINS
# (default /tmp/hk-bench-bulletins-disk: must be a disk file system, as the
# bases' must be for the cold runs).
set -eu
cd "$(dirname "$0")/.."
BASES=${1:-/tmp/hk-bench-bases}
BULLETINS=${HK_BENCH_BULLETINS:-/dev/shm/hk-bench-bulletins}
DISK=${HK_BENCH_DISK_BULLETINS:-/tmp/hk-bench-bulletins-disk}
BUILD=${HK_BENCH_BUILD:-build-bench}
BEFORE=${HK_BENCH_BEFORE-126f0b7}   # the scan before issue 14; empty: skip
WARM_RUNS=${HK_BENCH_WARM_RUNS:-31}
COLD_RUNS=${HK_BENCH_COLD_RUNS:-21}
JOBS=${HK_BENCH_JOBS:-6}

need() { command -v "$1" >/dev/null 2>&1 || missing="$missing $2"; }
missing=""
need cmake cmake
need ninja ninja-build
need g++ g++
need strace strace
need fincore util-linux
[ -f /usr/include/benchmark/benchmark.h ] || missing="$missing libbenchmark-dev"
[ -x /usr/bin/time ] || missing="$missing time"
if [ -n "$missing" ]; then
    SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
    $SUDO apt-get update
    $SUDO apt-get install -y $missing
fi

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHK_BUILD_BENCH=ON -DHK_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" --parallel "$JOBS" --target hkranker hk_bench hk_make_bases hk_baseline hk_floor hk_job_floor hk_evict hk_pairs hk_empty
B="$BUILD/bench"
[ -f "$BASES/index4m/disk/HK.DAT" ] || "$B/hk_make_bases" "$BASES" "$BULLETINS" "$DISK"

# The landed program, built the same way from its own commit.
before=""
if [ -n "$BEFORE" ] && git cat-file -e "$BEFORE^{commit}" 2>/dev/null; then
    tree="$BUILD/before-src"
    rm -rf "$tree"
    mkdir -p "$tree"
    git archive "$BEFORE" | tar -x -C "$tree"
    cmake -S "$tree" -B "$BUILD/before" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHK_BUILD_TESTS=OFF >/dev/null
    cmake --build "$BUILD/before" --parallel "$JOBS" --target hkranker >/dev/null
    before="$BUILD/before/hkranker"
fi

echo "== machine"
echo "nproc: $(nproc)"
grep -m1 'model name' /proc/cpuinfo || true
uname -r
df -T "$BASES" "$BULLETINS" "$DISK" | tail -3
uptime
# Cold: the whole page cache dropped if this may write drop_caches, else the
# user files alone evicted.
# HK_BENCH_COLD=evict: the user files alone evicted even where the whole
# cache may be dropped (the program, its libraries and the directories then
# stay cached, as on a machine where the job ran before).
COLD=""
if [ "${HK_BENCH_COLD:-}" != evict ] && sync && (echo 3 >/proc/sys/vm/drop_caches) 2>/dev/null; then
    COLD=--drop-caches
    echo "cold runs: page cache written back and dropped (drop_caches) before every run"
else
    echo "cold runs: both user files evicted (posix_fadvise DONTNEED) before every run"
fi

echo "== eviction (fincore: pages of both files in the page cache)"
d="$BASES/identity"
cat "$d/USERIDX.DAT" "$d/USER.DAT" >/dev/null
fincore "$d/USERIDX.DAT" "$d/USER.DAT"
"$B/hk_evict" "$d/USERIDX.DAT" "$d/USER.DAT"
echo "after hk_evict:"
fincore "$d/USERIDX.DAT" "$d/USER.DAT"

echo "== what cat does (strace -c cat USER.DAT >/dev/null)"
strace -c -o /tmp/hk-bench-strace.$$ cat "$d/USER.DAT" >/dev/null
head -8 /tmp/hk-bench-strace.$$
rm -f /tmp/hk-bench-strace.$$
echo "cat's buffer and read size (raw arguments: fd, buffer address, bytes):"
strace -e trace=read -e raw=read cat "$d/USER.DAT" 2>&1 >/dev/null | grep ', 0x20000)' | sed -n '1,2p'
printf 'copy_file_range, sendfile or splice calls of cat: '
strace -e trace=copy_file_range,sendfile,splice cat "$d/USER.DAT" 2>&1 >/dev/null \
    | grep -c -E '^(copy_file_range|sendfile|splice)\(' || true

# Warm rounds start from the page cache as one read of the files leaves it:
# how the cache holds a file (large or small folios, after hours of other
# work or memory pressure) changes the floor's copy by up to 60% and so
# every ratio; evicted and read once, both files are held the same way on
# every run of this script.
settle() {  # settle BASE_DIR
    "$B/hk_evict" "$1/USERIDX.DAT" "$1/USER.DAT"
    "$B/hk_floor" "$1/USERIDX.DAT" "$1/USER.DAT" >/dev/null
}

pairs() {  # pairs BASE MODE RUNS
    base=$1; mode=$2; runs=$3
    dir="$BASES/$base"
    cold=""
    if [ "$mode" = cold ]; then
        cold="$COLD"
        [ -n "$cold" ] || cold="--evict=$dir/USERIDX.DAT --evict=$dir/USER.DAT"
    fi
    settle "$dir"
    # J writes 21 files of the sizes of this base's bulletins, beside them.
    HK="$dir/" "$BUILD/hkranker" >/dev/null 2>&1
    sizes=$(for f in "$BULLETINS/$base"/TOP*; do stat -c %s "$f"; done | paste -sd, -)
    mkdir -p "$BULLETINS/$base-J" "$DISK/$base-J"
    files="$dir/USERIDX.DAT $dir/USER.DAT"
    echo "-- $base, $mode"
    # shellcheck disable=SC2086
    set -- -- F "$B/hk_floor" $files \
           -- J "$B/hk_job_floor" "$BULLETINS/$base-J" "$sizes" $files \
           -- hkranker "HK=$dir/" "$BUILD/hkranker" \
           -- J-disk "$B/hk_job_floor" "$DISK/$base-J" "$sizes" $files \
           -- J3-disk "$B/hk_job_floor" --flush-per-set "$DISK/$base-J" "$sizes" $files \
           -- hkranker-disk "HK=$dir/disk/" "$BUILD/hkranker" \
           -- cat /bin/cat $files
    against=""
    if [ -n "$before" ]; then
        set -- "$@" -- hkranker-before "HK=$dir/" "$before" \
                    -- hkranker-before-disk "HK=$dir/disk/" "$before"
        against="--ratio=hkranker/hkranker-before --ratio=hkranker-disk/hkranker-before-disk"
    fi
    # shellcheck disable=SC2086
    "$B/hk_pairs" --runs="$runs" --warmup=2 $cold --ratio=hkranker/J --ratio=hkranker-disk/J-disk \
        --ratio=hkranker-disk/J3-disk --ratio=J3-disk/J-disk --ratio=J-disk/F --ratio=hkranker-disk/hkranker \
        $against "$@"
}

echo "== whole processes, warm (median ms of $WARM_RUNS paired rounds)"
for base in users100 identity shuffled index1m; do pairs "$base" warm "$WARM_RUNS"; done
echo "== whole processes, cold (median ms of $COLD_RUNS paired rounds)"
for base in users100 identity shuffled index1m; do pairs "$base" cold "$COLD_RUNS"; done

# hkranker as the Debian package builds it: dpkg-buildflags' flags with every
# hardening feature (debian/rules), CMAKE_BUILD_TYPE=None as dh_auto_configure
# sets it, stripped as dh_strip strips it; and the same with the C++ runtime
# linked in (HK_STATIC_RUNTIME), which shows what the system's libstdc++
# costs a run; beside them hk_empty, a C++ program that does nothing, linked
# as the programs are: the least any such program costs.
if command -v dpkg-buildflags >/dev/null 2>&1; then
    echo "== the packaged build (median ms of $WARM_RUNS warm, $COLD_RUNS cold paired rounds)"
    for runtime in OFF ON; do
        (
            eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
            cmake -S . -B "$BUILD/packaged-$runtime" -G Ninja -DCMAKE_BUILD_TYPE=None -DHK_BUILD_TESTS=OFF \
                "-DCMAKE_CXX_FLAGS=$CXXFLAGS $CPPFLAGS" "-DCMAKE_EXE_LINKER_FLAGS=$LDFLAGS" \
                -DHK_STATIC_RUNTIME=$runtime >/dev/null
        )
        cmake --build "$BUILD/packaged-$runtime" --parallel "$JOBS" --target hkranker >/dev/null
        strip --remove-section=.comment --remove-section=.note -o "$BUILD/packaged-$runtime/hkranker.stripped" \
            "$BUILD/packaged-$runtime/hkranker"
    done
    for mode in warm cold; do
        for base in users100 identity shuffled index1m; do
            d="$BASES/$base"
            settle "$d"
            runs=$WARM_RUNS cold=""
            [ "$mode" = cold ] && runs=$COLD_RUNS cold="${COLD:---evict=$d/USERIDX.DAT --evict=$d/USER.DAT}"
            echo "-- $base, $mode"
            # shellcheck disable=SC2086
            "$B/hk_pairs" --runs="$runs" --warmup=2 $cold --ratio=packaged/F --ratio=packaged-static-runtime/F \
                --ratio=packaged/hkranker --ratio=packaged-static-runtime/packaged --ratio=empty-cxx/F \
                -- F "$B/hk_floor" "$d/USERIDX.DAT" "$d/USER.DAT" \
                -- empty-cxx "$B/hk_empty" \
                -- hkranker "HK=$d/" "$BUILD/hkranker" \
                -- packaged "HK=$d/" "$BUILD/packaged-OFF/hkranker.stripped" \
                -- packaged-static-runtime "HK=$d/" "$BUILD/packaged-ON/hkranker.stripped"
        done
    done
fi

echo "== system calls of one run, bulletins on the disk (strace -c -f, users100 and identity)"
for base in users100 identity; do
    HK="$BASES/$base/disk/" strace -c -f -o /tmp/hk-bench-strace.$$ "$BUILD/hkranker" >/dev/null 2>&1
    echo "-- $base"
    cat /tmp/hk-bench-strace.$$
done
rm -f /tmp/hk-bench-strace.$$
echo "== J's system calls (strace -c -f, users100)"
d="$BASES/users100"
sizes=$(for f in "$BULLETINS/users100"/TOP*; do stat -c %s "$f"; done | paste -sd, -)
strace -c -f -o /tmp/hk-bench-strace.$$ "$B/hk_job_floor" "$DISK/users100-J" "$sizes" "$d/USERIDX.DAT" "$d/USER.DAT"
cat /tmp/hk-bench-strace.$$
rm -f /tmp/hk-bench-strace.$$

echo "== per-record stdio baseline, 1,000,000 index records, warm"
d="$BASES/index1m"
HK="$d/" "$B/hk_pairs" --runs=5 --warmup=1 -- hkranker "$BUILD/hkranker" -- baseline "$B/hk_baseline" "$d/"

echo "== hk_bench (in process, warm)"
"$B/hk_bench" --bases="$BASES" --bulletins="$BULLETINS" --benchmark_min_time=0.3 --benchmark_color=false

echo "== peak memory (maximum resident set size, KiB: median of 9 runs, then all 9)"
# The resident set of a run varies by a page or two dozen from run to run
# (shared library pages mapped around the ones touched), hence the median.
for base in users100 index1k index64k index1m index4m; do
    sizes=""
    for run in 1 2 3 4 5 6 7 8 9; do
        HK="$BASES/$base/" /usr/bin/time -f '%M' "$BUILD/hkranker" >/dev/null 2>/tmp/hk-bench-time.$$ </dev/null || true
        sizes="$sizes $(tail -1 /tmp/hk-bench-time.$$)"
    done
    median=$(printf '%s\n' $sizes | sort -n | sed -n 5p)
    echo "$base: $median  ($sizes )"
done
rm -f /tmp/hk-bench-time.$$

if [ -n "${HK_BENCH_SAME_AS:-}" ]; then
    echo "== the same output as $HK_BENCH_SAME_AS"
    cmake --build "$BUILD" --parallel "$JOBS" --target hkstats hk_make_history >/dev/null
    HK_BENCH_BULLETINS="$BULLETINS" bench/same_output.sh "$HK_BENCH_SAME_AS" "$BUILD" "$BASES"
fi
