#!/usr/bin/env bash
# Cross-builds the Windows programs and their test suite, runs the suite
# under wine (each test held to its own output), and holds the programs, run
# under wine, to the Linux build's outputs on the sample BBS byte for byte: hkranker's 21
# bulletins, standard output and standard error (through a drive mapping, off
# the wine prefix's own C:, with users left out, and with a bulletin held
# open by another program), Ctrl-Break mid-run leaving no temporary,
# hkview's pages, and hkstats' feeds and period
# bulletins on a recorded history under POSIX TZ rules. wine's exit status is
# checked too, never alone.
#   tools/windows/check.sh [BUILD-DIR]     (default build-windows)
# JOBS sets the parallel jobs; HK_LINUX_BUILD names a Linux build tree that
# holds hkranker, hkview, hkstats and hk_make_history (default build; built under BUILD-DIR/linux when
# missing). The wine prefix is made afresh under BUILD-DIR.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mkdir -p "${1:-$top/build-windows}" && cd "${1:-$top/build-windows}" && pwd)
jobs=${JOBS:-$(nproc)}
linux=${HK_LINUX_BUILD:-$top/build}
case "$linux" in /*) ;; *) linux="$PWD/$linux" ;; esac  # the runs cd elsewhere
started=$SECONDS
phase_start=$SECONDS
timings=()
phase_done() {
  timings+=("$1: $((SECONDS - phase_start)) s")
  phase_start=$SECONDS
}

"$top/tools/windows/build-deps.sh" "$out/deps" "$jobs"
phase_done "dependencies (cached after the first run)"

export WINEPREFIX="$out/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$WINEPREFIX"
wineboot -i >"$out/wineboot.log" 2>&1 || { cat "$out/wineboot.log" >&2; exit 1; }
wineserver -w
phase_done "wine prefix"

# The programs and the test suite: gtest_discover_tests lists each test
# program's tests by running it under wine (CMAKE_CROSSCOMPILING_EMULATOR),
# in the prefix above.
# (A tree that an older check configured with another generator is made anew.)
if [ -f "$out/build/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$out/build/CMakeCache.txt"; then
  rm -rf "$out/build"
fi
cmake -S "$top" -B "$out/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
      -DHK_WINDOWS_PREFIX="$out/deps/prefix" -DCMAKE_BUILD_TYPE=Release -DHK_WERROR=ON \
      -DHK_BUILD_TESTS=ON >"$out/configure.log" 2>&1 || { cat "$out/configure.log" >&2; exit 1; }
cmake --build "$out/build" -j "$jobs" >"$out/build.log" 2>&1 || { tail -n 60 "$out/build.log" >&2; exit 1; }
win="$out/build"
# Linked statically: only the system's own DLLs are imported.
for exe in hkranker hkview hkstats; do
  imports=$(x86_64-w64-mingw32-objdump -p "$win/$exe.exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
  for dll in $imports; do
    case "$dll" in
      kernel32.dll | msvcrt.dll | shell32.dll | advapi32.dll | user32.dll) ;;
      *) echo "$exe.exe imports $dll, which Windows does not bring" >&2; exit 1 ;;
    esac
  done
done
phase_done "Windows build"

# The whole test suite under wine. ctest goes by wine's exit status; each
# test's own output must also say that it passed (or was skipped, with its
# reason), as gtest writes it. Where every failed test failed with no output
# at all, or because wine could not create a program's process (error 1359),
# wine started nothing (seen under load, the test passing alone right after):
# those tests run once more, and are named; a test that fails in any other
# way fails the suite at once.
logs="$win/Testing/Temporary/LastTest.log"
if ! (cd "$win" && ctest --parallel "$jobs" --timeout 300 --output-on-failure >"$out/ctest.log" 2>&1); then
  cp "$win/Testing/Temporary/LastTest.log" "$out/LastTest-first.log"
  if unstarted=$(python3 "$top/tools/windows/test_outputs.py" --unstarted "$out/LastTest-first.log"); then
    echo "note: wine started these tests with no output at all; running them once more: $(echo $unstarted)"
    (cd "$win" && ctest --rerun-failed --timeout 300 --output-on-failure >"$out/ctest-again.log" 2>&1) ||
      { tail -n 80 "$out/ctest-again.log" >&2; echo "the test suite failed under wine" >&2; exit 1; }
    logs="$out/LastTest-first.log $win/Testing/Temporary/LastTest.log"
  else
    tail -n 80 "$out/ctest.log" >&2; echo "the test suite failed under wine" >&2; exit 1
  fi
fi
# shellcheck disable=SC2086
python3 "$top/tools/windows/test_outputs.py" $logs >"$out/ctest-outputs.log" ||
  { cat "$out/ctest-outputs.log" >&2; exit 1; }
echo "ok: the test suite under wine: $(head -n 1 "$out/ctest-outputs.log")"
sed -n 's/^  skipped: /  skipped on Windows: /p' "$out/ctest-outputs.log"
phase_done "test suite under wine"

if [ ! -x "$linux/hkranker" ] || [ ! -x "$linux/hkview" ] || [ ! -x "$linux/hkstats" ] ||
   [ ! -x "$linux/hk_make_history" ]; then
  linux="$out/linux"
  cmake -S "$top" -B "$linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHK_BUILD_TESTS=OFF >"$out/linux-configure.log" 2>&1 ||
    { cat "$out/linux-configure.log" >&2; exit 1; }
  cmake --build "$linux" -j "$jobs" --target hkranker hkview hkstats hk_make_history >"$out/linux-build.log" 2>&1 ||
    { tail -n 60 "$out/linux-build.log" >&2; exit 1; }
fi
phase_done "Linux build"


work="$out/runs"
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# A Linux path as Windows programs under wine name it: drive Z: is / in a new
# prefix (winepath -w would cut a long path at 260 characters).
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
# Neither program sees a terminal: the banner goes to standard error on both.
run_linux() {  # run_linux NAME BBS ARGS...: hkranker on BBS, outputs in $work/NAME.linux.*
  local name=$1 bbs=$2
  shift 2
  local status=0
  (cd "$work" && env -u HK_DRIVE_C HK='C:\HK' HK_DRIVE_C="$bbs" setsid "$linux/hkranker" "$@" \
     </dev/null >"$work/$name.linux.out" 2>"$work/$name.linux.err") || status=$?
  echo "$status" >"$work/$name.linux.status"
}
run_windows() {  # run_windows NAME COMMAND...: COMMAND under wine, outputs in $work/NAME.windows.*
  local name=$1
  shift
  local status=0
  (cd "$work" && setsid wine "$@" </dev/null >"$work/$name.windows.out" 2>"$work/$name.windows.err") || status=$?
  echo "$status" >"$work/$name.windows.status"
}
compare_run() {  # compare_run NAME LINUX-BBS WINDOWS-BBS
  local name=$1 before=$failures
  local what
  # The run's dated last line on standard error: the same but for the moment.
  sed -i -E 's/^hkranker: [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4} /hkranker: (when) /' \
    "$work/$name.linux.err" "$work/$name.windows.err"
  for what in status out err; do
    cmp -s "$work/$name.linux.$what" "$work/$name.windows.$what" ||
      fail "$name: the $what differs from Linux's ($(cmp "$work/$name.linux.$what" "$work/$name.windows.$what" 2>&1 | head -n 1))"
  done
  diff -r "$2/hk" "$3/hk" >"$work/$name.diff" 2>&1 || fail "$name: the BBS differs from Linux's ($(head -n 3 "$work/$name.diff"))"
  [ "$(ls "$2/hk/bulletin" | wc -l)" -eq 21 ] || fail "$name: Linux wrote $(ls "$2/hk/bulletin" | wc -l) bulletins, not 21"
  [ "$failures" -ne "$before" ] || echo "ok: $name"
}
fresh_bbs() { rm -rf "$1" && mkdir -p "$1" && cp -R "$top/sample/bbs/." "$1/"; }

# Through a drive mapping, as under an emulator whose C: is a host folder.
fresh_bbs "$work/mapped.linux"
fresh_bbs "$work/mapped.windows"
run_linux mapped "$work/mapped.linux"
HK='C:\HK' HK_DRIVE_C="$(windows_path "$work/mapped.windows")" run_windows mapped "$win/hkranker.exe"
compare_run mapped "$work/mapped.linux" "$work/mapped.windows"

# Straight off a real C: (the prefix's), no mapping.
drive_c="$WINEPREFIX/drive_c"
rm -rf "$drive_c/hk"
cp -R "$top/sample/bbs/hk" "$drive_c/hk"
(unset HK_DRIVE_C; HK='C:\HK' run_windows drive-c "$win/hkranker.exe")
fresh_bbs "$work/drive-c.linux"
run_linux drive-c "$work/drive-c.linux"
compare_run drive-c "$work/drive-c.linux" "$drive_c"
rm -rf "$drive_c/hk"  # nothing of the BBS left on C: for later runs

# Users left out, and arguments that are no record number (one not ASCII).
fresh_bbs "$work/args.linux"
fresh_bbs "$work/args.windows"
run_linux args "$work/args.linux" 1 3 Zoë "two words"
HK='C:\HK' HK_DRIVE_C="$(windows_path "$work/args.windows")" run_windows args "$win/hkranker.exe" 1 3 Zoë "two words"
compare_run args "$work/args.linux" "$work/args.windows"

# A bulletin held open by another program without delete sharing, as a DOS
# program under an emulator holds it: still written, as on Linux.
fresh_bbs "$work/held.linux"
fresh_bbs "$work/held.windows"
run_linux held "$work/held.linux"
printf 'old bulletin\r\n' >"$work/held.windows/hk/bulletin/TOPPOST.ANS"
HK='C:\HK' HK_DRIVE_C="$(windows_path "$work/held.windows")" run_windows held "$win/hk_hold_open.exe" \
  "$(windows_path "$work/held.windows/hk/bulletin/TOPPOST.ANS")" "$(windows_path "$win/hkranker.exe")"
compare_run held "$work/held.linux" "$work/held.windows"

# A BBS folder past the old 260-character limit of Windows paths (wine has no
# such limit itself: this shows that the long form of the paths works, not
# that it is needed).
long="$work/long.windows"
for i in 1 2 3 4 5 6 7 8 9; do long="$long/a-folder-with-a-name-long-enough-$i"; done
fresh_bbs "$long"
fresh_bbs "$work/long.linux"
run_linux long "$work/long.linux"
HK='C:\HK' HK_DRIVE_C="$(windows_path "$long")" run_windows long "$win/hkranker.exe"
compare_run long "$work/long.linux" "$long"

# A frozen bulletin: mode 0444 on Linux, which wine shows Windows as the
# read-only attribute. Left as it is with exit status 2 on both; only the
# hint of standard error says it the host's way.
fresh_bbs "$work/frozen.linux"
fresh_bbs "$work/frozen.windows"
for side in linux windows; do
  HK='C:\HK' HK_DRIVE_C="$work/frozen.$side" "$linux/hkranker" >/dev/null 2>&1
  printf 'frozen\r\n' >"$work/frozen.$side/hk/bulletin/TOPCALL.ASC"
  chmod 0444 "$work/frozen.$side/hk/bulletin/TOPCALL.ASC"
done
run_linux frozen "$work/frozen.linux"
HK='C:\HK' HK_DRIVE_C="$(windows_path "$work/frozen.windows")" run_windows frozen "$win/hkranker.exe"
grep -q 'read-only attribute: left as it is' "$work/frozen.windows.err" ||
  fail "frozen: standard error does not name the read-only attribute"
sed -i 's/^hkranker: C:\\HK\\BULLETIN\\TOPCALL.ASC is .*/(the hint)/' "$work/frozen.linux.err" "$work/frozen.windows.err"
compare_run frozen "$work/frozen.linux" "$work/frozen.windows"

