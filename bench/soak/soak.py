#!/usr/bin/python3
"""A long run of the real program on the demo site, as a user who leaves a film playing and
keeps clicking, to show whether anything grows or goes missing over time.

With a film looping on every page: a site button clicked every 5 s (a read of its address file,
then a new page), a pop-up opened and closed every 30 s, the page process killed every 3
minutes, a download every 5 minutes; the films' sound goes to a sound server of the soak's own.
Every minute the figures of the UI process and of its whole process tree are written to a CSV
(and each process's own to processes.jsonl); at the end the site server's log is checked for
every act, a plot is drawn and the figures are judged against the targets. A report, not a test.
"""

import argparse
import contextlib
import csv
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tests" / "e2e"))
import harness  # noqa: E402
import process_figures  # noqa: E402
import sound_server  # noqa: E402
import timeline  # noqa: E402
import verdict  # noqa: E402

SITE_BASE = "http://127.0.0.1:18480"
DOWNLOAD_SIZE = 1024 * 1024
# Page coordinates of film.html's zones (the centres of its fixed boxes).
OPEN_POPUP_AT = (190, 105)
DOWNLOAD_AT = (190, 275)
# Where the browser box stands in the window's client area.
BROWSER_LEFT, BROWSER_TOP = -21, -1
CSV_FIELDS = ["minute", "t_s", "ui_rss_mib", "tree_uss_mib", "tree_private_dirty_mib", "tree_pss_mib", "ui_fds", "tree_fds",
              "ui_threads", "tree_threads", "processes", "toplevels_mapped", "toplevels_all", "sound_streams",
              "bus_connections"]


def film_target(click):
    return f"/soak/film.html?click={click}"


def stage(dest):
    """The demo site with the soak's own pages under /soak/ and a file to download."""
    harness.stage_site(dest)
    soak = dest / "main" / "soak"
    shutil.copytree(HERE / "site", soak, dirs_exist_ok=True)
    shutil.copyfile(dest / "main" / "loaded.gif", soak / "beacon.gif")
    (soak / "file.bin").write_bytes(os.urandom(DOWNLOAD_SIZE))
    return dest


