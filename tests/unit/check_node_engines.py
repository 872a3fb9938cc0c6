#!/usr/bin/env python3
"""Fails when a package that a lock file pins declares a Node.js or npm it does not admit.

npm warns (EBADENGINE) at every `npm ci` when a package's `engines` leaves out the running
Node.js or npm. The set-up is made to install quietly on the oldest of those it supports, so
each package of each lock file is held to them. Every package is named
by lock file, path and range; a range this check cannot read is a fault too, never a pass.

usage: check_node_engines.py --node VERSION --npm VERSION LOCK_FILE...
"""
import argparse
import json
import re
import sys

COMPARATOR = re.compile(r"^(>=|<=|>|<|=|\^|~)?v?(\d+|[xX*])(?:\.(\d+|[xX*]))?(?:\.(\d+|[xX*]))?$")
HYPHEN = re.compile(r"^(\S+)\s+-\s+(\S+)$")


class UnreadableRange(ValueError):
    pass


def parse_version(text):
    parts = [int(part) for part in text.split(".")]
    if len(parts) != 3:
        raise ValueError(f"not a full version: {text}")
    return tuple(parts)


def _padded(numbers):
    return tuple(numbers + [0] * (3 - len(numbers)))


def _bounds(operator, numbers):
    """The versions one comparator admits, as [low, high), None for no bound. `numbers` are
    those given before any wildcard (">=1.2" gives [1, 2], "1.x" gives [1])."""
    if not numbers:
        return ((0, 0, 0), (0, 0, 0)) if operator in ("<", ">") else (None, None)
    low = _padded(numbers)
    # The first version past every one the given numbers match: 1.2 -> 1.3.0, 1.2.3 -> 1.2.4.
    past = _padded(numbers[:-1] + [numbers[-1] + 1])
    if operator in (None, "="):
        return low, past
    if operator == ">=":
        return low, None
    if operator == ">":
        return past, None
    if operator == "<":
        return None, low
    if operator == "<=":
        return None, past
    if operator == "~":
        return low, _padded([numbers[0] + 1] if len(numbers) == 1 else [numbers[0], numbers[1] + 1])
    # "^": up to the next change of the first number that is not zero (^0.2.3 keeps 0.2).
    for index, number in enumerate(numbers):
        if number != 0 or index == len(numbers) - 1:
            return low, _padded(numbers[:index] + [number + 1])


def _given(match):
    numbers = []
    for part in match.groups()[1:]:
        if part is None or part in "xX*":
            break
        numbers.append(int(part))
    return numbers


def admits(range_text, version):
    """Whether an `engines` range, as npm reads it, admits `version` (a (major, minor, patch))."""
    for alternative in range_text.split("||"):
        alternative = re.sub(r"(>=|<=|>|<|=|\^|~)\s+", r"\1", alternative.strip())
        if alternative in ("", "*", "x", "X"):
            return True
        hyphen = HYPHEN.match(alternative)
        comparators = [">=" + hyphen.group(1), "<=" + hyphen.group(2)] if hyphen else alternative.split()
        inside = True
        for comparator in comparators:
            match = COMPARATOR.match(comparator)
            if not match:
                raise UnreadableRange(range_text)
            low, high = _bounds(match.group(1), _given(match))
            if (low is not None and version < low) or (high is not None and version >= high):
                inside = False
        if inside:
            return True
    return False


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--node", required=True, type=parse_version)
    parser.add_argument("--npm", required=True, type=parse_version)
    parser.add_argument("locks", nargs="+")
    options = parser.parse_args(argv)
    held_to = {"node": options.node, "npm": options.npm}
    faults = []
    for lock_file in options.locks:
        with open(lock_file, encoding="utf-8") as lock:
            packages = json.load(lock).get("packages", {})
        for path, package in sorted(packages.items()):
            engines = package.get("engines")
            if not isinstance(engines, dict):
                continue  # an old list form that npm no longer checks
            for engine, version in held_to.items():
                wanted = engines.get(engine)
                if not isinstance(wanted, str):
                    continue
                try:
                    admitted = admits(wanted, version)
                except UnreadableRange:
                    faults.append(f"{lock_file}: {path or '(the project)'}: {engine} {wanted!r}, a range not read here")
                    continue
                if not admitted:
                    faults.append(f"{lock_file}: {path or '(the project)'}: {engine} {wanted!r} leaves out "
                                  f"{'.'.join(map(str, version))}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} package(s) would make npm warn (EBADENGINE)")
        return 1
    print(f"every package pinned admits Node.js {'.'.join(map(str, options.node))} "
          f"and npm {'.'.join(map(str, options.npm))}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
