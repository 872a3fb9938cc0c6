#!/usr/bin/python3
"""What a film costs in Tavrel, in the bare engine window and in chromium --app.

Each stream's page is the site's home page, so every browser opens the same address: a 720p
MP4 played by the <video> element, and a 1080p HLS stream played through hls.js (Media Source
Extensions), as film sites do. Runs are interleaved (tavrel, bare, chromium, tavrel, ...) on
one private X server and one sound server with a null sink, every browser pinned with taskset
to the same cores, with a fresh profile each. "bare" is bench/startup/bare_window.cpp: the same
engine, set up by the program's own code, in a window that holds nothing else: the floor.

For each run, once the film plays and has settled:
  cpu      utime+stime of the browser's whole process tree over SPAN_S seconds of playback
  frames   dropped and total frames over that span, from the page's getVideoPlaybackQuality()
           reported to the site server's log once a second, and the frames the span should
           have shown (played x frame rate): an engine whose decoder skips late frames before
           they reach its sink counts them in neither figure, so "shown" is total - dropped
           against that expectation
  played   how far the film's clock moved over the span (a film that stalls costs less)
  uss/pss  memory of the whole tree at the end of the span
  xserver  what the X server spent meanwhile on the browser's pictures (not in cpu)
  threads  CPU per (process, thread name), to see where the time goes
Prints a table of medians and ratios and, per browser, its busiest threads. A report, not a test.
"""

import argparse
import json
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import time
import urllib.parse

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tests" / "e2e"))
sys.path.insert(0, str(HERE.parents[1] / "bench" / "soak"))
import film_site  # noqa: E402
import harness  # noqa: E402
import sound_server  # noqa: E402
import tree_figures  # noqa: E402

SPAN_S = 20.0
SETTLE_S = 4.0
STREAMS = {"mp4-720p": "mp4.html", "hls-1080p": "hls.html"}
BROWSERS = ["tavrel", "bare", "chromium"]
TOP_THREADS = 8
# Both films are made at this rate (make_streams.sh): the frames a span of playback should show.
FRAME_RATE = 30


def stage(dest, streams_dir, hls_dir):
    site = harness.stage_site(dest)
    main = site / "main"
    for name in ("quality.js", "film.css", *STREAMS.values()):
        shutil.copyfile(HERE / "site" / name, main / name)
    film_site.add_films(main, streams_dir, hls_dir)
    return site


def show_stream(site, stream):
    """Makes the stream's page the site's home page (the address all three browsers open)."""
    main = site / "main"
    staged = main / "index.html.next"
    shutil.copyfile(main / STREAMS[stream], staged)
    staged.replace(main / "index.html")


def commands(args, url):
    found = {"tavrel": lambda profile: [args.program], "bare": lambda profile: [args.bare],
             "chromium": lambda profile: film_site.chromium_app(url, profile)}
    if args.earlier:
        found["earlier"] = lambda profile: [args.earlier]
    return found


def reports(server, since_index):
    """The page's reports logged after request number since_index: (t_ms, {key: value})."""
    found = []
    for request in server.requests()[since_index:]:
        parts = urllib.parse.urlsplit(request["target"])
        if parts.path != "/beacon.gif":
            continue
        fields = parts.query.split("&")
        values = dict(f.split("=", 1) for f in fields[1:] if "=" in f)
        values["what"] = fields[0]
        found.append((request["t_ms"], values))
    return found


def last_report_before(found, t_ms):
    return next((values for when, values in reversed(found) if when <= t_ms and values["what"] == "quality"), None)


class RunFailed(Exception):
    pass