# Ctrl-Break while a bulletin's temporary is in being (the run's main thread
# stopped there): the run ends of it and leaves no temporary. Three runs,
# each stopped wherever the first temporary was caught.
before=$failures
for n in 1 2 3; do
  fresh_bbs "$work/interrupt$n"
  HK='C:\HK' HK_DRIVE_C="$(windows_path "$work/interrupt$n")" run_windows "interrupt$n" "$win/hk_interrupt.exe" \
    "$(windows_path "$work/interrupt$n/hk/bulletin")" "$(windows_path "$win/hkranker.exe")"
  [ "$(cat "$work/interrupt$n.windows.status")" = 0 ] ||
    fail "Ctrl-Break: $(grep -a hk_interrupt "$work/interrupt$n.windows.err" || cat "$work/interrupt$n.windows.status")"
done
[ "$failures" -ne "$before" ] || echo "ok: Ctrl-Break mid-run leaves no temporary"

# hkview's page of the BBS, and of one bulletin on standard output, from
# bulletins of the same age.
before=$failures
for f in "$work/mapped.linux/hk/bulletin"/*; do touch -r "$f" "$work/mapped.windows/hk/bulletin/$(basename "$f")"; done
HK='C:\HK' HK_DRIVE_C="$work/mapped.linux" "$linux/hkview" --html --bbs -o "$work/page.linux.html" </dev/null
HK='C:\HK' HK_DRIVE_C="$(windows_path "$work/mapped.windows")" \
  run_windows page "$win/hkview.exe" --html --bbs -o "$(windows_path "$work/page.windows.html")"
[ "$(cat "$work/page.windows.status")" = 0 ] || fail "page: hkview.exe exited $(cat "$work/page.windows.status")"
cmp -s "$work/page.linux.html" "$work/page.windows.html" || fail "page: hkview's page differs from Linux's"
"$linux/hkview" --html "$work/mapped.linux/hk/bulletin/TOPTIME.AVT" </dev/null >"$work/avt.linux.html"
run_windows avt "$win/hkview.exe" --html "$(windows_path "$work/mapped.windows/hk/bulletin/TOPTIME.AVT")"
cmp -s "$work/avt.linux.html" "$work/avt.windows.out" || fail "avt: hkview's page on standard output differs from Linux's"
# PNG is left out of this build, and says so.
run_windows png "$win/hkview.exe" --png "$(windows_path "$work/top.png")" \
  "$(windows_path "$work/mapped.windows/hk/bulletin/TOPPOST.AVT")"
grep -q 'cannot write pictures' "$work/png.windows.err" && [ "$(cat "$work/png.windows.status")" = 2 ] ||
  fail "png: hkview.exe --png did not refuse clearly ($(cat "$work/png.windows.err"))"
[ "$failures" -ne "$before" ] || echo "ok: hkview"

# hkstats on one made-up history of the sample BBS, a copy for each: the feeds
# of fixed periods (the days of clock changes among them) and the period
# bulletins, in zones given as TZ rules. wine's own zone (which Windows'
# zone follows) is UTC, and TZ reaches the Windows program alone, through
# cmd: only the rule can give the Linux answer, which for the rows marked
# "zoned" is checked to differ from UTC's. Only the feeds' "generated" (the
# moment of the run) is left out of the comparison.
before=$failures
fresh_bbs "$work/stats.linux"
fresh_bbs "$work/stats.windows"
HK='C:\HK' HK_DRIVE_C="$work/stats.linux" "$linux/hk_make_history" --db "$work/history.sqlite" --days 400 \
  --change 20 --now 1797726600 >/dev/null  # nights at 00:30 UTC up to 2026-12-19, whatever the day and hour of the check
cp "$work/history.sqlite" "$work/stats.linux/history.sqlite"
cp "$work/history.sqlite" "$work/stats.windows/history.sqlite"
without_generated() { grep -v '"generated":' "$1" || true; }
n=0
while IFS='|' read -r zoned zone args; do
  n=$((n + 1))
  for tz in linux:"$zone" utc:UTC0; do
    # shellcheck disable=SC2086  # the arguments are words
    (cd "$work" && TZ="${tz#*:}" HK='C:\HK' HK_DRIVE_C="$work/stats.linux" setsid "$linux/hkstats" \
       --db "$work/stats.linux/history.sqlite" $args </dev/null >"$work/stats$n.${tz%%:*}.out" 2>&1) || true
  done
  if [ "$zoned" = zoned ] && cmp -s <(without_generated "$work/stats$n.linux.out") <(without_generated "$work/stats$n.utc.out"); then
    fail "hkstats $args: TZ=$zone gives UTC's answer on Linux; the row proves nothing"
  fi
  cmd_zone=${zone//</^<}
  cmd_zone=${cmd_zone//>/^>}
  # shellcheck disable=SC2086
  TZ=UTC0 HK='C:\HK' HK_DRIVE_C="$(windows_path "$work/stats.windows")" run_windows "stats$n" \
    cmd /c "set TZ=$cmd_zone&& $(windows_path "$win/hkstats.exe")" \
    --db "$(windows_path "$work/stats.windows/history.sqlite")" $args
  cat "$work/stats$n.windows.err" >>"$work/stats$n.windows.out"
  [ "$(cat "$work/stats$n.windows.status")" = 0 ] || fail "hkstats $args (TZ=$zone): exited $(cat "$work/stats$n.windows.status")"
  cmp -s <(without_generated "$work/stats$n.linux.out") <(without_generated "$work/stats$n.windows.out") ||
    fail "hkstats $args (TZ=$zone): the output differs from Linux's"
done <<'RUNS'
zoned|EST5EDT,M3.2.0,M11.1.0|top --format json --since 2026-03-01 --until 2026-11-15
zoned|EST5EDT,M3.2.0,M11.1.0|top --format json --since 2026-03-08 --until 2026-03-08
zoned|EST5EDT,M3.2.0,M11.1.0|top --format csv --since 2026-11-01 --until 2026-11-01
zoned|<-13>13|top --format json --since 2026-04-05 --until 2026-10-04
zoned|<-02>2<-01>,M3.5.0/-1,M10.5.0/0|top --format csv --since 2026-03-29 --until 2026-03-29
any|CET-1CEST,M3.5.0,M10.5.0/3|top --period all --top 3
any|CET-1CEST,M3.5.0,M10.5.0/3|bulletins --period all 1
RUNS
# The first row's zone by its Windows name: the same periods as the rule's
# on Linux.
TZ=UTC0 HK='C:\HK' HK_DRIVE_C="$(windows_path "$work/stats.windows")" run_windows stats-named cmd /c "set TZ=Eastern Standard Time&& $(windows_path "$win/hkstats.exe")" \
  --db "$(windows_path "$work/stats.windows/history.sqlite")" top --format json --since 2026-03-01 --until 2026-11-15
cmp -s <(without_generated "$work/stats1.linux.out") <(without_generated "$work/stats-named.windows.out") ||
  fail "hkstats (TZ=Eastern Standard Time): the output differs from Linux's under EST5EDT,M3.2.0,M11.1.0"
diff -r "$work/stats.linux/hk" "$work/stats.windows/hk" >"$work/stats.diff" 2>&1 ||
  fail "hkstats bulletins: the BBS differs from Linux's ($(head -n 3 "$work/stats.diff"))"
[ "$(ls "$work/stats.windows/hk/bulletin" | grep -c '^AL')" -eq 21 ] || fail "hkstats bulletins: not 21 AL bulletins"
[ "$failures" -ne "$before" ] || echo "ok: hkstats"
phase_done "runs and comparisons"

# The zip for Windows users: the three programs, the sample BBS, the README
# for Windows and the nightly job's .cmd (both with CR LF line ends), the
# license. Its files carry the time of the last commit, so the same tree
# makes the same zip.
version=$(sed -n 's/^project(hkranker VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
name="hkranker-$version-windows-x64"
zip_file="$out/$name.zip"
stage="$out/zip/$name"
rm -rf "$out/zip" "$zip_file"
mkdir -p "$stage/sample"
for exe in hkranker hkview hkstats; do x86_64-w64-mingw32-strip -o "$stage/$exe.exe" "$win/$exe.exe"; done
cp -R "$top/sample/bbs" "$stage/sample/"
rm -f "$stage/sample/bbs/hk/bulletin/.keep"
with_crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }
with_crlf "$top/tools/windows/README-Windows.txt" "$stage/README-Windows.txt"
with_crlf "$top/tools/windows/hkranker-nightly.cmd" "$stage/hkranker-nightly.cmd"
with_crlf "$top/LICENSE" "$stage/LICENSE.txt"
stamp=$(git -C "$top" log -1 --format=%ct 2>/dev/null || echo 0)
find "$stage" -exec touch -h -d "@$stamp" {} +
(cd "$out/zip" && find "$name" | LC_ALL=C sort | TZ=UTC zip -q -X -@ "$zip_file")
(cd "$out/zip" && find "$name" \( -type d -printf '%p/\n' \) -o -print | LC_ALL=C sort) >"$out/zip-expected.txt"
before=$failures
unzip -Z1 "$zip_file" | LC_ALL=C sort | cmp -s - "$out/zip-expected.txt" || fail "zip: not the files staged"
for want in hkranker.exe hkview.exe hkstats.exe README-Windows.txt hkranker-nightly.cmd LICENSE.txt \
            sample/bbs/hk/HK.DAT sample/bbs/hk/data/user.dat sample/bbs/hk/data/useridx.dat sample/bbs/hk/bulletin/; do
  grep -qx "$name/$want" "$out/zip-expected.txt" || fail "zip: $want is missing"
done
unzipped="$work/unzipped"
rm -rf "$unzipped" && mkdir -p "$unzipped" && (cd "$unzipped" && unzip -q "$zip_file")
for text in README-Windows.txt hkranker-nightly.cmd LICENSE.txt; do
  [ "$(grep -c $'[^\r]$' "$unzipped/$name/$text" || true)" = 0 ] || fail "zip: $text has lines without CR LF"
done
# The nightly .cmd as a SysOp edits it (HK_DRIVE_C to the unzipped sample
# BBS), run by cmd: the 21 bulletins are Linux's, hkranker.log holds the
# run's output, and hkstats' history is made under %LOCALAPPDATA%.
job="$unzipped/$name/hkranker-nightly.cmd"
sample_bbs=$(windows_path "$unzipped/$name/sample/bbs")
sed -i "s|^set HK_DRIVE_C=.*|set HK_DRIVE_C=${sample_bbs//\\/\\\\}\r|" "$job"
find "$WINEPREFIX/drive_c/users" -path '*/hkranker/history.sqlite' -delete
(unset HK HK_DRIVE_C HK_STATS_DB; run_windows nightly cmd /c "$(windows_path "$job")")
# Now and then wine's cmd fails to start a program it started a moment
# before ("Can't recognize ... as an internal or external command"): that
# is the emulator's, not the job's, and the job is run once more.
if grep -q "Can't recognize" "$unzipped/$name/hkranker.log" 2>/dev/null; then
    echo "note: wine's cmd could not start a program of the nightly job; running it once more"
    : >"$unzipped/$name/hkranker.log"
    (unset HK HK_DRIVE_C HK_STATS_DB; run_windows nightly cmd /c "$(windows_path "$job")")
