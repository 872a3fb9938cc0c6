#!/usr/bin/python3
"""Peak resident memory of Tavrel's UI process when the site serves huge texts.

For each program given and each profile, the program starts against the demo site on loopback
with the profile's files replaced, maps its window, draws it and keeps running for a moment;
then the UI process's peak resident set (VmHWM) is read and the program is closed (Esc). The
engine's page and network processes are not counted: they never see these texts.
Prints the median of the runs per program and profile; it is a report, not a pass/fail test.
"""

import argparse
import json
import pathlib
import shutil
import statistics
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tests" / "e2e"))
import harness  # noqa: E402

MIB = 1024 * 1024
SETTLE_S = 2.0


def repeated_to(size, unit):
    return (unit * (size // len(unit) + 1))[:size]


def notice_text(size):
    # Chinese, ASCII, marks and line breaks, as a site's notice might hold them; cut to exactly
    # `size` bytes (a cut GBK character at the very end is one invalid byte).
    return repeated_to(size, "今天更新了电影和电视剧 Tavrel &&ok 第&1集\r\n".encode("gbk"))


PROFILES = {
    "demo texts": {},
    "64 MiB notice": {"/eyy/gonggao.txt": lambda: notice_text(64 * MIB)},
    "64 MiB notice, Chinese only": {"/eyy/gonggao.txt": lambda: repeated_to(64 * MIB, "今天更新".encode("gbk"))},
    "20 MiB title, caption and notice": {
        "/eyy/biaoti.txt": lambda: notice_text(20 * MIB),
        "/eyy/11.txt": lambda: notice_text(20 * MIB),
        "/eyy/gonggao.txt": lambda: notice_text(20 * MIB),
    },
}


def peak_rss_mib(pid):
    try:
        status = pathlib.Path(f"/proc/{pid}/status").read_text()
    except OSError:
        return float("nan")
    for line in status.splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) / 1024
    return float("nan")


def median_peak(runs):
    peaks = [r["peak_rss_mib"] for r in runs if "failed" not in r]
    if not peaks:
        return "no window"
    return f"{statistics.median(peaks):7.1f} MiB" + ("" if all(r["exit_status"] == 0 for r in runs) else " (did not end)")


def one_run(program, desktop, site, workdir, patience_s):
    server = harness.SiteServer(desktop, site).start()
    run = harness.Program(desktop, workdir, program=program).start()
    try:
        started = time.monotonic()
        try:
            run.wait_mapped(timeout=300)
        except AssertionError as error:
            return {"peak_rss_mib": float("nan"), "mapped_s": None, "ended_s": None,
                    "exit_status": run.process.poll(), "failed": str(error)}
        mapped_s = time.monotonic() - started
        time.sleep(SETTLE_S)
        # The peak may come after the map (the first paint lays the texts out): keep reading
        # until the program has handled Esc and ended, or patience runs out.
        peak = peak_rss_mib(run.process.pid)
        run.key("Escape")
        deadline = time.monotonic() + patience_s
        status = None
        while time.monotonic() < deadline:
            status = run.process.poll()
            if status is not None:
                break
            peak = max(peak, peak_rss_mib(run.process.pid))
            time.sleep(0.2)
        ended_s = time.monotonic() - started if status is not None else None
        return {"peak_rss_mib": peak, "mapped_s": mapped_s, "ended_s": ended_s, "exit_status": status}
    finally:
        run.stop()
        server.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", action="append", required=True, help="NAME=PATH, may be repeated")
    parser.add_argument("--server", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--json", type=pathlib.Path)
    parser.add_argument("--profile", action="append", choices=sorted(PROFILES), help="only these profiles")
    parser.add_argument("--patience", type=float, default=120, help="seconds to wait for Esc to end a run")
    args = parser.parse_args()
    programs = dict(entry.split("=", 1) if "=" in entry else (entry, entry) for entry in args.program)

    harness.SERVER = args.server
    harness.SITE_BASE, harness.SECOND_SITE_BASE, harness.FORUM_PAGE_URL = (
        "http://127.0.0.1:18480", "http://127.0.0.2:18480", "http://127.0.0.3:18480/")
    desktop = harness.Desktop().start()
    report = {}
    try:
        template = harness.stage_site(desktop.tmp / "template")
        for profile, files in PROFILES.items():
            if args.profile and profile not in args.profile:
                continue
            site = desktop.tmp / "site"
            shutil.rmtree(site, ignore_errors=True)
            shutil.copytree(template, site)
            for path, make in files.items():
                (site / "main" / path.lstrip("/")).write_bytes(make())
            for index in range(args.runs):
                for name, program in programs.items():
                    workdir = desktop.tmp / f"run-{name}-{index}"
                    workdir.mkdir()
                    figures = one_run(program, desktop, site, workdir, args.patience)
                    report.setdefault(profile, {}).setdefault(name, []).append(figures)
                    if "failed" in figures:
                        print(f"{profile:34s} {name:10s} run {index + 1}: {figures['failed']}", flush=True)
                    else:
                        ended = (f"ended {figures['ended_s']:6.2f} s after exec, status {figures['exit_status']}"
                                 if figures["exit_status"] is not None else "still running at the end of patience")
                        print(f"{profile:34s} {name:10s} run {index + 1}: peak {figures['peak_rss_mib']:7.1f} MiB, "
                              f"mapped {figures['mapped_s']:6.2f} s, {ended}", flush=True)
                    shutil.rmtree(workdir, ignore_errors=True)
        print(f"\nmedians of {args.runs} runs: peak resident memory of the UI process (VmHWM)")
        for profile, by_program in report.items():
            cells = "  ".join(f"{name} {median_peak(runs)}" for name, runs in by_program.items())
            print(f"  {profile:34s} {cells}")
        if args.json:
            args.json.write_text(json.dumps(report, indent=2))
    finally:
        desktop.stop()


if __name__ == "__main__":
    main()
