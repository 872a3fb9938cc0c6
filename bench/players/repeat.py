"""Plays one player's course (tests/players) again and again in the real program and counts how
often the film stops: at the start, after the seek to the middle or after one of the twenty
seeks. Each run is a fresh program on a fresh copy of the site; the sound server, window
manager and X server are the module's.

    TAVREL_E2E_PROGRAM=build/default/tests/e2e/tavrel-e2e \\
    TAVREL_E2E_SERVER=build/default/tests/support/tavrel-site-server \\
    tests/e2e/isolated.sh /usr/bin/python3 bench/players/repeat.py video.js hls-ts --runs 20 [--env NAME=VALUE]...

Prints one line per run and the tally; with --env the program runs with those variables
(for instance WEBKIT_GST_ENABLE_AUDIO_MIXER=1 to compare the engine's mixer). With
--course start a run ends once the film has played 3 s from its start, to count many starts;
--keep-logs DIR keeps the program's stderr (GST_DEBUG's lines) of each run that stopped, and
--count TEXT counts its lines holding TEXT in every run (with GST_DEBUG=webkitmseplayer:5 and
"Requested seek", the seeks each start sent to the engine)."""

import argparse
import json
import pathlib
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "players"))

import players_harness  # noqa: E402


def descendants(pid):
    """Every process started, directly or not, by `pid`."""
    children = {}
    for status in pathlib.Path("/proc").glob("[0-9]*/status"):
        try:
            fields = dict(line.split(":\t", 1) for line in status.read_text().splitlines() if ":\t" in line)
            children.setdefault(int(fields["PPid"]), []).append((int(status.parent.name), fields["Name"].strip()))
        except (OSError, KeyError, ValueError):
            continue
    found, queue = [], [pid]
    while queue:
        for child in children.get(queue.pop(), []):
            found.append(child)
            queue.append(child[0])
    return found


def web_process_stacks(program_pid):
    """Every thread's stack of the program's own page processes, from gdb."""
    stacks = {}
    for pid, name in descendants(program_pid):
        if name.startswith("WebKitWebProces"):
            result = subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt 40"],
                                    capture_output=True, text=True, timeout=120)
            stacks[str(pid)] = result.stdout
    return stacks


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("player")
    parser.add_argument("kind")
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--env", action="append", default=[])
    parser.add_argument("--json", help="write every run's outcome and its last reports here")
    parser.add_argument("--stacks", action="store_true", help="on a stop, keep the page process's thread stacks (gdb)")
    parser.add_argument("--course", choices=("full", "start"), default="full",
                        help="full: start, middle, twenty seeks and the fullscreen button; "
                             "start: until the film has played 3 s")
    parser.add_argument("--keep-logs", help="a folder for the program's stderr of each run that stopped")
    parser.add_argument("--count", help="count the lines of the program's stderr that hold this text, in every run")
    parser.add_argument("--keep-from", type=int, help="with --keep-logs and --count, keep also the runs counting this many")
    args = parser.parse_args()
    environment = dict(item.split("=", 1) for item in args.env)

    outcomes = []

    class Run(players_harness.FilmCase):
        def runTest(self):  # noqa: N802
            started = time.monotonic()
            self.open_film(args.player, args.kind, environment=environment)
            outcome = {"run": len(outcomes) + 1, "result": "ok"}
            try:
                if args.course == "start":
                    start = self.wait_report({"passed-3s"}, timeout=30)
                    if start["seekings"] != start["seekeds"]:
                        outcome["result"] = "unpaired-seek"
                        outcome["detail"] = start
                else:
                    self.wait_report({"seeks-done"}, timeout=60)
                if outcome["result"] == "ok" and not self.heard():
                    outcome["result"] = "silent"
                if outcome["result"] == "ok" and args.course == "full":
                    self.fullscreen_and_back()
            except AssertionError as error:
                stuck = [r for r in self.reports() if r["ev"] in ("stuck", "player-error")]
                outcome["result"] = stuck[0]["ev"] if stuck else "no-report"
                outcome["detail"] = stuck[0] if stuck else str(error)[:300]
                outcome["sink_inputs"] = self.sound.sink_inputs()
                if args.stacks:
                    outcome["stacks"] = web_process_stacks(self.program.process.pid)
                outcome["last"] = self.reports()[-6:]
                if args.keep_logs:
                    kept = pathlib.Path(args.keep_logs)
                    kept.mkdir(parents=True, exist_ok=True)
                    self.program.stop()
                    shutil.copyfile(self.work / "program.log", kept / f"run-{outcome['run']}.log")
            if args.count:
                self.program.stop()
                outcome["count"] = sum(args.count in line for line in self.program.stderr_lines())
                if args.keep_logs and args.keep_from is not None and outcome["count"] >= args.keep_from:
                    kept = pathlib.Path(args.keep_logs)
                    kept.mkdir(parents=True, exist_ok=True)
                    shutil.copyfile(self.work / "program.log", kept / f"run-{outcome['run']}.log")
            outcome["seconds"] = round(time.monotonic() - started, 1)
            outcomes.append(outcome)
            print(json.dumps({k: outcome[k] for k in ("run", "result", "seconds", "count", "detail") if k in outcome}),
                  flush=True)

    players_harness.setUpModule()
    try:
        for _ in range(args.runs):
            unittest.TextTestRunner(stream=open("/dev/null", "w"), verbosity=0).run(Run())
    finally:
        players_harness.tearDownModule()
    failed = [o for o in outcomes if o["result"] != "ok"]
    print(f"{args.player} {args.kind} {' '.join(args.env)}: {len(failed)} of {len(outcomes)} runs stopped")
    if args.json:
        pathlib.Path(args.json).write_text(json.dumps(outcomes, indent=1))


if __name__ == "__main__":
    main()
