#!/usr/bin/env python3
"""Fails when a source file holds a GLib source, object datum or reference by hand.

Timeouts and idle callbacks belong to a SourceOwner (gtk/source_gtk.h), which removes them
when its owner goes and never removes an id GLib has handed on; what is kept on an object goes
under a typed InstanceKey (gtk/instance_state_gtk.h); a reference is a GObjectRef
(gtk/gobject_ref_gtk.h), a weak one a WeakRef (gtk/weak_ref_gtk.h). gtk/ holds those owners,
so it is left out, as is page_extension/: the page module links nothing of ours. Comments and
string literals are left out of the search, so a comment may still name the calls. Each
offending line is named by file and line.

usage: check_glib_owners.py SOURCE_ROOT
"""
import pathlib
import re
import sys

SOURCE_SUFFIXES = {".h", ".cpp", ".c", ".in"}
OWNERS = re.compile(r"^(gtk|page_extension)/")

BY_HAND = [
    re.compile(r"\bg_source_remove(_by_\w+)?\s*\("),
    re.compile(r"\bg_(timeout|idle)_add\w*\s*\("),
    re.compile(r"\bg_object_(set|get|steal|dup|replace)_q?data\w*\s*\("),
    re.compile(r"\bg_object_ref\s*\("),
    re.compile(r"\bg_object_(weak_ref|add_weak_pointer)\s*\("),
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
        if path.suffix not in SOURCE_SUFFIXES or OWNERS.match(path.relative_to(root).as_posix()):
            continue
        original = path.read_text(encoding="utf-8", errors="replace").splitlines()
        code = without_comments_and_strings("\n".join(original)).splitlines()
        for number, line in enumerate(code, 1):
            if any(pattern.search(line) for pattern in BY_HAND):
                faults.append(f"{path}:{number}: {original[number - 1].strip()}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} line(s) hold a GLib source, object datum or reference by hand")
        return 1
    print(f"every GLib source, object datum and reference of {root} has its owner")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
