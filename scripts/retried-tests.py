#!/usr/bin/env python3
"""Lists the tests that passed only when ctest ran them a second time (--repeat until-pass:2).

Usage: retried-tests.py LOG...   (each LOG written by one `ctest --output-log LOG` run)

A test that fails and then passes hides a fault that comes and goes; the run stays green once,
but every such test is printed, and the same test passing only at its second run in two of the
logs of one run (the plain and the sanitizer build, say) fails it: exit status 1.
"""

import collections
import re
import sys

# "  12/140 Test  #12: Suite.Case ......***Failed    3.02 sec" and the retry's
# "         Test  #12: Suite.Case ......   Passed    1.10 sec".
RESULT = re.compile(r"^\s*(?:\d+/\d+\s+)?Test\s+#(\d+): (.+?) \.{2,}\s*(\*\*\*)?(\S[^\r\n]*?)\s+[\d.]+ sec\s*$")


def retried_in(path):
    """The names of the tests of one log that failed at least once and passed at the end."""
    results = collections.OrderedDict()
    with open(path, encoding="utf-8", errors="replace") as log:
        for line in log:
            match = RESULT.match(line)
            if match:
                number, name, _, result = match.groups()
                results.setdefault((number, name), []).append(result.strip())
    return [name for (_, name), seen in results.items() if len(seen) > 1 and seen[-1] == "Passed"]


def main(paths):
    counts = collections.Counter()
    printed = False
    for path in paths:
        try:
            names = retried_in(path)
        except OSError:
            continue  # that step did not get as far as its tests
        for name in names:
            if not printed:
                print("== Tests that passed only at their second run (a fault that comes and goes):")
                printed = True
            print(f"   {name}   ({path})")
            counts[name] += 1
    twice = sorted(name for name, count in counts.items() if count > 1)
    for name in twice:
        print(f"FAILED: {name} passed only at its second run in {counts[name]} test steps of this run")
    if not printed:
        print("== No test needed a second run.")
    return 1 if twice else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