fi
[ "$(cat "$work/nightly.windows.status")" = 0 ] || fail "nightly .cmd: exited $(cat "$work/nightly.windows.status")"
diff -r -x .keep "$work/mapped.linux/hk/bulletin" "$unzipped/$name/sample/bbs/hk/bulletin" >"$work/nightly.diff" 2>&1 ||
  fail "nightly .cmd: the bulletins differ from Linux's ($(head -n 3 "$work/nightly.diff"))"
grep -q 'Writing TOPPOST' "$unzipped/$name/hkranker.log" || fail "nightly .cmd: hkranker.log lacks the run's output"
history=$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Local/hkranker/history.sqlite' | head -n 1)
[ -n "$history" ] || fail "nightly .cmd: no history under %LOCALAPPDATA%\\hkranker"
[ "$failures" -ne "$before" ] || echo "ok: the zip ($(basename "$zip_file"), $(du -k "$zip_file" | cut -f1) KiB) and its nightly job"
phase_done "zip"

for t in "${timings[@]}"; do echo "time: $t"; done
echo "time: all: $((SECONDS - started)) s"
if [ "$failures" -ne 0 ]; then
  echo "$failures Windows check(s) failed" >&2
  exit 1
fi
echo "Windows programs under wine: byte-identical to the Linux build; the zip is $zip_file"
