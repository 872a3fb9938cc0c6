#!/usr/bin/env python3
"""Fails when a source file writes to the standard streams other than through base/diagnostics.

Every line the program writes goes through base/diagnostics (WriteOperatorLine,
WriteDiagnosticLine), which escapes and bounds it alike on both platforms; a stray fprintf or
std::cerr would bypass both. Comments and string literals are left out of the search, so a
comment may still name the calls. Each offending line is named by file and line.

usage: check_one_door.py SOURCE_ROOT
"""
import pathlib
import re
import sys

sys.dont_write_bytecode = True  # the checks run from the source tree, which they leave as it is
from source_reader import lines_matching, report  # noqa: E402

# The door itself: base/diagnostics.* and its platform sinks.
DOOR = re.compile(r"^base/diagnostics[^/]*$")

STANDARD_STREAM = r"\b(stderr|stdout)\b"
WRITES = [
    re.compile(r"\b(v?fprintf|fputs|fputc|putc|fwrite|fputws|fwprintf)\s*\([^;]*" + STANDARD_STREAM),
    re.compile(r"\bstd::(cerr|cout|clog|wcerr|wcout|wclog)\b"),
    re.compile(r"\bstd::print(ln)?\s*\("),
    re.compile(r"(?<![\w.>])(v?printf|puts|putchar|perror|wprintf)\s*\("),
    re.compile(r"\bg_print(err)?\s*\("),
    re.compile(r"\b_?write\s*\(\s*(1|2|STDOUT_FILENO|STDERR_FILENO)\s*,"),
    re.compile(r"\bGetStdHandle\s*\(\s*STD_(ERROR|OUTPUT)_HANDLE\b"),
    re.compile(r"\bWriteConsole[AW]?\s*\("),
]


def main(source_root):
    root = pathlib.Path(source_root)
    return report(lines_matching(root, WRITES, DOOR), "line(s) write to stderr or stdout past base/diagnostics",
                  f"every line of {root} is written through base/diagnostics")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