class LogTail:
    """The site server's request log, read on from where the last look ended."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.partial = b""
        self.entries = []

    def read(self):
        if self.path.exists():
            with open(self.path, "rb") as log:
                log.seek(self.offset)
                data = log.read()
            self.offset += len(data)
            lines = (self.partial + data).split(b"\n")
            self.partial = lines.pop()
            for line in lines:
                if line.strip():
                    entry = json.loads(line)
                    self.entries.append({"t_ms": entry["t_ms"], "target": entry["target"]})
        return self.entries

    def seen(self, target, after_ms, prefix=False):
        return any((e["target"].startswith(target) if prefix else e["target"] == target) and e["t_ms"] >= after_ms
                   for e in self.read())



class Soak:
    def __init__(self, desktop, site, program_path, out, sound):
        self.desktop = desktop
        self.sound = sound
        self.site = site
        self.out = out
        self.server = harness.SiteServer(desktop, site)
        self.run = harness.Program(desktop, out / "program", program=program_path,
                                   environment={"TAVREL_DEBUG": "1", "PULSE_SERVER": sound.address})
        self.log = None
        self.acts = {"click": [], "popup": [], "kill": [], "download": []}
        self.ended = None  # (seconds into the soak, exit status) when the program ended by itself
        self.last_click = 0

    # Screen positions, from the one control that no site text changes.
    def _find_client_origin(self):
        a11y = harness.Accessibility(self.run.process.pid)
        anchor_name = harness.BUILT_IN_BUTTONS["按钮8"]
        anchor = harness.poll(lambda: next((node for name, node in a11y.buttons() if name == anchor_name), None),
                              what="the button " + anchor_name)
        x, y, _, _ = a11y.extents(anchor)
        left, top, _, _ = harness.LAYOUT["按钮8"]
        return x - left, y - top

    def button_centre(self, name):
        left, top, width, height = harness.LAYOUT[name]
        return self.origin[0] + left + width // 2, self.origin[1] + top + height // 2

    def page_point(self, point):
        return self.origin[0] + BROWSER_LEFT + point[0], self.origin[1] + BROWSER_TOP + point[1]

    def click(self, point):
        self.desktop.xdotool("mousemove", str(point[0]), str(point[1]), "click", "1")

    def toplevels(self):
        pid = str(self.run.process.pid)
        mapped = self.desktop.xdotool("search", "--onlyvisible", "--pid", pid, check=False).split()
        every = self.desktop.xdotool("search", "--pid", pid, check=False).split()
        return mapped, every

    def bus_connections(self):
        """Connections on the desktop's session bus, the engine's processes' ones among them."""
        out = self.desktop.run("dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                               "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames", check=False)
        return sum(1 for line in out.splitlines() if line.strip().startswith('string ":'))

    def start(self):
        self.server.start()
        self.log = LogTail(self.server.log_path)
        (self.out / "program").mkdir(parents=True, exist_ok=True)
        self.run.start()
        self.run.wait_mapped(timeout=60)
        harness.poll(lambda: self.log.seen("/loaded.gif?", 0, prefix=True), timeout=60, what="the home page")
        self.origin = self._find_client_origin()
        self.main_window = str(self.run.window)
        self.csv = open(self.out / "soak.csv", "w", newline="")
        self.writer = csv.DictWriter(self.csv, fieldnames=CSV_FIELDS)
        self.writer.writeheader()

    # The acts.
    def do_click(self, act, now_ms):
        name = harness.SITE_BUTTONS[(act.number - 1) % len(harness.SITE_BUTTONS)]
        index = harness.SITE_BUTTONS.index(name) + 1
        # Each click's page carries its number, so the log shows which click led where.
        address_file = self.site / "main" / "eyy" / f"wangzhi{index}.txt"
        fresh = address_file.with_suffix(".new")
        fresh.write_bytes((SITE_BASE + film_target(act.number)).encode("gbk"))
        os.replace(fresh, address_file)
        self.click(self.button_centre(name))
        self.last_click = act.number
        self.acts["click"].append({"number": act.number, "button": name, "read": f"/eyy/wangzhi{index}.txt",
                                   "t_ms": now_ms})

    def do_popup(self, act, now_ms):
        record = {"number": act.number, "t_ms": now_ms, "opened": False, "loaded": False, "closed": False}
        self.acts["popup"].append(record)
        # The page of the last click is normally shown by now; the click goes ahead either way.
        with contextlib.suppress(AssertionError):
            harness.poll(lambda: self.log.seen(f"/soak/beacon.gif?loaded&click={self.last_click}", 0),
                         timeout=2, what="the page of the last click")
        self.click(self.page_point(OPEN_POPUP_AT))

        def new_window():
            mapped, _ = self.toplevels()
            return [w for w in mapped if w != self.main_window] or None
        try:
            window = harness.poll(new_window, timeout=3, what="the pop-up")[0]
        except AssertionError:
            return
        record["opened"] = True
        with contextlib.suppress(AssertionError):
            record["loaded"] = harness.poll(lambda: self.log.seen("/soak/beacon.gif?popup-loaded", now_ms),
                                            timeout=3, what="the pop-up's page")
        geometry = self.desktop.xdotool("getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in geometry.split())
        self.click((int(values["X"]) + int(values["WIDTH"]) // 2, int(values["Y"]) + int(values["HEIGHT"]) // 2))
        try:
            harness.poll(lambda: window not in self.toplevels()[1], timeout=3, what="the pop-up to close")
            record["closed"] = True
        except AssertionError:
            pass

    def do_kill(self, act, now_ms):
        pids = process_figures.page_processes(self.run.process.pid)
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.acts["kill"].append({"number": act.number, "t_ms": now_ms, "pids": pids, "page": film_target(self.last_click)})

    def do_download(self, act, now_ms):
        self.click(self.page_point(DOWNLOAD_AT))
        self.acts["download"].append({"number": act.number, "t_ms": now_ms})

    def do_sample(self, act, now_ms, started_ms):
        each, row = process_figures.figures(self.run.process.pid)
        # Which process a change comes from, for when the totals move.
        with open(self.out / "processes.jsonl", "a") as detail:
            detail.write(json.dumps({"minute": act.number - 1, "processes": each}) + "\n")
        mapped, every = self.toplevels()
        row.update({"minute": act.number - 1, "t_s": round((now_ms - started_ms) / 1000, 1),
                    "toplevels_mapped": len(mapped), "toplevels_all": len(every),
                    "sound_streams": self.sound.streams(), "bus_connections": self.bus_connections()})
        self.writer.writerow({k: (round(v, 2) if isinstance(v, float) else v) for k, v in row.items()})
        self.csv.flush()
        print(f"  minute {row['minute']:3d}: UI RSS {row['ui_rss_mib']:6.1f} MiB, tree USS {row['tree_uss_mib']:6.1f} MiB, "
              f"fds {row['ui_fds']}/{row['tree_fds']}, threads {row['ui_threads']}/{row['tree_threads']}, "
              f"processes {row['processes']}, toplevels {len(mapped)}/{len(every)}, "
              f"sound streams {row['sound_streams']}, bus connections {row['bus_connections']}", flush=True)

    def play(self, duration_s):
        started_ms = harness.monotonic_ms()
        for act in timeline.timeline(duration_s):
            while True:
                if self.run.process.poll() is not None:
                    self.ended = ((harness.monotonic_ms() - started_ms) / 1000, self.run.process.returncode)
                    return
                wait = started_ms + act.at_s * 1000 - harness.monotonic_ms()
                if wait <= 0:
                    break
                time.sleep(min(wait / 1000, 0.5))
            now_ms = harness.monotonic_ms()
            if act.kind == "sample":
                self.do_sample(act, now_ms, started_ms)
            else:
                getattr(self, "do_" + act.kind)(act, now_ms)
        # Time for the last act's requests to arrive before the log is judged.
        time.sleep(3)

    def close(self):
        """Closes the program as a user does (Esc) and returns its exit status, or None."""
        if self.run.process.poll() is not None:
            return self.run.process.returncode
        self.run.key("Escape")
        try:
            return self.run.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            return None

    def downloads_on_disk(self):
        home = self.out / "program" / "home"
        whole = [p for p in home.rglob("soak-file*.bin") if p.stat().st_size == DOWNLOAD_SIZE]
        partial = [p for p in home.rglob("*") if p.name.endswith((".part", ".wkdownload"))]
        return len(whole), len(partial)

    def stop(self):
        self.run.stop()
        self.server.stop()
        if getattr(self, "csv", None) is not None:
            self.csv.close()


def check_acts(soak):
    """Each act as the site server's log (and the program's own lines) show it."""
    log = soak.log.read()
    handed = "\n".join(line for line in soak.run.stderr_lines() if ": handed to the browser: " in line)

    def arrived(target, after_ms, before_ms=float("inf")):
        return any(e["target"] == target and after_ms <= e["t_ms"] < before_ms for e in log)

    clicks = []
    for click in soak.acts["click"]:
        number, after = click["number"], click["t_ms"]
        before = after + timeline.CLICK_EVERY_S * 1000
        clicks.append({
            "number": number,
            "button": click["button"],
            "read": arrived(click["read"], after, before),
            "handed": (SITE_BASE + film_target(number) + '"') in handed,
            "navigated": arrived(film_target(number), after, before),
            "playing": any(e["target"] == f"/soak/beacon.gif?playing&click={number}" for e in log),
        })
    kills = []
    for kill in soak.acts["kill"]:
        kills.append({**kill, "reloaded": arrived(kill["page"], kill["t_ms"], kill["t_ms"] + 3000)})
    downloads = []
    for download in soak.acts["download"]:
        downloads.append({**download, "requested": arrived("/soak/file.bin", download["t_ms"], download["t_ms"] + 3000)})
    return {"click": clicks, "popup": soak.acts["popup"], "kill": kills, "download": downloads}


def plot(out):
    script = HERE / "plot.gp"
    result = subprocess.run(["gnuplot", "-e", f"csv='{out / 'soak.csv'}'; png='{out / 'soak.png'}'", str(script)],
                            capture_output=True, text=True)
    if result.returncode != 0:
        print("soak: the plot was not drawn: " + result.stderr.strip(), file=sys.stderr)
        return None
    return out / "soak.png"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--minutes", type=float, default=30, help="length of the soak (3 to try it)")
    parser.add_argument("--out", type=pathlib.Path, required=True, help="folder for the CSV, the plot and the logs")
    args = parser.parse_args()

    harness.SERVER = args.server
    harness.SITE_BASE, harness.SECOND_SITE_BASE, harness.FORUM_PAGE_URL = (
        SITE_BASE, "http://127.0.0.2:18480", "http://127.0.0.3:18480/")
    args.out.mkdir(parents=True, exist_ok=True)
    desktop = harness.Desktop().start()
    sound = soak = None
    try:
        sound = sound_server.SoundServer(desktop.tmp / "sound").start()
        site = stage(args.out / "site")
        soak = Soak(desktop, site, args.program, args.out, sound)
        soak.start()
        print(f"soak: {args.minutes:g} minutes of the program pid {soak.run.process.pid} "
              f"on display {desktop.env['DISPLAY']}; figures in {args.out / 'soak.csv'}", flush=True)
        soak.play(args.minutes * 60)
        status = soak.close()
        acts = check_acts(soak)
        whole, partial = soak.downloads_on_disk()
        soak.csv.close()
        picture = plot(args.out)
        (args.out / "acts.json").write_text(json.dumps(acts, indent=1))
        (args.out / "run.json").write_text(json.dumps({
            "minutes": args.minutes, "ended": soak.ended, "exit_status": status,
            "downloads_whole": whole, "downloads_partial": partial}, indent=1))
        report = verdict.judge_folder(args.out)
        (args.out / "verdict.txt").write_text("\n".join(report.lines) + "\n")
        print("\n".join(report.lines))
        if picture is not None:
            print(f"plot: {picture}")
        return 0 if report.met else 1
    finally:
        if soak is not None:
            soak.stop()
        if sound is not None:
            sound.stop()
        desktop.stop()


if __name__ == "__main__":
    sys.exit(main())
