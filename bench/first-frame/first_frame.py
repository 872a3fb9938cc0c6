#!/usr/bin/python3
"""How often an MP4 film on the site never leaves its first frame.

Each play is one fresh start of the real program (or of the bare engine window) on a page that
holds nothing but `<video src=film.mp4 autoplay>`: a 720p H.264 film with an AAC tone, its sound
going to a PulseAudio server of the run's own with a null sink. The page reports its film's
events and currentTime to the site server, whose log is read here: a play that reported
`playing` and whose currentTime has not moved a few seconds later is stalled. A report, not a
test; the figures go to stdout, every play's details to plays.jsonl in the output folder.
"""

import argparse
import contextlib
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tests" / "e2e"))
sys.path.insert(0, str(HERE.parents[1] / "bench" / "soak"))
import harness  # noqa: E402
import sound_server  # noqa: E402

# The page reports every event of its film and, four times a second, where it stands.
FILM_PAGE = """<!doctype html><html><head><meta charset=utf-8><title>film</title></head>
<body style="margin:0;background:#000">
<video id=v src="/film.mp4" autoplay{muted} width=640 height=360 style="position:fixed;left:0;top:0"></video>
<script>
const play = Math.random().toString(36).slice(2);
const say = what => { fetch('/report?play=' + play + '&' + what + '&t=' + v.currentTime.toFixed(3) +
                            '&paused=' + v.paused + '&state=' + v.readyState, {cache: 'no-store'}).catch(() => {}); };
for (const e of ['loadedmetadata', 'canplay', 'playing', 'waiting', 'stalled', 'pause', 'error', 'ended'])
  v.addEventListener(e, () => say('event=' + e));
v.play().catch(e => say('event=refused-' + e.name));
// Where a film may not start with its sound by itself, a click starts it.
document.addEventListener('click', () => { if (v.paused) v.play().catch(e => say('event=refused-' + e.name)); });
setInterval(() => say('event=tick'), 250);
</script></body></html>
"""


def make_film(path, seconds, faststart):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
                    "-f", "lavfi", "-i", f"testsrc2=size=1280x720:rate=30",
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                    "-t", str(seconds), "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                    "-profile:v", "high", "-c:a", "aac", "-b:a", "128k",
                    *(["-movflags", "+faststart"] if faststart else []), str(path)],
                   check=True)


def stage(root, film_seconds, faststart, muted):
    for name in ("main", "second", "forum"):
        (root / name).mkdir(parents=True, exist_ok=True)
    page = FILM_PAGE.replace("{muted}", " muted" if muted else "")
    (root / "main" / "index.html").write_text(page)
    (root / "main" / "film.html").write_text(page)
    make_film(root / "main" / "film.mp4", film_seconds, faststart)


class Log:
    def __init__(self, path):
        self.path = path

    def reports(self, since_ms):
        out = []
        if not self.path.exists():
            return out
        for line in self.path.read_text(encoding="utf-8", errors="replace").splitlines():
            with contextlib.suppress(ValueError):
                entry = json.loads(line)
                if entry["t_ms"] >= since_ms and entry["target"].startswith("/report?"):
                    fields = dict(part.split("=", 1) for part in entry["target"][len("/report?"):].split("&") if "=" in part)
                    fields["t_ms"] = entry["t_ms"]
                    out.append(fields)
        return out


def hold_sound_server(sound, log, since_ms, seconds, after_event):
    """Stops the sound server for a while from the moment the page reports an event."""
    harness.poll(lambda: any(r.get("event") == after_event for r in log.reports(since_ms)),
                 timeout=20, interval=0.005, what=f"the film's {after_event}")
    os.kill(sound.process.pid, signal.SIGSTOP)
    try:
        time.sleep(seconds)
    finally:
        os.kill(sound.process.pid, signal.SIGCONT)


def judge(reports, watch_s):
    """The play's verdict from its reports: 'moving', 'stalled' (playing, yet time stays), ..."""
    playing = [r for r in reports if r.get("event") == "playing"]
    if not playing:
        errors = [r["event"] for r in reports if r.get("event", "").startswith(("error", "refused"))]
        return ("error" if errors else "no-playing"), None
    since = playing[0]["t_ms"]
    later = [r for r in reports if r["t_ms"] >= since + watch_s * 1000]
    moved = max((float(r.get("t", 0)) for r in reports), default=0.0)
    if not later:
        return "unfinished", moved
    return ("moving" if moved > 0.5 else "stalled"), moved


def start_delay_s(reports):
    """Seconds from the first `playing` until the film's time had passed 0.1 s (None: never)."""
    playing = next((r["t_ms"] for r in reports if r.get("event") == "playing"), None)
    moved = next((r["t_ms"] for r in reports if playing is not None and r["t_ms"] >= playing
                  and float(r.get("t", 0)) > 0.1), None)
    return None if moved is None else (moved - playing) / 1000.0


