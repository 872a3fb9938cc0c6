"""The soak's figures and acts judged against its targets.

Memory: the tree's USS may rise by at most 10 MiB over the last 20 minutes (the last two
thirds of a shorter soak), read as the rise of the least-squares line through the samples of
that stretch, since single samples move with whatever the page is doing at that moment.
Counts (descriptors, threads, toplevel windows, sound streams) must not grow: the highest value in the last
third of that stretch may not exceed the highest in its first third. Every act must have been
carried out, and the program must neither end by itself nor fail to end when closed.

The page process is ended every few minutes, which gives back whatever it held: the totals of
the tree can then look flat while the page process (or a helper that lives and dies with it)
grows all its life. So each process is also followed on its own, by its pid, and one whose
descriptors or threads rise along its life is named with its rate; the helper threads of
JavaScriptCore's garbage collector, which start for a collection and end when idle, are left
out of that.

    python3 bench/soak/verdict.py FOLDER     judges a finished soak's folder again
"""

import csv
import json
import pathlib
import sys
from dataclasses import dataclass, field

import timeline

USS_GROWTH_LIMIT_MIB = 10.0
JUDGED_STRETCH_MIN = 20.0
# A process is followed once three samples show it; a rise of one a minute is not noise.
LIFE_SAMPLES = 3
LIFE_RISE_PER_MIN = 1.0
COUNTS = [("ui_fds", "UI process's open descriptors"), ("tree_fds", "tree's open descriptors"),
          ("ui_threads", "UI process's threads"), ("tree_threads", "tree's threads"),
          ("toplevels_mapped", "mapped toplevel windows"), ("toplevels_all", "toplevel windows, mapped or not"),
          ("sound_streams", "sound streams held open")]


@dataclass
class Report:
    lines: list = field(default_factory=list)
    met: bool = True

    def target(self, met, text):
        self.lines.append(("  met     " if met else "  MISSED  ") + text)
        self.met = self.met and met


def rise_of_fit(times, values):
    """The rise of the least-squares line through (times, values) from the first time to the last."""
    n = len(times)
    mean_t, mean_v = sum(times) / n, sum(values) / n
    spread = sum((t - mean_t) ** 2 for t in times)
    if spread == 0:
        return 0.0
    slope = sum((t - mean_t) * (v - mean_v) for t, v in zip(times, values)) / spread
    return slope * (times[-1] - times[0])


def judged_stretch(samples, minutes):
    stretch_s = min(JUDGED_STRETCH_MIN, minutes * 2 / 3) * 60
    last = samples[-1]["t_s"]
    return [s for s in samples if s["t_s"] >= last - stretch_s - 1]


def _missed(items, key):
    return [item["number"] for item in items if not item[key]]


def _numbers(numbers):
    shown = ", ".join(str(n) for n in numbers[:20])
    return shown + (f" and {len(numbers) - 20} more" if len(numbers) > 20 else "")


def lives(detail):
    """{(pid, program): [(minute, figures)]} from the per-process samples."""
    found = {}
    for sample in detail:
        for process in sample["processes"]:
            found.setdefault((process["pid"], process["program"]), []).append((sample["minute"], process))
    return found


def judge_lives(report, detail, clicks_per_min):
    growing = []
    for (pid, program), life in sorted(lives(detail).items(), key=lambda item: item[1][0][0]):
        if len(life) < LIFE_SAMPLES:
            continue
        minutes = [minute for minute, _ in life]
        for key, what in [("fds", "descriptors"), ("threads", "threads")]:
            # The collector's helpers come and go with collections (samples of older soaks
            # do not count them apart).
            values = [figures[key] - (figures.get("gc_helper_threads", 0) if key == "threads" else 0)
                      for _, figures in life]
            per_min = rise_of_fit(minutes, values) / (minutes[-1] - minutes[0])
            if per_min >= LIFE_RISE_PER_MIN:
                growing.append(f"{program} (pid {pid}, minutes {minutes[0]}-{minutes[-1]}): {what} "
                               f"{values[0]} -> {values[-1]}, {per_min:+.1f} a minute "
                               f"({per_min / clicks_per_min:+.2f} a click)")
    report.target(not growing, "no process's descriptors or threads rise along its life"
                  + "".join("\n            " + line for line in growing))


def judge_page_processes(report, detail, kills):
    """Every page process seen should have been started by the engine after one of our kills."""
    seen = {process["pid"] for sample in detail for process in sample["processes"]
            if process["program"] == "WebKitWebProcess"}
    # Samples come once a minute, so a page process that lived less than that may be missed.
    report.target(len(seen) <= len(kills) + 1,
                  f"{len(seen)} page processes seen in the samples for {len(kills)} ended on purpose")


def toolkit_complaints(program_log):
    """The distinct GLib/GTK warnings and criticals in the program's stderr, with their counts."""
    counts = {}
    if program_log.exists():
        for line in program_log.read_text(errors="replace").splitlines():
            if "-CRITICAL **" in line or "-WARNING **" in line:
                text = line.split("**", 1)[1].split(":", 2)[-1].strip()
                counts[text] = counts.get(text, 0) + 1
    return counts


