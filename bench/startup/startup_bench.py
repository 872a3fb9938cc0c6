#!/usr/bin/python3
"""Start-up and memory of Tavrel against the bare engine and two other browser shells.

Runs are interleaved (tavrel, bare, surf, chromium, then bare, surf, chromium, tavrel, ...: each
round starts one program further on) on one private X server, each
with a fresh profile (or, in the warm profile, one that a first start has just filled), against
the demo site on loopback. "bare" is bench/startup/bare_window.cpp:
the same engine, set up by the program's own code, in a window that holds nothing else and loads
the home page at once; it is the floor the program's start-up can come down to.

Each profile serves the site differently:
  loopback  every file at once
  warm      every file at once, the second start on the same profile (cookies, cache, the
            engine's own data already written by the first, which is not measured)
  slow      each configuration file answered 0.3 s late, the home page 1 s late
For each run:
  mapped     exec to the first top-level window mapped (an X MapNotify, seen by map_watcher)
  requested  exec to the home page's request reaching the server
  loaded     exec to the home page's load beacon (/loaded.gif, the last thing the page requests)
  content    the later of mapped and loaded: when the user first sees the page
  pss        PSS summed over every process of the run, 2 s after the beacon
Then (loopback only) the UI process's resident memory over 1000 clicks on a site button.
Prints tables of medians, ratios and the start-up targets with whether they are met; it is a
report, not a pass/fail test. To hold the window's map to an earlier build of the program,
--earlier PATH runs that build in the same interleaving (as "earlier"); --baseline FILE takes
the --json of an earlier run instead.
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
sys.path.insert(0, str(HERE.parents[1] / "bench" / "playback"))
import harness  # noqa: E402
import tree_figures  # noqa: E402

SETTLE_S = 2.0
HOME_TARGET = "/"
BEACON_PREFIX = "/loaded.gif"

# Served late in the slow profile: every configuration file the program reads from the site.
SLOW_CONFIG_FILES = ["/eyy/biaoti.txt", "/eyy/11.txt", "/eyy/22.txt", "/eyy/33.txt", "/eyy/44.txt",
                     "/eyy/55.txt", "/eyy/gonggao.txt", "/eyy/wangzhi1.txt", "/eyy/wangzhi2.txt",
                     "/eyy/wangzhi3.txt", "/eyy/wangzhi4.txt", "/eyy/wangzhi5.txt", "/wangzhi.txt"]
PROFILES = {
    "loopback": {},
    "warm": {},
    "slow": {**{path: 300 for path in SLOW_CONFIG_FILES}, HOME_TARGET: 1000},
}
# Profiles whose measured start is the second on its profile.
WARM_PROFILES = {"warm"}

# What the program's start-up is held to (the bare window is the engine's floor).
CONTENT_OVER_BARE = 1.00  # on a cold and on a warm profile
SLOW_LOADED_AFTER_MAPPED_MS = 300.0


def run_pss_kib(leader):
    """PSS of every process of a run: the leader's descendants and everything in its session.

    Descendants cover helpers that start a session of their own (the engine's sandbox); the
    session covers helpers that were handed to init (a crash reporter that forks twice)."""
    return tree_figures.memory_kib(tree_figures.tree_pids(leader))["pss"]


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


def one_run(name, argv, desktop_env, server, watcher, workdir, warm=False):
    home = workdir / "home"
    shutil.rmtree(home, ignore_errors=True)
    for sub in (".config", ".cache", ".local/share"):
        (home / sub).mkdir(parents=True)
    if warm:
        # The first start fills the profile; only the second, on the same one, is measured.
        start_once(name, argv, desktop_env, home, server, watcher)
    return start_once(name, argv, desktop_env, home, server, watcher)


def start_once(name, argv, desktop_env, home, server, watcher):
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
                                            if r["target"].startswith(BEACON_PREFIX)), None),
                              timeout=60, interval=0.01, what=f"{name}'s page to load")
        time.sleep(SETTLE_S)
        pss = run_pss_kib(process.pid)
        requests = server.requests()[before:]
        home = next((r for r in requests if r["target"] == HOME_TARGET), None)
        mapped_ms, loaded_ms = mapped[0] - start_ms, beacon["t_ms"] - start_ms
        figures = {"mapped_ms": mapped_ms,
                   "requested_ms": home["t_ms"] - start_ms if home is not None else float("nan"),
                   "loaded_ms": loaded_ms, "content_ms": max(mapped_ms, loaded_ms),
                   "loaded_after_mapped_ms": loaded_ms - mapped_ms, "pss_mib": pss / 1024}
        # Where Tavrel's time to the window goes: when its first and its last start-up read
        # reached the server (the window is shown once the last one has been answered).
        for key, target in (("first_read_ms", harness.STARTUP_PATHS[0]), ("last_read_ms", harness.STARTUP_PATHS[-1])):
            read = next((r for r in requests if r["target"] == target), None)
            if read is not None:
                figures[key] = read["t_ms"] - start_ms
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


def quartiles(values):
    """First quartile, median and third quartile; with fewer than two values, that value thrice."""
    if len(values) < 2:
        return values[0], values[0], values[0]
    low, middle, high = statistics.quantiles(values, n=4)
    return low, middle, high


def paired_difference(program_runs, peer_runs, peer):
    """Run i of the program against run i of the peer, started one after the other: the machine's
    load drifts slower than that, so the differences show a few milliseconds that the spread of
    either column hides."""
    differences = [a["content_ms"] - b["content_ms"] for a, b in zip(program_runs, peer_runs)]
    low, middle, high = quartiles(differences)
    sooner = sum(1 for d in differences if d < 0)
    return (f"content, run by run, minus {peer}'s: median {middle:+.1f} ms (quartiles {low:+.1f} .. {high:+.1f}), "
            f"sooner in {sooner} of {len(differences)}")


def verdict(met):
    return "met" if met else "MISSED"


def relative_to_map(gap_ms):
    # The page may load while the window is still hidden.
    return f"{gap_ms:.1f} ms after" if gap_ms >= 0 else f"{-gap_ms:.1f} ms before"


def summarise(profile, medians, baseline):
    """The start-up targets of one profile, each with its figure and whether it is met."""
    t = medians["tavrel"]
    targets = []
    if profile in ("loopback", "warm"):
        bare, chromium = medians["bare"], medians.get("chromium")
        ratio = t["content_ms"] / bare["content_ms"]
        targets.append({"target": f"time to content <= {CONTENT_OVER_BARE:.2f}x the bare window's",
                        "figure": f"{ratio:.3f}x ({t['content_ms']:.1f} vs {bare['content_ms']:.1f} ms)",
                        "met": ratio <= CONTENT_OVER_BARE})
        if chromium is not None:
            lead = chromium["content_ms"] - t["content_ms"]
            targets.append({"target": "time to content no later than chromium --app's",
                            "figure": (f"{abs(lead):.1f} ms {'earlier' if lead >= 0 else 'later'} "
                                       f"({t['content_ms'] / chromium['content_ms']:.3f}x)"),
                            "met": lead >= 0})
    if profile == "slow":
        gap = t["loaded_after_mapped_ms"]
        targets.append({"target": f"home page loaded <= {SLOW_LOADED_AFTER_MAPPED_MS:.0f} ms after the window mapped",
                        "figure": relative_to_map(gap), "met": gap <= SLOW_LOADED_AFTER_MAPPED_MS})
    # An earlier build run alongside is measured under the same load, so it wins over a file.
    before, source = medians.get("earlier"), "the earlier build's"
    if before is None:
        before = (baseline or {}).get("profiles", {}).get(profile, {}).get("medians", {}).get("tavrel")
        source = "the baseline's"
    if before is not None:
        change = t["mapped_ms"] - before["mapped_ms"]
        targets.append({"target": f"window mapped no later than {source}",
                        "figure": f"{change:+.1f} ms ({t['mapped_ms']:.1f} vs {before['mapped_ms']:.1f} ms)",
                        "met": change <= 0})
    else:
        targets.append({"target": "window mapped no later than an earlier build's",
                        "figure": f"{t['mapped_ms']:.1f} ms (neither --earlier nor --baseline given)", "met": None})
    return targets


def run_profile(profile, args, desktop, watcher, work, commands):
    site = harness.stage_site(work / f"site-{profile}")
    server = harness.SiteServer(desktop, site, delays=PROFILES[profile]).start()
    try:
        results = {name: [] for name in commands}
        names = list(commands)
        for index in range(args.runs):
            # Each round starts one program further on, so that none always follows the same one
            # (whose processes may still be ending, or whose files it then finds cached).
            for name in names[index % len(names):] + names[:index % len(names)]:
                command = commands[name]
                runwork = work / f"{profile}-{name}-{index}"
                runwork.mkdir()
                figures = one_run(name, command(runwork / "profile"), desktop.env, server, watcher, runwork,
                                  warm=profile in WARM_PROFILES)
                results[name].append(figures)
                print(f"{profile} run {index + 1}/{args.runs} {name:9s} mapped {figures['mapped_ms']:7.1f} ms  "
                      f"requested {figures['requested_ms']:7.1f} ms  loaded {figures['loaded_ms']:7.1f} ms  "
                      f"pss {figures['pss_mib']:6.1f} MiB", flush=True)
                shutil.rmtree(runwork, ignore_errors=True)
        clicks = None
        if profile == "loopback" and args.clicks > 0:
            clickwork = work / "clicks"
            clickwork.mkdir()
            before, after = click_growth(args.program, desktop, server, clickwork, 50, args.clicks)
            clicks = {"count": args.clicks, "rss_before_mib": before, "rss_after_mib": after}
    finally:
        server.stop()
    return results, clicks


def report_profile(profile, results, runs, baseline):
    medians = {name: {key: statistics.median(r[key] for r in rs) for key in rs[0]} for name, rs in results.items()}
    delays = PROFILES[profile]
    what = ("every file at once, the second start on a profile" if profile in WARM_PROFILES else
            "every file at once" if not delays else
            f"configuration files {delays[SLOW_CONFIG_FILES[0]]} ms late, home page {delays[HOME_TARGET]} ms late")
    print(f"\n{profile} ({what}): medians of {runs} runs")
    print(f"  {'':10s} {'mapped ms':>10s} {'requested':>10s} {'loaded ms':>10s} {'content ms':>11s} "
          f"{'content quartiles':>18s} {'PSS MiB':>8s}")
    for name, m in medians.items():
        low, _, high = quartiles([r["content_ms"] for r in results[name]])
        print(f"  {name:10s} {m['mapped_ms']:10.1f} {m['requested_ms']:10.1f} {m['loaded_ms']:10.1f} "
              f"{m['content_ms']:11.1f} {f'{low:.1f} .. {high:.1f}':>18s} {m['pss_mib']:8.1f}")
    for name in ("tavrel", "earlier"):
        m = medians.get(name, {})
        if "first_read_ms" in m:
            print(f"  {name}: start-up reads requested {m['first_read_ms']:.1f} .. {m['last_read_ms']:.1f} ms after "
                  f"exec; home page loaded {relative_to_map(m['loaded_after_mapped_ms'])} the window mapped")
    t = medians["tavrel"]
    ratios = {}
    others = [("bare", None, None), ("surf", 0.8, 1.0), ("chromium", 0.6, 0.7)]
    if "earlier" in medians:
        others.insert(0, ("earlier", None, None))
    for peer, mapped_target, memory_target in others:
        p = medians.get(peer)
        if p is None:
            continue
        ratios[peer] = {key: t[key] / p[key] for key in ("mapped_ms", "loaded_ms", "content_ms", "pss_mib")}
        r = ratios[peer]
        mapped_note = f" (target <= {mapped_target})" if mapped_target is not None and profile == "loopback" else ""
        memory_note = f" (target <= {memory_target})" if memory_target is not None else ""
        print(f"  tavrel / {peer:9s} mapped {r['mapped_ms']:.2f}{mapped_note}  loaded {r['loaded_ms']:.2f}  "
              f"content {r['content_ms']:.2f}  PSS {r['pss_mib']:.2f}{memory_note}")
        if peer in ("bare", "earlier"):
            print(f"  {'':9s}        {paired_difference(results['tavrel'], results[peer], peer)}")
    targets = summarise(profile, medians, baseline)
    print(f"  start-up targets ({profile}):")
    for target in targets:
        state = "n/a" if target["met"] is None else verdict(target["met"])
        print(f"    {state:6s} {target['target']}: {target['figure']}")
    return {"runs": results, "medians": medians, "ratios": ratios, "targets": targets}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--bare", required=True, help="the bare engine window (tavrel-bare-window)")
    parser.add_argument("--server", required=True)
    parser.add_argument("--watcher", required=True)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--clicks", type=int, default=1000)
    parser.add_argument("--profiles", default=",".join(PROFILES),
                        help=f"comma-separated, of {', '.join(PROFILES)}")
    parser.add_argument("--earlier", help="an earlier build of the program, run alongside to compare with")
    parser.add_argument("--baseline", type=pathlib.Path, help="the --json of an earlier run, to compare with")
    parser.add_argument("--json", type=pathlib.Path)
    parser.add_argument("--without-peers", action="store_true",
                        help="run only the program, the bare window and --earlier: more runs in the same time")
    args = parser.parse_args()
    profiles = [p for p in args.profiles.split(",") if p]
    unknown = [p for p in profiles if p not in PROFILES]
    if unknown:
        parser.error(f"unknown profile(s): {', '.join(unknown)}")
    baseline = json.loads(args.baseline.read_text()) if args.baseline else None

    harness.SERVER = args.server
    harness.SITE_BASE, harness.SECOND_SITE_BASE, harness.FORUM_PAGE_URL = (
        "http://127.0.0.1:18480", "http://127.0.0.2:18480", "http://127.0.0.3:18480/")
    desktop = harness.Desktop().start()
    work = desktop.tmp
    watcher = None
    try:
        watcher = MapWatcher(args.watcher, desktop.env)
        url = harness.SITE_BASE + "/"
        # The program and the bare window both open the address the program is built for.
        commands = {"tavrel": lambda profile: [args.program], "bare": lambda profile: [args.bare]}
        if args.earlier:
            commands["earlier"] = lambda profile: [args.earlier]
        if not args.without_peers:
            commands.update(peers(url, work))
        collected = {profile: run_profile(profile, args, desktop, watcher, work, commands) for profile in profiles}
        report = {"profiles": {}}
        for profile, (results, clicks) in collected.items():
            report["profiles"][profile] = report_profile(profile, results, args.runs, baseline)
            if clicks is not None:
                report["clicks"] = clicks
                print(f"\n  UI process RSS over {clicks['count']} clicks on 按钮4 (after 50 to warm up): "
                      f"{clicks['rss_before_mib']:.1f} -> {clicks['rss_after_mib']:.1f} MiB, growth "
                      f"{clicks['rss_after_mib'] - clicks['rss_before_mib']:+.1f} MiB (target <= 5)")
        if args.json:
            args.json.write_text(json.dumps(report, indent=2, ensure_ascii=False))
    finally:
        if watcher:
            watcher.stop()
        desktop.stop()


if __name__ == "__main__":
    main()
