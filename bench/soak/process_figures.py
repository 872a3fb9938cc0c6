"""Memory, descriptors and threads of a process and everything it started, read from /proc."""

import os
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "playback"))
import tree_figures  # noqa: E402

KIB_PER_MIB = 1024
# JavaScriptCore's collector starts its helper threads for a collection and lets them end after
# a while idle, so a page process's thread count moves by their number (seven here) with
# nothing leaking. They are counted on their own, to judge a process's other threads.
GC_HELPER_THREAD = "HeapHelper"


def children_by_parent():
    """{parent pid: [child pids]} over every process that can be read right now."""
    tree = {}
    for entry in os.scandir("/proc"):
        if not entry.name.isdigit():
            continue
        try:
            stat = pathlib.Path(entry.path, "stat").read_text()
        except OSError:
            continue  # ended while we looked
        # The command name is in parentheses and may itself hold spaces or parentheses.
        fields = stat[stat.rindex(")") + 2:].split()
        tree.setdefault(int(fields[1]), []).append(int(entry.name))
    return tree


def descendants(root):
    """root and every process below it, root first."""
    tree = children_by_parent()
    found, stack = [], [root]
    while stack:
        pid = stack.pop()
        found.append(pid)
        stack.extend(tree.get(pid, []))
    return found


def program_name(pid):
    """The file name the process runs (/proc/PID/comm cuts it at 15 characters)."""
    try:
        argv0 = pathlib.Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0", 1)[0]
    except OSError:
        return ""
    return os.path.basename(argv0.decode(errors="replace"))


def _status_value(pid, key):
    try:
        for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith(key + ":"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def _gc_helper_threads(pid):
    count = 0
    try:
        tasks = list(os.scandir(f"/proc/{pid}/task"))
    except OSError:
        return 0
    for task in tasks:
        try:
            if pathlib.Path(task.path, "comm").read_text().strip() == GC_HELPER_THREAD:
                count += 1
        except OSError:
            pass  # the thread ended while we looked
    return count


def _descriptor_count(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return 0


def figures(root):
    """The figures of each process of root's tree, and those of root (the UI process) and of the
    whole tree, at this moment."""
    pids = descendants(root)
    uss_kib = dirty_kib = pss_kib = fds = threads = 0
    each = []
    for pid in pids:
        rollup = tree_figures.rollup_kib(pid)
        # Memory that only this process holds: what ending it would give back.
        own_kib = rollup.get("Private_Clean", 0) + rollup.get("Private_Dirty", 0)
        own_fds, own_threads = _descriptor_count(pid), _status_value(pid, "Threads")
        uss_kib += own_kib
        # The clean part of USS is mostly library pages that no other process maps right now:
        # it falls when another program of the same libraries starts and rises when it ends.
        # The dirty part is what this process wrote: where a leak shows.
        dirty_kib += rollup.get("Private_Dirty", 0)
        pss_kib += rollup.get("Pss", 0)
        fds += own_fds
        threads += own_threads
        each.append({"pid": pid, "program": program_name(pid), "uss_mib": round(own_kib / KIB_PER_MIB, 2),
                     "dirty_mib": round(rollup.get("Private_Dirty", 0) / KIB_PER_MIB, 2),
                     "fds": own_fds, "threads": own_threads, "gc_helper_threads": _gc_helper_threads(pid)})
    return each, {
        "ui_rss_mib": _status_value(root, "VmRSS") / KIB_PER_MIB,
        "tree_uss_mib": uss_kib / KIB_PER_MIB,
        "tree_private_dirty_mib": dirty_kib / KIB_PER_MIB,
        "tree_pss_mib": pss_kib / KIB_PER_MIB,
        "ui_fds": _descriptor_count(root),
        "tree_fds": fds,
        "ui_threads": _status_value(root, "Threads"),
        "tree_threads": threads,
        "processes": len(pids),
    }


def page_processes(root):
    """The engine's page processes (WebKitWebProcess) among root's descendants."""
    return [pid for pid in descendants(root)[1:] if program_name(pid) == "WebKitWebProcess"]
