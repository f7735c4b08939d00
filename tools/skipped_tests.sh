#!/bin/sh
# Says which tests the last ctest run of each build tree skipped, and why:
# the reason GTEST_SKIP gave (or a skipped script's "SKIPPED: ..." line),
# then the cases that a passing test left out on its own, which it reports
# as "[ xxx ] skipped ...".
#   tools/skipped_tests.sh build-dir ...
# It reads each tree's Testing/Temporary/LastTest.log; a tree without one
# (not tested yet) is passed over.
set -eu
for tree in "$@"; do
    log=$tree/Testing/Temporary/LastTest.log
    [ -f "$log" ] || continue
    awk -v tree="$tree" '
        function flush() {
            if (name != "" && skipped)
                tests[++ntests] = name ": " (reason != "" ? reason : "(no reason given)")
            name = ""; skipped = 0; reason = ""; want = 0
        }
        /^[0-9]+\/[0-9]+ Test: / {
            flush()
            name = $0
            sub(/^[0-9]+\/[0-9]+ Test: /, "", name)
            sub(/  #.*$/, "", name)
            next
        }
        name == "" { next }
        want { reason = $0; want = 0; next }
        /: Skipped$/ { want = 1; next }
        /^SKIPPED: / { skipped = 1; reason = substr($0, 10); next }
        /^\[  SKIPPED \] / { skipped = 1; next }
        /^\[ [a-z ]+ \] skipped / {
            line = $0
            sub(/^\[ [a-z ]+ \] skipped /, "", line)
            cases[++ncases] = name ": " line
            next
        }
        /^Test Skipped Reason:|^Skip regular expression found|^Skip return code/ { skipped = 1; next }
        END {
            flush()
            if (ntests == 0 && ncases == 0) printf "== %s: no test skipped\n", tree
            if (ntests > 0) printf "== %s: %d test(s) skipped:\n", tree, ntests
            for (i = 1; i <= ntests; ++i) printf "  %s\n", tests[i]
            if (ncases > 0) printf "== %s: cases left out by tests that passed:\n", tree
            for (i = 1; i <= ncases; ++i) printf "  %s\n", cases[i]
        }
    ' "$log"
done