def one_run(name, argv, env_base, cpus, server, xserver_pid, work, dump_dir):
    home = work / "home"
    shutil.rmtree(home, ignore_errors=True)
    for sub in (".config", ".cache", ".local/share"):
        (home / sub).mkdir(parents=True)
    env = dict(env_base)
    env.update({"HOME": str(home), "XDG_CONFIG_HOME": str(home / ".config"),
                "XDG_CACHE_HOME": str(home / ".cache"), "XDG_DATA_HOME": str(home / ".local/share")})
    if dump_dir is not None:
        (dump_dir / name).mkdir(parents=True, exist_ok=True)
        env["GST_DEBUG_DUMP_DOT_DIR"] = str(dump_dir / name)
    before = len(server.requests())
    log_path = work / f"{name}.log"
    with open(log_path, "w") as log:
        process = subprocess.Popen(["taskset", "-c", cpus, *argv(home / "profile")], env=env,
                                   stdout=log, stderr=log, start_new_session=True)
    try:
        try:
            harness.poll(lambda: any(v["what"] in ("playing", "error") for _, v in reports(server, before)),
                         timeout=60, interval=0.05, what=f"{name}'s film to play")
        except AssertionError as failure:
            raise RunFailed(f"{failure}; its output ends:\n{log_path.read_text()[-2000:]}") from None
        if any(v["what"] == "error" for _, v in reports(server, before)):
            raise RunFailed(f"{name} could not play the film; its output ends:\n{log_path.read_text()[-2000:]}")
        time.sleep(SETTLE_S)
        start_ms = harness.monotonic_ms()
        first = tree_figures.Snapshot(process.pid, [xserver_pid])
        time.sleep(SPAN_S)
        last = tree_figures.Snapshot(process.pid, [xserver_pid])
        end_ms = harness.monotonic_ms()
        memory = tree_figures.memory_kib(last.pids)
        # The page reports once a second: wait for the one after the span ends.
        try:
            harness.poll(lambda: any(when > end_ms for when, _ in reports(server, before)), timeout=5,
                         interval=0.05, what=f"{name}'s quality report")
        except AssertionError as failure:
            raise RunFailed(str(failure)) from None
        found = reports(server, before)
        q0, q1 = last_report_before(found, start_ms), last_report_before(found, end_ms)
        if q0 is None or q1 is None:
            raise RunFailed(f"{name}: the page did not report its frames")
        wall_s = (end_ms - start_ms) / 1000
        played_s = float(q1["time"]) - float(q0["time"])
        return {"cpu_s": last.cpu_s_since(first) * SPAN_S / wall_s,
                "xserver_s": last.extra_cpu_s_since(first) * SPAN_S / wall_s,
                "dropped": int(q1["dropped"]) - int(q0["dropped"]),
                "total": int(q1["total"]) - int(q0["total"]),
                "played_s": played_s,
                "expected": round(played_s * FRAME_RATE),
                "size": q1["size"],
                "uss_mib": memory["uss"] / 1024, "pss_mib": memory["pss"] / 1024,
                "reports": [[round(when - start_ms), v["what"], v.get("time"), v.get("total"), v.get("dropped")]
                            for when, v in found],
                "threads": {f"{p} / {t}": s * SPAN_S / wall_s for (p, t), s in last.threads_s_since(first).items()}}
    finally:
        harness.stop_group(process)


# A run that showed fewer of its due frames than this was starved of CPU by whatever else ran
# on the cores: its decoder skipped frames, so it cost less than a film that plays properly.
KEPT_UP = 0.97


def kept_up(run):
    return run["total"] - run["dropped"] >= KEPT_UP * run["expected"]


def median(runs, key):
    return statistics.median(r[key] for r in runs)


