"""Reads the program's C and C++ sources for the checks that hold rules over them
(check_layers.py, check_one_door.py, check_glib_owners.py), so that every check sees the same files the same way.

Each file comes as its lines twice over: as written, for naming a fault, and as code, with
comments and string or character literals blanked out (line breaks kept), for finding one, so
that a comment or a string may still name what a check looks for.
"""
import pathlib
import re

SOURCE_SUFFIXES = {".h", ".cpp", ".c", ".in"}

# Comments and string or character literals, in the order they open.
HIDDEN = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(\\.|[^"\\\n])*"|\'(\\.|[^\'\\\n])*\'', re.S)


class SourceFile:
    def __init__(self, path, text):
        self.path = path
        self.lines = text.splitlines()
        self.code = without_comments_and_strings("\n".join(self.lines)).splitlines()

    def numbered(self):
        """(number, line as written, line as code) for each line, counted from 1."""
        return zip(range(1, len(self.lines) + 1), self.lines, self.code)


def without_comments_and_strings(text):
    """The text with comments and literals blanked out, line breaks kept."""
    return HIDDEN.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def read_sources(root):
    """Every source file under `root`, in the order of their paths."""
    for path in sorted(pathlib.Path(root).rglob("*")):
        if path.suffix in SOURCE_SUFFIXES and path.is_file():
            yield SourceFile(path, path.read_text(encoding="utf-8", errors="replace"))


def lines_matching(root, patterns, exempt):
    """"file:line: text" for every line of code under `root` that one of `patterns` finds, in
    files whose path below `root` `exempt` does not match."""
    root = pathlib.Path(root)
    faults = []
    for source in read_sources(root):
        if exempt.match(source.path.relative_to(root).as_posix()):
            continue
        for number, line, code in source.numbered():
            if any(pattern.search(code) for pattern in patterns):
                faults.append(f"{source.path}:{number}: {line.strip()}")
    return faults


def report(faults, what_they_are, kept):
    """Prints each fault and then their number and what they are, or else `kept`; the exit
    status."""
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} {what_they_are}")
        return 1
    print(kept)
    return 0
