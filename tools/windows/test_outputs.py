#!/usr/bin/python3
"""Reads ctest's LastTest.log of the Windows build and holds every test run
under wine to its own output, not to wine's exit status alone: gtest must
have written that the one test passed, or that it was skipped (its reason is
listed). Exits 1 when a test's output shows no pass, or no test ran under
wine at all.

    test_outputs.py LOG [LOG...]
        Where a test ran again (ctest --rerun-failed), a later log's block of
        it stands for it.
    test_outputs.py --unstarted LOG
        Exits 0 when every test that failed in LOG failed with no output at
        all, or because wine could not create a program's process (error
        1359): the emulator's hiccup, not the test's. Prints their names;
        else exits 1.
"""

import re
import sys


def blocks(path):
    """(name, block) of each test of LOG that ran under wine, in order."""
    log = open(path, encoding="utf-8", errors="replace").read()
    # Each test's block starts "N/M Test: NAME" and names its command.
    starts = list(re.finditer(r"^(\d+)/\d+ Test: (\S+)$", log, flags=re.M))
    for k, start in enumerate(starts):
        block = log[start.start():starts[k + 1].start() if k + 1 < len(starts) else len(log)]
        command = re.search(r'^Command: "([^"]*)"', block, flags=re.M)
        if not command or not command.group(1).endswith("wine"):
            continue  # a test that runs on the Linux side (cmake -P, sh)
        yield start.group(2), block


def unstarted(path):
    failed = [(name, block) for name, block in blocks(path) if re.search(r"^Test Failed\.$", block, flags=re.M)]
    # No output at all, or the test harness's word that wine could not create
    # the program's process (ERROR_INTERNAL_ERROR, seen under load).
    empty = [name for name, block in failed
             if re.search(r"^Output:\n-+\n<end of output>$", block, flags=re.M)
             or re.search(r": cannot be run \(error 1359\)$", block, flags=re.M)]
    for name in empty:
        print(name)
    return 0 if failed and len(empty) == len(failed) else 1


def main(paths):
    latest = {}
    for path in paths:
        for name, block in blocks(path):
            latest[name] = block
    counted, skipped, bad = len(latest), [], []
    for name, block in latest.items():
        if re.search(r"^\[  SKIPPED \] 1 test", block, flags=re.M):
            reason = re.search(r"^.*Skipped\s*\n(.+)$", block, flags=re.M)
            skipped.append(name + (": " + reason.group(1).strip() if reason else ""))
        elif re.search(r"^\[  FAILED  \]", block, flags=re.M) or not re.search(
                r"^\[  PASSED  \] 1 test\.", block, flags=re.M):
            bad.append(name)
    print(f"{counted} tests ran under wine, {counted - len(skipped) - len(bad)} passed by their own output, "
          f"{len(skipped)} skipped")
    for line in skipped:
        print("  skipped: " + line)
    for name in bad:
        print("  no pass in its output: " + name)
    return 1 if bad or counted == 0 else 0


if __name__ == "__main__":
    if sys.argv[1:2] == ["--unstarted"]:
        sys.exit(unstarted(sys.argv[2]))
    sys.exit(main(sys.argv[1:]))
