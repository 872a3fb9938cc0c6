#!/usr/bin/python3
"""A film evening: thirty films in a row from the site's list, each played three seconds, in the
real program and in chromium --app beside it, and what the process tree holds along the way.

The home page is the list of the evening's films; the film to watch next stands in the middle
of the page. The user clicks it, the film plays (a third of them an .m3u8 given to the element,
played through the hls.js the program carries; a third through the page's own hls.js; a third
an MP4), and once it has played three seconds the user clicks "返回片单" in the middle of the
film page, which goes back to the list. Clicks are real X input in the middle of the browser's
window. After each film, back on the list and settled, the memory of the browser's whole process
tree is taken from /proc (USS, PSS and the written part, Private_Dirty; each process's own too),
and once more on the page after the last film. A report, not a test: the figures to read are
the growth from the first film to the last, and from the home page to the page after the last.
"""

import argparse
import contextlib
import json
import os
import pathlib
import shutil
import subprocess
import sys
import time
import urllib.parse

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
sys.path.insert(0, str(REPO / "bench" / "soak"))
sys.path.insert(0, str(REPO / "bench" / "playback"))
import film_site  # noqa: E402
import harness  # noqa: E402
import sound_server  # noqa: E402
import tree_figures  # noqa: E402

KINDS = ["carried", "own", "mp4"]
BROWSERS = ["tavrel", "chromium"]
PLAY_TIMEOUT_S = 40
# Back on the list, the page has what it needs at once; the film page that went may take the
# engine's threads a moment to let go of.
SETTLE_S = 2.0
END_SETTLE_S = 8.0
MIB = 1024.0


def stage(dest, films, streams_dir, hls_dir):
    site = harness.stage_site(dest)
    main = site / "main"
    (main / "index.html").write_text((HERE / "site" / "catalogue.html").read_text(encoding="utf-8")
                                     .replace("FILM_COUNT", str(films)), encoding="utf-8")
    film = (HERE / "site" / "film.html").read_text(encoding="utf-8")
    own_script = '<script src="/hls.js/hls.min.js"></script>'
    for number in range(1, films + 1):
        kind = KINDS[(number - 1) % len(KINDS)]
        page = (film.replace("FILM_KIND", kind).replace("FILM_NUMBER", str(number))
                .replace("OWN_HLS_SCRIPT", own_script if kind != "mp4" else ""))
        (main / f"film-{number}.html").write_text(page, encoding="utf-8")
    for name in ("end.html", "evening.css"):
        shutil.copyfile(HERE / "site" / name, main / name)
    film_site.add_films(main, streams_dir, hls_dir)
    return site


def command(browser, program, url, profile):
    return [program] if browser == "tavrel" else film_site.chromium_app(url, profile)


def process_memory(pids):
    """[{pid, label, uss, pss, dirty, rss}] in KiB, from each process's smaps_rollup."""
    found = []
    for pid in pids:
        try:
            text = pathlib.Path(f"/proc/{pid}/smaps_rollup").read_text()
        except OSError:
            continue
        values = {}
        for line in text.splitlines()[1:]:
            parts = line.split()
            if len(parts) >= 3 and parts[2] == "kB":
                values[parts[0].rstrip(":")] = int(parts[1])
        found.append({"pid": pid, "label": tree_figures.process_label(pid),
                      "uss": values.get("Private_Clean", 0) + values.get("Private_Dirty", 0),
                      "dirty": values.get("Private_Dirty", 0), "pss": values.get("Pss", 0),
                      "rss": values.get("Rss", 0)})
    return found


class RunFailed(Exception):
    pass


