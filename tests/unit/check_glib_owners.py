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

sys.dont_write_bytecode = True  # the checks run from the source tree, which they leave as it is
from source_reader import lines_matching, report  # noqa: E402

OWNERS = re.compile(r"^(gtk|page_extension)/")

BY_HAND = [
    re.compile(r"\bg_source_remove(_by_\w+)?\s*\("),
    re.compile(r"\bg_(timeout|idle)_add\w*\s*\("),
    re.compile(r"\bg_object_(set|get|steal|dup|replace)_q?data\w*\s*\("),
    re.compile(r"\bg_object_ref\s*\("),
    re.compile(r"\bg_object_(weak_ref|add_weak_pointer)\s*\("),
]


def main(source_root):
    root = pathlib.Path(source_root)
    return report(lines_matching(root, BY_HAND, OWNERS), "line(s) hold a GLib source, object datum or reference by hand",
                  f"every GLib source, object datum and reference of {root} has its owner")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
