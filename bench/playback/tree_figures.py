"""CPU time and memory of one browser's whole process tree, and its CPU per thread, from /proc.

A browser's tree is its first process, everything below it, and whatever shares its session
(a helper that forked twice and was handed to init stays counted)."""

import os
import pathlib

TICKS_PER_S = os.sysconf("SC_CLK_TCK")


def _stat_fields(path):
    """The fields of a stat file after the command name (which may hold spaces), or None."""
    try:
        text = pathlib.Path(path).read_text()
    except OSError:
        return None
    return text[text.rindex(")") + 2:].split()


def tree_pids(leader):
    parents, sessions = {}, {}
    for entry in os.scandir("/proc"):
        if entry.name.isdigit():
            fields = _stat_fields(f"{entry.path}/stat")
            if fields is not None:
                parents[int(entry.name)] = int(fields[1])
                sessions[int(entry.name)] = int(fields[3])

    def below_leader(pid):
        seen = set()
        while pid > 1 and pid not in seen:
            if pid == leader:
                return True
            seen.add(pid)
            pid = parents.get(pid, 0)
        return False
    return [pid for pid in parents if sessions[pid] == leader or below_leader(pid)]


def process_label(pid):
    """What a process is: its program's name, with chromium's --type= (renderer, gpu-process...)."""
    try:
        argv = pathlib.Path(f"/proc/{pid}/cmdline").read_bytes().rstrip(b"\0").split(b"\0")
    except OSError:
        return "?"
    if len(argv) == 1:
        argv = argv[0].split()  # a process that rewrote its title into one string (chromium)
    name = os.path.basename(argv[0].decode(errors="replace")) if argv and argv[0] else "?"
    for arg in argv[1:]:
        if arg.startswith(b"--type="):
            kind = arg[len(b"--type="):].decode(errors="replace")
            for extra in argv[1:]:
                if extra.startswith(b"--utility-sub-type="):
                    kind += ":" + extra.split(b".")[-1].decode(errors="replace")
            return f"{name}[{kind}]"
    return name


def cpu_ticks(pids):
    """utime+stime of the processes and of their children that ended and were waited for, so
    that a helper ending between two readings keeps its share."""
    total = 0
    for pid in pids:
        fields = _stat_fields(f"/proc/{pid}/stat")
        if fields is not None:
            total += sum(int(v) for v in fields[11:15])
    return total


def thread_ticks(pids):
    """{(process label, thread name): utime+stime ticks} summed over threads of the same name."""
    found = {}
    for pid in pids:
        label = process_label(pid)
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tasks:
            fields = _stat_fields(f"/proc/{pid}/task/{tid}/stat")
            try:
                name = pathlib.Path(f"/proc/{pid}/task/{tid}/comm").read_text().strip()
            except OSError:
                continue
            if fields is not None:
                key = (label, name)
                found[key] = found.get(key, 0) + int(fields[11]) + int(fields[12])
    return found


def rollup_kib(pid):
    """{field: KiB} of /proc/PID/smaps_rollup, empty once the process has gone."""
    values = {}
    try:
        text = pathlib.Path(f"/proc/{pid}/smaps_rollup").read_text()
    except OSError:
        return values
    for line in text.splitlines()[1:]:
        parts = line.split()
        if len(parts) >= 3 and parts[2] == "kB":
            values[parts[0].rstrip(":")] = int(parts[1])
    return values


def memory_kib(pids):
    """{"uss": KiB, "pss": KiB} summed over the processes (USS: pages no other process maps)."""
    uss = pss = 0
    for pid in pids:
        values = rollup_kib(pid)
        uss += sum(values.get(k, 0) for k in ("Private_Clean", "Private_Dirty", "Private_Hugetlb"))
        pss += values.get("Pss", 0)
    return {"uss": uss, "pss": pss}


class Snapshot:
    """The figures of a tree at one moment; two of them give what was spent in between."""

    def __init__(self, leader, extra_pids=()):
        self.pids = tree_pids(leader)
        self.ticks = cpu_ticks(self.pids)
        self.threads = thread_ticks(self.pids)
        self.extra_ticks = cpu_ticks(extra_pids)

    def cpu_s_since(self, earlier):
        return (self.ticks - earlier.ticks) / TICKS_PER_S

    def extra_cpu_s_since(self, earlier):
        return (self.extra_ticks - earlier.extra_ticks) / TICKS_PER_S

    def threads_s_since(self, earlier):
        spent = {key: (ticks - earlier.threads.get(key, 0)) / TICKS_PER_S for key, ticks in self.threads.items()}
        return {key: s for key, s in spent.items() if s > 0}