def print_report(results, runs):
    print(f"\nPlayback: medians of up to {runs} interleaved runs, CPU of the whole process tree per "
          f"{SPAN_S:.0f} s of playback; runs that fell behind (shown < {KEPT_UP:.0%} of due) are left "
          "out of the medians, and counted in the last column")
    results = {stream: {browser: ([r for r in found if kept_up(r)] or found, found)
                        for browser, found in by_browser.items()}
               for stream, by_browser in results.items()}
    header = (f"{'stream':<10} {'browser':<9} {'CPU s':>6} {'/floor':>7} {'/chromium':>9} {'dropped/total':>14} "
              f"{'shown/due':>11} {'played s':>8} {'USS MiB':>8} {'PSS MiB':>8} {'X s':>5} {'behind':>6}")
    print(header)
    print("-" * len(header))
    for stream, by_browser in results.items():
        floor = median(by_browser["bare"][0], "cpu_s") if by_browser.get("bare", ([],))[0] else None
        reference = median(by_browser["chromium"][0], "cpu_s") if by_browser.get("chromium", ([],))[0] else None
        for browser, (found, every) in by_browser.items():
            if not found:
                continue
            behind = len(every) - sum(map(kept_up, every))
            cpu = median(found, "cpu_s")
            ratio_floor = f"{cpu / floor:.2f}x" if floor else "-"
            ratio_ref = f"{cpu / reference:.2f}x" if reference else "-"
            frames = f"{sum(r['dropped'] for r in every)}/{sum(r['total'] for r in every)}"
            shown = f"{sum(r['total'] - r['dropped'] for r in every)}/{sum(r['expected'] for r in every)}"
            print(f"{stream:<10} {browser:<9} {cpu:6.2f} {ratio_floor:>7} {ratio_ref:>9} {frames:>14} {shown:>11} "
                  f"{median(found, 'played_s'):8.1f} {median(found, 'uss_mib'):8.0f} {median(found, 'pss_mib'):8.0f} "
                  f"{median(found, 'xserver_s'):5.2f} {behind:6d}")
    print("(dropped/total: the page's counters, summed over all runs; shown/due: frames shown against the "
          "span's played time x frame rate; X s: the X server's CPU over the span, outside the tree)")
    for stream, by_browser in results.items():
        for browser, (found, _) in by_browser.items():
            if not found:
                continue
            names = {name for r in found for name in r["threads"]}
            spent = {name: statistics.median(r["threads"].get(name, 0.0) for r in found) for name in names}
            busiest = sorted(spent.items(), key=lambda item: -item[1])[:TOP_THREADS]
            print(f"\n{stream} {browser}: busiest threads (CPU s per {SPAN_S:.0f} s, median)")
            for name, seconds in busiest:
                print(f"  {seconds:6.2f}  {name}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program")
    parser.add_argument("--bare")
    parser.add_argument("--server")
    parser.add_argument("--streams-dir", type=pathlib.Path)
    parser.add_argument("--hls-dir", type=pathlib.Path, help="hls.js's dist folder")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--cpus", default="2,3", help="the cores every browser is pinned to (taskset -c)")
    parser.add_argument("--streams", default=",".join(STREAMS))
    parser.add_argument("--browsers", default=",".join(BROWSERS))
    parser.add_argument("--variant", action="append", default=[], metavar="NAME=BROWSER:VAR=VALUE[,VAR=VALUE]",
                        help="one more browser to run alongside: BROWSER with these environment variables "
                             "(to try a setting), shown as NAME")
    parser.add_argument("--earlier", help="an earlier build of the program, run alongside as \"earlier\"")
    parser.add_argument("--dump-pipelines", type=pathlib.Path, metavar="DIR",
                        help="the engine's GStreamer pipelines as .dot files, per browser")
    parser.add_argument("--json", type=pathlib.Path)
    parser.add_argument("--report", type=pathlib.Path, metavar="JSON",
                        help="print the tables of an earlier run's --json and end")
    args = parser.parse_args()
    if args.report:
        saved = json.loads(args.report.read_text())
        print_report(saved, max(len(found) for by_browser in saved.values() for found in by_browser.values()))
        return
    if not all((args.program, args.bare, args.server, args.streams_dir, args.hls_dir)):
        parser.error("--program, --bare, --server, --streams-dir and --hls-dir are needed to run")
    streams = [s for s in args.streams.split(",") if s]
    browsers = [b for b in args.browsers.split(",") if b]
    if not set(streams) <= set(STREAMS) or not set(browsers) <= set(BROWSERS):
        parser.error(f"streams of {', '.join(STREAMS)}; browsers of {', '.join(BROWSERS)}")
    # Every browser run: (the command it runs, the environment it gets on top of the desktop's).
    kinds = {b: (b, {}) for b in browsers}
    if args.earlier:
        kinds["earlier"] = ("earlier", {})
    film_site.add_variants(parser, args.variant, kinds, BROWSERS)

    harness.SERVER = args.server
    film_site.serve_on_loopback(harness)
    desktop = harness.Desktop().start()
    work = desktop.tmp
    sound = server = None
    try:
        sound = sound_server.SoundServer(work / "sound").start()
        site = stage(work / "site", args.streams_dir, args.hls_dir)
        server = harness.SiteServer(desktop, site).start()
        run_commands = commands(args, harness.SITE_BASE + "/")
        results = {stream: {b: [] for b in kinds} for stream in streams}
        failures = {}
        for run in range(args.runs):
            for stream in streams:
                show_stream(site, stream)
                for browser, (base, environment) in kinds.items():
                    env = dict(desktop.env, PULSE_SERVER=sound.address, **environment)
                    try:
                        figures = one_run(browser, run_commands[base], env, args.cpus, server, desktop.xvfb.pid,
                                          work, args.dump_pipelines and args.dump_pipelines / stream)
                    except RunFailed as failure:
                        # A setting that keeps a film from playing is a finding, not the end of the bench.
                        failures.setdefault(stream, {}).setdefault(browser, 0)
                        failures[stream][browser] += 1
                        print(f"run {run + 1}/{args.runs} {stream:<9} {browser:<8} FAILED: {failure}", flush=True)
                        continue
                    results[stream][browser].append(figures)
                    print(f"run {run + 1}/{args.runs} {stream:<9} {browser:<8} cpu {figures['cpu_s']:5.2f} s  "
                          f"frames {figures['dropped']}/{figures['total']} (due {figures['expected']})  played {figures['played_s']:4.1f} s  "
                          f"{figures['size']}  USS {figures['uss_mib']:4.0f}  PSS {figures['pss_mib']:4.0f} MiB",
                          flush=True)
        print_report(results, args.runs)
        for stream, by_browser in failures.items():
            for browser, count in by_browser.items():
                print(f"{stream} {browser}: {count} of {args.runs} runs did not play")
        if args.json:
            args.json.write_text(json.dumps(results, indent=2))
    finally:
        if server:
            server.stop()
        if sound:
            sound.stop()
        desktop.stop()


if __name__ == "__main__":
    main()
