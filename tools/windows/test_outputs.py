#!/usr/bin/python3
"""Reads ctest's LastTest.log of the Windows build and holds every test run
under wine to its own output, not to wine's exit status alone: gtest must
have written that the one test passed, or that it was skipped (its reason is
listed). Exits 1 when a test's output shows no pass, or no test ran under
wine at all.

    test_outputs.py BUILD/Testing/Temporary/LastTest.log
"""

import re
import sys


def main():
    log = open(sys.argv[1], encoding="utf-8", errors="replace").read()
    # Each test's block starts "N/M Test: NAME" and names its command.
    starts = list(re.finditer(r"^(\d+)/\d+ Test: (\S+)$", log, flags=re.M))
    counted, skipped, bad = 0, [], []
    for k, start in enumerate(starts):
        block = log[start.start():starts[k + 1].start() if k + 1 < len(starts) else len(log)]
        command = re.search(r'^Command: "([^"]*)"', block, flags=re.M)
        if not command or not command.group(1).endswith("wine"):
            continue  # a test that runs on the Linux side (cmake -P, sh)
        counted += 1
        name = start.group(2)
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
    sys.exit(main())