def judge(samples, acts, ended, exit_status, downloads_whole, downloads_partial, minutes, detail=()):
    report = Report()
    report.lines.append(f"soak of {minutes:g} minutes: {len(samples)} samples, {len(acts['click'])} clicks, "
                        f"{len(acts['popup'])} pop-ups, {len(acts['kill'])} page process ends, "
                        f"{len(acts['download'])} downloads")
    if ended is not None:
        report.target(False, f"the program ended by itself {ended[0]:.0f} s into the soak, status {ended[1]}")
    else:
        report.target(exit_status == 0, f"no crash; closed with Esc at the end, exit status {exit_status}")

    stretch = judged_stretch(samples, minutes) if samples else []
    if len(stretch) >= 3:
        span_min = (stretch[-1]["t_s"] - stretch[0]["t_s"]) / 60
        times = [s["t_s"] for s in stretch]
        uss = [s["tree_uss_mib"] for s in stretch]
        rss = [s["ui_rss_mib"] for s in stretch]
        rise = rise_of_fit(times, uss)
        report.lines.append(f"over the last {span_min:.0f} minutes (minute {stretch[0]['minute']} to {stretch[-1]['minute']}):")
        report.target(rise <= USS_GROWTH_LIMIT_MIB,
                      f"tree USS grew {rise:+.1f} MiB along its fitted line (limit {USS_GROWTH_LIMIT_MIB:g}); "
                      f"{uss[0]:.1f} -> {uss[-1]:.1f} MiB sample to sample, {min(uss):.1f} to {max(uss):.1f}")
        if "tree_private_dirty_mib" in stretch[0]:
            dirty = [s["tree_private_dirty_mib"] for s in stretch]
            dirty_rise = rise_of_fit(times, dirty)
            report.lines.append(f"          of which written (private dirty) {dirty[0]:.1f} -> {dirty[-1]:.1f} MiB, "
                                f"fitted {dirty_rise:+.1f} MiB; clean {rise - dirty_rise:+.1f} MiB (library pages that "
                                "other programs on the machine share or stop sharing move it)")
        report.lines.append(f"          UI process RSS {rss[0]:.1f} -> {rss[-1]:.1f} MiB, fitted {rise_of_fit(times, rss):+.1f} MiB")
        third = max(1, len(stretch) // 3)
        for key, what in COUNTS:
            values = [s[key] for s in stretch]
            early, late = max(values[:third]), max(values[-third:])
            report.target(late <= early, f"{what}: highest {early} early, {late} late "
                          f"({values[0]} -> {values[-1]}, {min(values)} to {max(values)})")
    else:
        report.target(False, f"too few samples to judge growth ({len(stretch)})")
    judge_lives(report, detail, 60 / timeline.CLICK_EVERY_S)
    judge_page_processes(report, detail, acts["kill"])

    clicks = acts["click"]
    for key, what in [("read", "read their address file"), ("handed", "handed their address to the browser"),
                      ("navigated", "loaded their page"), ("playing", "started their page's film")]:
        missed = _missed(clicks, key)
        report.target(not missed, f"{len(clicks) - len(missed)} of {len(clicks)} clicks {what}"
                      + (f"; not clicks {_numbers(missed)}" if missed else ""))
    popups = acts["popup"]
    for key, what in [("opened", "opened"), ("loaded", "loaded their page"), ("closed", "closed again")]:
        missed = _missed(popups, key)
        report.target(not missed, f"{len(popups) - len(missed)} of {len(popups)} pop-ups {what}"
                      + (f"; not pop-ups {_numbers(missed)}" if missed else ""))
    kills = acts["kill"]
    missed = [k["number"] for k in kills if not k["pids"] or not k["reloaded"]]
    report.target(not missed, f"{len(kills) - len(missed)} of {len(kills)} page process ends were followed by "
                  "the page loaded again" + (f"; not ends {_numbers(missed)}" if missed else ""))
    downloads = acts["download"]
    missed = _missed(downloads, "requested")
    report.target(not missed and downloads_whole == len(downloads) and downloads_partial == 0,
                  f"{len(downloads) - len(missed)} of {len(downloads)} downloads requested, {downloads_whole} whole "
                  f"files saved, {downloads_partial} partial files left")
    report.lines.append("verdict: " + ("every target met" if report.met else "targets missed"))
    return report


def judge_folder(folder):
    """Judges the files a soak left in folder: soak.csv, processes.jsonl, acts.json, run.json."""
    folder = pathlib.Path(folder)
    with open(folder / "soak.csv", newline="") as table:
        samples = [{key: float(value) if "." in value else int(value) for key, value in row.items()}
                   for row in csv.DictReader(table)]
    detail = [json.loads(line) for line in (folder / "processes.jsonl").read_text().splitlines() if line]
    acts = json.loads((folder / "acts.json").read_text())
    run = json.loads((folder / "run.json").read_text())
    report = judge(samples, acts, ended=run["ended"], exit_status=run["exit_status"],
                   downloads_whole=run["downloads_whole"], downloads_partial=run["downloads_partial"],
                   minutes=run["minutes"], detail=detail)
    complaints = toolkit_complaints(folder / "program" / "program.log")
    report.lines.insert(-1, f"GLib and GTK warnings in the program's stderr (not a target): {sum(complaints.values())}"
                        + "".join(f"\n          {count} x {text}" for text, count in sorted(complaints.items())[:8]))
    return report


if __name__ == "__main__":
    verdict = judge_folder(sys.argv[1])
    print("\n".join(verdict.lines))
    sys.exit(0 if verdict.met else 1)