class Evening:
    def __init__(self, browser, args, desktop, server, sound, work, base=None, environment=None):
        self.browser = browser
        self.base = base or browser
        self.environment = environment or {}
        self.args = args
        self.desktop = desktop
        self.server = server
        self.sound = sound
        self.work = work
        self.process = None
        self.window = None
        self.since = 0
        self.checkpoints = []
        self.films = []

    def beacons(self):
        found = []
        for request in self.server.requests()[self.since:]:
            parts = urllib.parse.urlsplit(request["target"])
            if parts.path == "/beacon.gif":
                fields = parts.query.split("&")
                values = dict(f.split("=", 1) for f in fields[1:] if "=" in f)
                values["what"] = fields[0]
                values["t_ms"] = request["t_ms"]
                found.append(values)
        return found

    def wait_beacon(self, timeout, what, **match):
        def seen():
            return next((b for b in self.beacons() if b["what"] == what
                         and all(b.get(k) == v for k, v in match.items())), None)
        return harness.poll(seen, timeout=timeout, interval=0.05, what=f"{self.browser}: {what} {match}")

    def start(self):
        home = self.work / f"home-{self.browser}"
        shutil.rmtree(home, ignore_errors=True)
        for sub in (".config", ".cache", ".local/share"):
            (home / sub).mkdir(parents=True)
        env = dict(self.desktop.env, PULSE_SERVER=self.sound.address, HOME=str(home),
                   XDG_CONFIG_HOME=str(home / ".config"), XDG_CACHE_HOME=str(home / ".cache"),
                   XDG_DATA_HOME=str(home / ".local/share"), **self.environment)
        self.since = len(self.server.requests())
        argv = command(self.base, self.args.program, harness.SITE_BASE + "/", home / "profile")
        self.log_path = self.work / f"{self.browser}.log"
        with open(self.log_path, "w") as log:
            self.process = subprocess.Popen(["taskset", "-c", self.args.cpus, *argv], env=env, stdout=log,
                                            stderr=log, start_new_session=True)
        self.wait_beacon(60, "catalogue", watched="0")

        def window():
            out = self.desktop.xdotool("search", "--onlyvisible", "--pid", str(self.process.pid), check=False)
            return out.split()[0] if out.split() else None
        self.window = harness.poll(window, timeout=30, what=f"{self.browser}'s window")

    def click_middle(self):
        out = self.desktop.xdotool("getwindowgeometry", "--shell", self.window)
        values = dict(line.split("=", 1) for line in out.split())
        x = int(values["X"]) + int(values["WIDTH"]) // 2
        y = int(values["Y"]) + int(values["HEIGHT"]) // 2
        self.desktop.xdotool("mousemove", str(x), str(y), "click", "1")

    def checkpoint(self, name):
        processes = process_memory(tree_figures.tree_pids(self.process.pid))
        total = {key: sum(p[key] for p in processes) for key in ("uss", "pss", "dirty", "rss")}
        if self.args.smaps is not None:
            # Each mapping of each process, to see which kind of memory grew (heaps, the
            # engine's allocators, decoders' buffers, libraries).
            folder = self.args.smaps / self.browser / name.replace(" ", "-")
            folder.mkdir(parents=True, exist_ok=True)
            for p in processes:
                with contextlib.suppress(OSError):
                    shutil.copyfile(f"/proc/{p['pid']}/smaps", folder / f"{p['label']}-{p['pid']}.smaps")
        self.checkpoints.append({"name": name, "t_s": round(time.monotonic() - self.started, 1), **total,
                                 "processes": processes})
        print(f"{self.browser:<8} {name:<10} tree USS {total['uss'] / MIB:6.1f}  written {total['dirty'] / MIB:6.1f}  "
              f"PSS {total['pss'] / MIB:6.1f} MiB  ({len(processes)} processes)", flush=True)

    def run(self, films):
        self.started = time.monotonic()
        self.start()
        time.sleep(END_SETTLE_S)
        self.checkpoint("home")
        for number in range(1, films + 1):
            self.click_middle()
            outcome = "played"
            try:
                played = harness.poll(lambda: next((b for b in self.beacons() if b.get("film") == str(number)
                                                    and b["what"] in ("played", "error")), None),
                                      timeout=PLAY_TIMEOUT_S, interval=0.05, what=f"film {number} to play 3 s")
                outcome = played["what"]
            except AssertionError:
                outcome = "stalled"
            self.films.append({"film": number, "kind": KINDS[(number - 1) % len(KINDS)], "outcome": outcome})
            if outcome != "played":
                print(f"{self.browser:<8} film {number} ({self.films[-1]['kind']}): {outcome}", flush=True)
            self.click_middle()
            self.wait_beacon(30, "catalogue", watched=str(number))
            time.sleep(SETTLE_S)
            self.checkpoint(f"film {number}")
        self.click_middle()
        self.wait_beacon(30, "end")
        time.sleep(END_SETTLE_S)
        self.checkpoint("end")

    def stop(self):
        harness.stop_group(self.process)


def growth(checkpoints, first, last, key):
    by_name = {c["name"]: c for c in checkpoints}
    if first not in by_name or last not in by_name:
        return None
    return (by_name[last][key] - by_name[first][key]) / MIB


def by_label(checkpoint):
    totals = {}
    for p in checkpoint["processes"]:
        entry = totals.setdefault(p["label"], {"uss": 0, "dirty": 0, "pss": 0, "count": 0})
        for key in ("uss", "dirty", "pss"):
            entry[key] += p[key]
        entry["count"] += 1
    return totals


