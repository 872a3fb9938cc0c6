#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own.

The layer order is read from the ```layers block of docs/DESIGN.md, top layer first; folders
on one line are one layer. Every folder of src/ must have its place there, so a new folder
cannot slip past the check unplaced. An include inside a comment is not one.

usage: check_layers.py DESIGN_MD SOURCE_ROOT
"""
import pathlib
import re
import sys

sys.dont_write_bytecode = True  # the checks run from the source tree, which they leave as it is
from source_reader import read_sources, report  # noqa: E402

DIRECTIVE = re.compile(r"^\s*#\s*include\b")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/[^"]+"')


def read_layers(design_md):
    """Maps each folder to its depth (0 for the top layer)."""
    text = pathlib.Path(design_md).read_text(encoding="utf-8")
    block = re.search(r"^```layers\n(.*?)^```", text, re.S | re.M)
    if not block:
        sys.exit(f"{design_md}: no ```layers block")
    depth_of = {}
    depth = 0
    for line in block.group(1).splitlines():
        folders = []
        for word in line.split():
            if not word.endswith("/"):
                break
            folders.append(word[:-1])
        if not folders:
            continue  # a continued description
        for folder in folders:
            depth_of[folder] = depth
        depth += 1
    return depth_of


def main(design_md, source_root):
    depth_of = read_layers(design_md)
    root = pathlib.Path(source_root)
    faults = []
    for folder in sorted(p for p in root.iterdir() if p.is_dir()):
        if folder.name not in depth_of:
            faults.append(f"{folder}/: a folder that {design_md} places in no layer")
            continue
        own = depth_of[folder.name]
        for source in read_sources(folder):
            for number, line, code in source.numbered():
                match = INCLUDE.match(line) if DIRECTIVE.match(code) else None
                if not match or match.group(1) not in depth_of:
                    continue  # a header of this folder, a system or generated header
                target = match.group(1)
                if target != folder.name and depth_of[target] <= own:
                    where = "up" if depth_of[target] < own else "sideways"
                    faults.append(f"{source.path}:{number}: {line.strip()}  "
                                  f"(runs {where} from {folder.name}/ to {target}/)")
    return report(faults, f"include(s) against the layers of {design_md}",
                  f"every include of {root} keeps to the layers of {design_md}")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
