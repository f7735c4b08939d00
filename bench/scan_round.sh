#!/bin/sh
# The figures of "Scan and fixed costs" in BENCHMARKS.md: hkranker as built
# against hkranker as it was (BEFORE, an executable), F and J, paired round by
# round by hk_pairs (whole processes, no shell around any of them), warm and
# cold, with the bulletins on tmpfs and on the disk.
#   bench/scan_round.sh BEFORE [BASES] [DISKBASES]
# BASES (default /tmp/hk-bench-bases) and DISKBASES (default BASES-disk) are
# two sets of bases written by hk_make_bases, the first with its bulletins on
# tmpfs, the second on the disk:
#   hk_make_bases BASES /dev/shm/hk-bench-bulletins
#   hk_make_bases DISKBASES /var/tmp/hk-bench-bulletins   (on ext4)
# HK_BENCH_BULLETINS and HK_BENCH_DISK_BULLETINS name those two bulletin
# roots (defaults as above and /var/tmp/hk-bench-bulletins); J writes beside
# them. HK_BENCH_TOOLS: where hk_pairs, hk_floor, hk_job_floor and hk_evict are
# (default build-bench/bench); HK_BENCH_STATIC: an hkranker built with
# -DHK_STATIC_RUNTIME=ON, added to every round when set. Cold runs evict the
# user files of both sets (posix_fadvise DONTNEED) before every run, so the
# rest of the machine keeps its page cache.
set -eu
cd "$(dirname "$0")/.."
BEFORE=$1
BASES=${2:-/tmp/hk-bench-bases}
DISKBASES=${3:-$BASES-disk}
T=${HK_BENCH_TOOLS:-build-bench/bench}
AFTER=${HK_BENCH_AFTER:-build-bench/hkranker}
STATIC=${HK_BENCH_STATIC:-}
BULLETINS=${HK_BENCH_BULLETINS:-/dev/shm/hk-bench-bulletins}
DISKBULLETINS=${HK_BENCH_DISK_BULLETINS:-/var/tmp/hk-bench-bulletins}
WARM_RUNS=${HK_BENCH_WARM_RUNS:-21}
COLD_RUNS=${HK_BENCH_COLD_RUNS:-11}

echo "== $(date -u '+%Y-%m-%d %H:%M UTC'); $(uptime)"
df -T "$BASES" "$BULLETINS" "$DISKBULLETINS" | tail -n +2
for base in ${HK_BENCH_BASES:-users100 identity shuffled index1m}; do
    d="$BASES/$base"
    dd="$DISKBASES/$base"
    HK="$d/" "$AFTER" >/dev/null 2>&1
    HK="$dd/" "$AFTER" >/dev/null 2>&1
    tmpfsJ="$BULLETINS/$base-J"
    diskJ="$DISKBULLETINS/$base-J"
    mkdir -p "$tmpfsJ" "$diskJ"
    sizes=$(for f in "$BULLETINS/$base"/TOP*; do stat -c %s "$f"; done | paste -sd, -)
    files="$d/USERIDX.DAT $d/USER.DAT"
    for mode in warm cold; do
        runs=$WARM_RUNS
        evict=""
        if [ "$mode" = cold ]; then
            runs=$COLD_RUNS
            evict="--evict=$d/USERIDX.DAT --evict=$d/USER.DAT --evict=$dd/USERIDX.DAT --evict=$dd/USER.DAT"
        fi
        # shellcheck disable=SC2086
        set -- -- F "$T/hk_floor" $files \
               -- J "$T/hk_job_floor" "$tmpfsJ" "$sizes" $files \
               -- J-disk "$T/hk_job_floor" "$diskJ" "$sizes" $files \
               -- before "HK=$d/" "$BEFORE" \
               -- after "HK=$d/" "$AFTER" \
               -- before-disk "HK=$dd/" "$BEFORE" \
               -- after-disk "HK=$dd/" "$AFTER"
        ratios="--ratio=before/F --ratio=after/J --ratio=before-disk/J-disk --ratio=after-disk/J-disk"
        ratios="$ratios --ratio=after/before --ratio=after-disk/before-disk"
        if [ -n "$STATIC" ]; then
            set -- "$@" -- static "HK=$d/" "$STATIC" -- static-disk "HK=$dd/" "$STATIC"
            ratios="$ratios --ratio=static/J --ratio=static-disk/J-disk --ratio=static/after"
        fi
        echo "-- $base, $mode ($runs rounds)"
        # shellcheck disable=SC2086
        "$T/hk_pairs" --runs="$runs" --warmup=2 $evict $ratios "$@"
    done
done