def run(args):
    out = pathlib.Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    work = pathlib.Path(tempfile.mkdtemp(prefix="tavrel-first-frame-"))
    desktop = harness.Desktop().start()
    sound = sound_server.SoundServer(work / "sound").start()
    site = work / "site"
    stage(site, args.film_seconds, args.faststart, args.muted)
    log_path = work / "requests.jsonl"
    ready = work / "server.ready"
    server_argv = [args.server, "--log", str(log_path), "--ready-file", str(ready)]
    for base, name in ((args.site_base, "main"), (args.second_site_base, "second"), (args.forum_base, "forum")):
        host, port = harness.host_port(base)
        server_argv += ["--listen", f"{host}:{port}={site / name}"]
    server = harness.spawn(server_argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    harness.poll(ready.exists, timeout=10, what="the site server")
    log = Log(log_path)
    counts = {}
    plays = []
    try:
        for number in range(1, args.plays + 1):
            play_dir = out / f"play-{number:03d}"
            shutil.rmtree(play_dir, ignore_errors=True)
            play_dir.mkdir()
            environment = {"PULSE_SERVER": sound.address}
            environment.update(dict(pair.split("=", 1) for pair in args.engine_env))
            if args.gst_debug:
                environment["GST_DEBUG"] = args.gst_debug
                environment["GST_DEBUG_NO_COLOR"] = "1"
                (play_dir / "dot").mkdir()
                environment["GST_DEBUG_DUMP_DOT_DIR"] = str(play_dir / "dot")
            if args.bare:
                program = harness.Program(desktop, play_dir, program=args.bare, environment=environment)
                env = program._prepare_home()
                program.started_ms = harness.monotonic_ms()
                with open(play_dir / "program.log", "w") as stderr:
                    program.process = harness.spawn([args.bare, args.site_base + "/film.html"], env=env,
                                                    stdout=subprocess.DEVNULL, stderr=stderr)
                program.wait_mapped()
                if not args.muted:
                    # The engine's default lets a film start with its sound only after a click.
                    harness.poll(lambda: any(r.get("event") == "canplay" for r in log.reports(program.started_ms)),
                                 timeout=20, what="the film to be ready")
                    x, y, _, _ = program.geometry()
                    program.click_at(x + 100, y + 100)
            else:
                program = harness.Program(desktop, play_dir, program=args.program, environment=environment)
                program.start()
            started = program.started_ms
            if args.hold_sound > 0:
                hold_sound_server(sound, log, started, args.hold_sound, args.hold_after)
            try:
                # Up to 20 s for the film to start, then watch_s of playing.
                deadline = time.monotonic() + 20 + args.watch
                while time.monotonic() < deadline:
                    verdict, _ = judge(log.reports(started), args.watch)
                    if verdict in ("moving", "stalled", "error"):
                        break
                    time.sleep(0.25)
                reports = log.reports(started)
                verdict, moved = judge(reports, args.watch)
                if verdict == "stalled":
                    # The sound server's view of the stream while it stands still.
                    (play_dir / "sink-inputs.txt").write_text(sound._pactl("list", "sink-inputs") or "")
            finally:
                program.stop()
            (play_dir / "reports.jsonl").write_text("".join(json.dumps(r) + "\n" for r in reports))
            counts[verdict] = counts.get(verdict, 0) + 1
            events = [r["event"] for r in reports if r.get("event") != "tick"]
            record = {"play": number, "verdict": verdict, "max_time_s": moved,
                      "start_delay_s": start_delay_s(reports), "events": events}
            plays.append(record)
            delay = record["start_delay_s"]
            print(f"play {number:3d}: {verdict:10s} max currentTime {moved}"
                  f"{'' if delay is None else f', moving {delay:.2f} s after playing'}", flush=True)
            if verdict == "moving" and not args.keep_all:
                shutil.rmtree(play_dir, ignore_errors=True)
    finally:
        harness.stop_group(server)
        with contextlib.suppress(OSError):
            shutil.copyfile(log_path, out / "requests.jsonl")
        sound.stop()
        desktop.stop()
        shutil.rmtree(work, ignore_errors=True)
    (out / "plays.jsonl").write_text("".join(json.dumps(p) + "\n" for p in plays))
    stalled = counts.get("stalled", 0)
    total = len(plays)
    delays = sorted(p["start_delay_s"] for p in plays if p["start_delay_s"] is not None)
    print(f"{'bare window' if args.bare else 'program'}: {stalled} of {total} plays stalled at the first frame"
          f" ({100.0 * stalled / max(total, 1):.0f} %);"
          f" verdicts: {json.dumps(counts, sort_keys=True)}")
    if delays:
        print(f"time from 'playing' to a moving film: median {delays[len(delays) // 2]:.2f} s, max {delays[-1]:.2f} s"
              f" ({len(delays)} plays)")
    print(f"details: {out}")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", help="the program, built for --site-base")
    parser.add_argument("--bare", help="the bare engine window instead of the program")
    parser.add_argument("--server", required=True)
    parser.add_argument("--plays", type=int, default=50)
    parser.add_argument("--watch", type=float, default=5.0, help="seconds of playing before the verdict")
    parser.add_argument("--film-seconds", type=int, default=30)
    parser.add_argument("--engine-env", action="append", default=[], metavar="NAME=VALUE",
                        help="an environment variable for the program and its engine's processes")
    parser.add_argument("--muted", action="store_true",
                        help="a muted film, which the engine's default lets start by itself in the bare window")
    parser.add_argument("--faststart", action="store_true", help="the film's index before its data")
    parser.add_argument("--gst-debug", default="", help="GST_DEBUG for the engine's processes")
    parser.add_argument("--hold-sound", type=float, default=0.0,
                        help="seconds for which the sound server is stopped (SIGSTOP) as each play starts")
    parser.add_argument("--hold-after", default="waiting", help="the film event that starts the hold")
    parser.add_argument("--keep-all", action="store_true", help="keep the folders of plays that went well too")
    parser.add_argument("--site-base", default="http://127.0.0.1:18480")
    parser.add_argument("--second-site-base", default="http://127.0.0.2:18480")
    parser.add_argument("--forum-base", default="http://127.0.0.3:18480/")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    if not args.program and not args.bare:
        parser.error("--program or --bare")
    os.environ.setdefault("LC_ALL", "C.UTF-8")
    return run(args)


if __name__ == "__main__":
    sys.exit(main())
