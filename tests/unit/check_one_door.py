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

SOURCE_SUFFIXES = {".h", ".cpp", ".c", ".in"}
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

# Comments and string or character literals, in the order they open.
HIDDEN = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(\\.|[^"\\\n])*"|\'(\\.|[^\'\\\n])*\'', re.S)


def without_comments_and_strings(text):
    """The text with comments and literals blanked out, line breaks kept."""
    return HIDDEN.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def main(source_root):
    root = pathlib.Path(source_root)
    faults = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or DOOR.match(path.relative_to(root).as_posix()):
            continue
        original = path.read_text(encoding="utf-8", errors="replace").splitlines()
        code = without_comments_and_strings("\n".join(original)).splitlines()
        for number, line in enumerate(code, 1):
            if any(pattern.search(line) for pattern in WRITES):
                faults.append(f"{path}:{number}: {original[number - 1].strip()}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} line(s) write to stderr or stdout past base/diagnostics")
        return 1
    print(f"every line of {root} is written through base/diagnostics")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
