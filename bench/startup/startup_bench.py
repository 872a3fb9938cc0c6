#!/usr/bin/python3
"""Start-up and memory of Tavrel against two other WebKit/Chromium shells on the same page.

Runs are interleaved (tavrel, surf, chromium, tavrel, ...) on one private X server, each with a
fresh profile, against the demo site on loopback. For each run:
  mapped  exec to the first top-level window mapped (an X MapNotify, seen by map_watcher)
  loaded  exec to the home page's load beacon (/loaded.gif, the last thing the page requests)
  pss     PSS summed over every process of the run, 2 s after the beacon
Then the UI process's resident memory over 1000 clicks on a site button.
Prints a table of medians and ratios; it is a report, not a pass/fail test.
"""

import argparse
import json
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tests" / "e2e"))
import harness  # noqa: E402

SETTLE_S = 2.0


def run_pss_kib(leader):
    """PSS of every process of a run: the leader's descendants and everything in its session.

    Descendants cover helpers that start a session of their own (the engine's sandbox); the
    session covers helpers that were handed to init (a crash reporter that forks twice)."""
    parents, sessions = {}, {}
    for entry in pathlib.Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                stat = (entry / "stat").read_text()
            except OSError:
                continue
            fields = stat[stat.rindex(")") + 2:].split()
            parents[int(entry.name)] = int(fields[1])
            sessions[int(entry.name)] = int(fields[3])

    def belongs(pid):
        seen = set()
        while pid > 1 and pid not in seen:
            if pid == leader:
                return True
            seen.add(pid)
            pid = parents.get(pid, 0)
        return False
    total = 0
    for pid in parents:
        if sessions[pid] == leader or belongs(pid):
            try:
                for line in pathlib.Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
            except OSError:
                continue
    return total


def rss_kib(pid):
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


class MapWatcher:
    def __init__(self, binary, env):
        self.process = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, text=True,
                                        start_new_session=True)
        if self.process.stdout.readline().strip() != "ready":
            raise SystemExit("map_watcher did not start")
        self.maps = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            ms, window, pid, size = line.split()
            width, height = (int(v) for v in size.split("x"))
            with self.lock:
                self.maps.append((float(ms), int(window), int(pid), width, height))

    def first_after(self, start_ms, min_size=200):
        with self.lock:
            return next((m for m in self.maps if m[0] >= start_ms and m[3] >= min_size and m[4] >= min_size), None)

    def stop(self):
        harness.stop_group(self.process)


