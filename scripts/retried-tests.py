#!/usr/bin/env python3
"""Names the tests that failed, and those that passed only when ctest ran them a second time
(--repeat until-pass:2), and keeps the output of each of their failed runs.

Usage: retried-tests.py LOG...   (each LOG written by one `ctest --output-log LOG` run)

For every such test the output that ctest printed after each of its failed runs is written to
`<name>.log` beside the LOG that holds it (build/<preset>/test-logs/), and the summary names
that file. A test that fails and then passes hides a fault that comes and goes; the run stays
green once, but every such test is printed, and the same test passing only at its second run
in two of the logs of one run (the plain and the sanitizer build, say) fails it: exit status 1.
"""

import collections
import pathlib
import re
import sys

# "  12/140 Test  #12: Suite.Case ......***Failed    3.02 sec" and the retry's
# "         Test  #12: Suite.Case ......   Passed    1.10 sec".
RESULT = re.compile(r"^\s*(?:\d+/\d+\s+)?Test\s+#(\d+): (.+?) \.{2,}\s*(\*\*\*)?(\S[^\r\n]*?)\s+[\d.]+ sec\s*$")
# What ends the output that ctest prints after a failed run: another test's start or result, or
# the closing summary.
START = re.compile(r"^\s*Start\s+\d+: ")
SUMMARY = re.compile(r"^\d+% tests passed")


class Test:
    def __init__(self, name):
        self.name = name
        self.results = []  # "Passed", "Failed", "Timeout"... in the order of the runs
        self.failed_outputs = []  # (result, lines) of each failed run


def read_log(path):
    """The tests of one log, in the order of their first result."""
    tests = collections.OrderedDict()
    collecting = None
    with open(path, encoding="utf-8", errors="replace") as log:
        for line in log:
            line = line.rstrip("\n")
            match = RESULT.match(line)
            if match or START.match(line) or SUMMARY.match(line):
                collecting = None
            if match:
                number, name, _, result = match.groups()
                test = tests.setdefault(number, Test(name))
                test.results.append(result.strip())
                if test.results[-1] != "Passed":
                    collecting = []
                    test.failed_outputs.append((test.results[-1], collecting))
            elif collecting is not None:
                collecting.append(line)
    return tests


def keep_output(log_path, test):
    """Writes the test's failed runs' output beside the log; returns that file's path."""
    safe = re.sub(r"[^A-Za-z0-9._-]+", "_", test.name)
    kept = pathlib.Path(log_path).parent / f"{safe}.log"
    with open(kept, "w", encoding="utf-8") as out:
        for number, (result, lines) in enumerate(test.failed_outputs, 1):
            while lines and not lines[-1].strip():
                lines.pop()
            out.write(f"== {test.name}: failed run {number} of {len(test.results)} ({result})\n")
            out.write("\n".join(lines) + "\n\n")
    return kept


def main(paths):
    retried_counts = collections.Counter()
    retried, failed = [], []
    for path in paths:
        try:
            tests = read_log(path)
        except OSError:
            continue  # that step did not get as far as its tests
        for test in tests.values():
            if not test.failed_outputs:
                continue
            kept = keep_output(path, test)
            if test.results[-1] == "Passed":
                retried.append((test.name, kept))
                retried_counts[test.name] += 1
            else:
                failed.append((test.name, kept))
    if retried:
        print("== Tests that passed only at their second run (a fault that comes and goes), and where the")
        print("   output of their failed run is kept:")
        for name, kept in retried:
            print(f"   {name}   ({kept})")
    else:
        print("== No test needed a second run.")
    if failed:
        print("== Tests that failed, and where their output is kept:")
        for name, kept in failed:
            print(f"   {name}   ({kept})")
    twice = sorted(name for name, count in retried_counts.items() if count > 1)
    for name in twice:
        print(f"FAILED: {name} passed only at its second run in {retried_counts[name]} test steps of this run")
    return 1 if twice else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
