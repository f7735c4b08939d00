#!/bin/sh
# hkstats on a copy of the sample BBS with a made-up history of four months:
# the month's top lists, last month's as CSV, last month's bulletins.
#   tools/stats_demo.sh [build-dir]
set -eu
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
dir="$top/demo/stats"

rm -rf "$dir"
mkdir -p "$dir/bbs"
cp -R "$top/sample/bbs/." "$dir/bbs/"
HK='C:\HK'
HK_DRIVE_C="$dir/bbs"
HK_STATS_DB="$dir/history.sqlite"
export HK HK_DRIVE_C HK_STATS_DB

echo
echo "== A history of 120 nights, a fifth of the users active each night"
"$top/$build/hk_make_history" --db "$HK_STATS_DB" --days 120 --change 20
echo "== hkstats record (tonight's sample)"
"$top/$build/hkstats" record
echo "== hkstats top --top 5"
"$top/$build/hkstats" top --top 5
echo "== hkstats top --previous --top 3 --format csv"
"$top/$build/hkstats" top --previous --top 3 --format csv
echo "== hkstats bulletins --period month --previous"
"$top/$build/hkstats" bulletins --period month --previous
ls "$dir/bbs/hk/bulletin"
echo "== MOPOST.ANS:"
if [ -x "$top/$build/hkview" ]; then
    "$top/$build/hkview" "$dir/bbs/hk/bulletin/MOPOST.ANS"
else
    iconv -f CP437 -t UTF-8 "$dir/bbs/hk/bulletin/MOPOST.ANS"
    printf '\033[0m'
fi