def print_report(results, films):
    first, last = "film 1", f"film {films}"
    print(f"\nFilm evening: {films} films of 3 s, memory of the whole process tree (MiB); "
          f"'film N' is the list after film N, settled {SETTLE_S:.0f} s; 'end' the page after the last, "
          f"settled {END_SETTLE_S:.0f} s")
    header = (f"{'browser':<9} {'run':>3} {'home USS':>9} {'1st USS':>8} {'last USS':>9} {'end USS':>8} "
              f"{'1st→last USS':>13} {'written':>8} {'PSS':>7} {'home→end USS':>13} {'PSS':>7} {'not played':>10}")
    print(header)
    print("-" * len(header))
    for browser, runs in results.items():
        for index, run in enumerate(runs, 1):
            cps = {c["name"]: c for c in run["checkpoints"]}
            missed = sum(1 for f in run["films"] if f["outcome"] != "played")
            print(f"{browser:<9} {index:>3} {cps['home']['uss'] / MIB:9.1f} {cps[first]['uss'] / MIB:8.1f} "
                  f"{cps[last]['uss'] / MIB:9.1f} {cps['end']['uss'] / MIB:8.1f} "
                  f"{growth(run['checkpoints'], first, last, 'uss'):+13.1f} "
                  f"{growth(run['checkpoints'], first, last, 'dirty'):+8.1f} "
                  f"{growth(run['checkpoints'], first, last, 'pss'):+7.1f} "
                  f"{growth(run['checkpoints'], 'home', 'end', 'uss'):+13.1f} "
                  f"{growth(run['checkpoints'], 'home', 'end', 'pss'):+7.1f} {missed:>10}")
    print("(USS: Private_Clean + Private_Dirty; written: Private_Dirty, what the processes wrote themselves)")
    for browser, runs in results.items():
        run = runs[-1]
        cps = {c["name"]: c for c in run["checkpoints"]}
        before, after = by_label(cps[first]), by_label(cps[last])
        print(f"\n{browser}: by process, {first} → {last} (USS, written; MiB)")
        for label in sorted(set(before) | set(after), key=lambda l: -after.get(l, {"uss": 0})["uss"]):
            b, a = before.get(label, {"uss": 0, "dirty": 0, "count": 0}), after.get(label, {"uss": 0, "dirty": 0, "count": 0})
            print(f"  {label:<34} {b['uss'] / MIB:7.1f} → {a['uss'] / MIB:7.1f} ({(a['uss'] - b['uss']) / MIB:+6.1f})  "
                  f"written {b['dirty'] / MIB:7.1f} → {a['dirty'] / MIB:7.1f} ({(a['dirty'] - b['dirty']) / MIB:+6.1f})")
        line = "  USS after each film: " + " ".join(f"{c['uss'] / MIB:.0f}" for c in run["checkpoints"])
        print(line)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program")
    parser.add_argument("--server")
    parser.add_argument("--streams-dir", type=pathlib.Path)
    parser.add_argument("--hls-dir", type=pathlib.Path, help="hls.js's dist folder")
    parser.add_argument("--films", type=int, default=30)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--cpus", default="2,3", help="the cores every browser is pinned to (taskset -c)")
    parser.add_argument("--browsers", default=",".join(BROWSERS))
    parser.add_argument("--variant", action="append", default=[], metavar="NAME=BROWSER:VAR=VALUE[,VAR=VALUE]",
                        help="one more browser to run alongside: BROWSER with these environment variables, as NAME")
    parser.add_argument("--json", type=pathlib.Path)
    parser.add_argument("--smaps", type=pathlib.Path, metavar="DIR",
                        help="each process's /proc/PID/smaps at every step, under DIR/BROWSER/STEP/")
    parser.add_argument("--report", type=pathlib.Path, metavar="JSON", help="print an earlier run's --json and end")
    args = parser.parse_args()
    if args.report:
        saved = json.loads(args.report.read_text())
        print_report(saved["results"], saved["films"])
        return
    if not all((args.program, args.server, args.streams_dir, args.hls_dir)):
        parser.error("--program, --server, --streams-dir and --hls-dir are needed to run")
    browsers = [b for b in args.browsers.split(",") if b]
    if not set(browsers) <= set(BROWSERS) or args.films < 1:
        parser.error(f"browsers of {', '.join(BROWSERS)}, and at least one film")

    kinds = {b: (b, {}) for b in browsers}
    film_site.add_variants(parser, args.variant, kinds, BROWSERS)

    harness.SERVER = args.server
    film_site.serve_on_loopback(harness)
    desktop = harness.Desktop().start()
    work = desktop.tmp
    sound = server = None
    results = {b: [] for b in kinds}
    try:
        sound = sound_server.SoundServer(work / "sound").start()
        site = stage(work / "site", args.films, args.streams_dir, args.hls_dir)
        server = harness.SiteServer(desktop, site).start()
        for _ in range(args.runs):
            for browser, (base, environment) in kinds.items():
                evening = Evening(browser, args, desktop, server, sound, work, base, environment)
                try:
                    evening.run(args.films)
                except AssertionError as failure:
                    print(f"{browser}: the evening broke off: {failure}; its output ends:\n"
                          f"{evening.log_path.read_text(errors='replace')[-2000:]}", flush=True)
                    continue
                finally:
                    evening.stop()
                results[browser].append({"checkpoints": evening.checkpoints, "films": evening.films})
        results = {b: runs for b, runs in results.items() if runs}
        print_report(results, args.films)
        if args.json:
            args.json.write_text(json.dumps({"films": args.films, "results": results}, indent=1))
    finally:
        if server:
            server.stop()
        if sound:
            sound.stop()
        desktop.stop()


if __name__ == "__main__":
    main()