def peers(url, chromium_profile_root):
    def chromium(profile):
        argv = ["chromium", f"--app={url}", f"--user-data-dir={profile}", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-gpu", "--password-store=basic", "--no-default-browser-check"]
        if os.geteuid() == 0:
            argv.append("--no-sandbox")
        return argv
    return {"surf": lambda profile: ["surf", url], "chromium": chromium}


def one_run(name, argv, desktop_env, server, watcher, workdir):
    home = workdir / "home"
    shutil.rmtree(home, ignore_errors=True)
    for sub in (".config", ".cache", ".local/share"):
        (home / sub).mkdir(parents=True)
    env = dict(desktop_env)
    env.update({"HOME": str(home), "XDG_CONFIG_HOME": str(home / ".config"),
                "XDG_CACHE_HOME": str(home / ".cache"), "XDG_DATA_HOME": str(home / ".local/share")})
    before = len(server.requests())
    start_ms = harness.monotonic_ms()
    process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    try:
        mapped = harness.poll(lambda: watcher.first_after(start_ms), timeout=60, interval=0.005,
                              what=f"{name}'s window")
        beacon = harness.poll(lambda: next((r for r in server.requests()[before:]
                                            if r["target"].startswith("/loaded.gif")), None),
                              timeout=60, interval=0.01, what=f"{name}'s page to load")
        time.sleep(SETTLE_S)
        pss = run_pss_kib(process.pid)
        figures = {"mapped_ms": mapped[0] - start_ms, "loaded_ms": beacon["t_ms"] - start_ms, "pss_mib": pss / 1024}
        # Where Tavrel's time to the window goes: its first configuration read starts once the
        # window and the browser have been built.
        first_read = next((r for r in server.requests()[before:] if r["target"] == "/eyy/biaoti.txt"), None)
        if first_read is not None:
            figures["first_read_ms"] = first_read["t_ms"] - start_ms
        return figures
    finally:
        harness.stop_group(process)


def click_growth(program, desktop, server, workdir, warmup, clicks):
    """Resident memory of the UI process before and after many clicks on 按钮4."""
    run = harness.Program(desktop, workdir, program=program).start()
    try:
        run.wait_mapped()
        a11y = harness.Accessibility(run.process.pid)
        button = next(node for name, node in a11y.buttons() if name == harness.shown(
            harness.config_text(server.root, "/eyy/44.txt")))
        x, y = a11y.centre(button)
        desktop.xdotool("mousemove", str(x), str(y))

        def click(count):
            target = server.targets().count("/eyy/wangzhi4.txt") + count
            # Far enough apart that no two make a double click; in batches, so no one command
            # runs for long.
            for batch in range(0, count, 100):
                desktop.xdotool("click", "--repeat", str(min(100, count - batch)), "--delay", "40", "1")
            harness.poll(lambda: server.targets().count("/eyy/wangzhi4.txt") >= target, timeout=120,
                         what=f"{count} clicks to be handled")
            time.sleep(3)
        click(warmup)
        before = rss_kib(run.process.pid)
        click(clicks)
        after = rss_kib(run.process.pid)
        return before / 1024, after / 1024
    finally:
        run.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--watcher", required=True)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--clicks", type=int, default=1000)
    parser.add_argument("--json", type=pathlib.Path)
    args = parser.parse_args()

    harness.SERVER = args.server
    harness.SITE_BASE, harness.SECOND_SITE_BASE, harness.FORUM_PAGE_URL = (
        "http://127.0.0.1:18480", "http://127.0.0.2:18480", "http://127.0.0.3:18480/")
    desktop = harness.Desktop().start()
    work = desktop.tmp
    watcher = server = None
    try:
        site = harness.stage_site(work / "site")
        server = harness.SiteServer(desktop, site).start()
        watcher = MapWatcher(args.watcher, desktop.env)
        url = harness.SITE_BASE + "/"
        commands = {"tavrel": lambda profile: [args.program]}
        commands.update(peers(url, work))
        results = {name: [] for name in commands}
        for index in range(args.runs):
            for name, command in commands.items():
                runwork = work / f"{name}-{index}"
                runwork.mkdir()
                figures = one_run(name, command(runwork / "profile"), desktop.env, server, watcher, runwork)
                results[name].append(figures)
                print(f"run {index + 1}/{args.runs} {name:9s} mapped {figures['mapped_ms']:7.1f} ms  "
                      f"loaded {figures['loaded_ms']:7.1f} ms  pss {figures['pss_mib']:6.1f} MiB", flush=True)
                shutil.rmtree(runwork, ignore_errors=True)

        medians = {name: {key: statistics.median(r[key] for r in runs) for key in runs[0]}
                   for name, runs in results.items()}
        if "first_read_ms" in medians["tavrel"]:
            print(f"\n  tavrel: first configuration read {medians['tavrel']['first_read_ms']:.1f} ms after exec")
        print()
        print(f"medians of {args.runs} runs      mapped ms   loaded ms    PSS MiB")
        for name, m in medians.items():
            print(f"  {name:24s} {m['mapped_ms']:9.1f} {m['loaded_ms']:11.1f} {m['pss_mib']:10.1f}")
        t = medians["tavrel"]
        report = {"runs": results, "medians": medians, "ratios": {}}
        for peer, mapped_target, memory_target in (("surf", 0.8, 1.0), ("chromium", 0.6, 0.7)):
            p = medians[peer]
            ratios = {key: t[key] / p[key] for key in p}
            report["ratios"][peer] = ratios
            print(f"  tavrel / {peer:9s} mapped {ratios['mapped_ms']:.2f} (target <= {mapped_target})  "
                  f"loaded {ratios['loaded_ms']:.2f}  PSS {ratios['pss_mib']:.2f} (target <= {memory_target})")

        if args.clicks > 0:
            clickwork = work / "clicks"
            clickwork.mkdir()
            before, after = click_growth(args.program, desktop, server, clickwork, 50, args.clicks)
            report["clicks"] = {"count": args.clicks, "rss_before_mib": before, "rss_after_mib": after}
            print(f"  UI process RSS over {args.clicks} clicks on 按钮4 (after 50 to warm up): "
                  f"{before:.1f} -> {after:.1f} MiB, growth {after - before:+.1f} MiB (target <= 5)")
        if args.json:
            args.json.write_text(json.dumps(report, indent=2, ensure_ascii=False))
    finally:
        if watcher:
            watcher.stop()
        if server:
            server.stop()
        desktop.stop()


if __name__ == "__main__":
    main()
