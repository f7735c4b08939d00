#!/bin/sh
# Runs HKRanker on a copy of the bundled sample BBS and shows one bulletin.
#   tools/demo.sh [build-dir]
set -eu
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
demo="$top/demo"

rm -rf "$demo"
mkdir -p "$demo"
cp -R "$top/sample/bbs/." "$demo/"

echo "== Running: HK='C:\\HK' HK_DRIVE_C=$demo $build/hkranker"
status=0
HK='C:\HK' HK_DRIVE_C="$demo" "$top/$build/hkranker" || status=$?
echo
echo "== Exit code: $status"
echo "== Bulletins in $demo/hk/bulletin:"
ls "$demo/hk/bulletin"
[ "$status" -eq 0 ] || exit "$status"

echo "== TOPPOST.ANS:"
if [ -x "$top/$build/hkview" ]; then
    "$top/$build/hkview" "$demo/hk/bulletin/TOPPOST.ANS"
else
    iconv -f CP437 -t UTF-8 "$demo/hk/bulletin/TOPPOST.ANS"
    printf '\033[0m'
fi
