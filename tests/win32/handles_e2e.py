#!/usr/bin/env python3
"""The real Windows program under Wine with a read held at its time limit while the embedded
browser control loads its page: no WinINet handle value reaches a call after it was closed.

usage: handles_e2e.py SITE_SERVER TAVREL_E2E_EXE WINE_EMULATOR

WinINet hands a closed handle's value out again to the next handle made in the process, and the
browser control makes its handles in the program's own process, so a call with a closed value
could act on one of the browser's requests. The program runs with Wine's WinINet trace on; the
first start-up file drips a byte now and then, so its read ends at the (shortened) time limit,
while the browser's request for the home page is answered late, across that limit. The trace
must show no call on a handle value between its close and the next time WinINet hands it out,
and the program must go on as usual: the read ends at the limit, the other six follow, the
window shows, the browser gets its page, and Esc ends the program with status 0.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from wine_test_runner import wait_for

USER_AGENT = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)"
READ_LIMIT_MS = 3000
DRIP_MS = 200
HOME_DELAY_MS = 4000

# pid:tid:trace:wininet:Function (handle ... or Function handle ...
CALL = re.compile(r"^([0-9a-f]+):([0-9a-f]+):trace:wininet:((?:Internet|Http)[A-Za-z]+) \(?([0-9A-Fa-f]{16})\b")
# The calls that hand out a new handle value.
OPENED = re.compile(r"^([0-9a-f]+):[0-9a-f]+:trace:wininet:(?:InternetConnectW|HttpOpenRequestW|InternetOpenUrlW)"
                    r" returning ([0-9A-Fa-f]{16})\b")


def stale_calls(trace_lines):
    """Calls on a handle value after its close and before WinINet handed it out again."""
    closed = {}  # (pid, value) -> the line of its close
    found = []
    for line in trace_lines:
        opened = OPENED.match(line)
        if opened:
            closed.pop((opened.group(1), int(opened.group(2), 16)), None)
            continue
        call = CALL.match(line)
        if not call:
            continue
        pid, function, value = call.group(1), call.group(3), int(call.group(4), 16)
        if value == 0:
            continue
        key = (pid, value)
        if key in closed:
            found.append("%s\n    after %s" % (line.strip(), closed[key]))
        if function == "InternetCloseHandle":
            closed[key] = line.strip()
    return found


def fail(message, program_log=None):
    print("FAIL: " + message)
    if program_log and os.path.exists(program_log):
        with open(program_log, "rb") as f:
            tail = f.read()[-3000:].decode("utf-8", "replace")
        print("-- the end of the program's output:\n" + tail)
    sys.exit(1)


def main():
    server, exe, emulator = sys.argv[1:4]
    if not os.access(server, os.X_OK):
        print("SKIP: no site server at %s (build the Linux side first: cmake --preset default)" % server)
        sys.exit(77)
    if shutil.which("xdotool") is None:
        print("SKIP: xdotool is not installed")
        sys.exit(77)
    prefix = os.environ["TAVREL_WINE_PREFIX"]
    with open(prefix + ".display") as f:
        display = ":" + f.read().strip()

    work = tempfile.mkdtemp(prefix="handles-", dir=os.getcwd())
    root = os.path.join(work, "site")
    os.makedirs(os.path.join(root, "eyy"))
    for name, body in {"eyy/11.txt": b"11", "eyy/22.txt": b"22", "eyy/33.txt": b"33", "eyy/44.txt": b"44",
                       "eyy/55.txt": b"55", "eyy/gonggao.txt": b"notice",
                       "index.html": b"<html><body>home</body></html>"}.items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(body)
    log_path = os.path.join(work, "requests.jsonl")
    ready = os.path.join(work, "ready.json")
    site = subprocess.Popen([server, "--root", root, "--listen", "127.0.0.1:0", "--listen", "127.0.0.2:0",
                             "--log", log_path, "--ready-file", ready,
                             "--fault", "/eyy/biaoti.txt=drip:%d" % DRIP_MS,
                             "--delay", "/=%d" % HOME_DELAY_MS],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)

    def requests():
        try:
            with open(log_path, encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.strip()]
        except (OSError, ValueError):
            return []

    def ours():
        return [r for r in requests() if ("User-Agent: " + USER_AGENT + "\r\n") in r["raw"]]

    def engine():
        return [r for r in requests() if ("User-Agent: " + USER_AGENT + "\r\n") not in r["raw"]]

    program = None
    program_log = os.path.join(work, "program.log")
    try:
        if not wait_for(lambda: os.path.exists(ready), 20):
            fail("the site server did not start")
        with open(ready) as f:
            listeners = json.load(f)["listeners"]
        base, second = listeners[0]["url"], listeners[1]["url"]
        forum = "http://127.0.0.3:%d/" % listeners[0]["port"]

        env = dict(os.environ, DISPLAY=display, TAVREL_KEEP_DISPLAY="1", WINEDEBUG="+pid,+wininet")
        with open(program_log, "wb") as out:
            program = subprocess.Popen([emulator, exe, base, second, forum, str(READ_LIMIT_MS)], env=env,
                                       stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                       start_new_session=True)

        def visible_window():
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname", "tavrel_e2e.exe"],
                                   env=env, capture_output=True, text=True).stdout.split()
            return found[0] if found else None

        window = wait_for(lambda: visible_window() or program.poll() is not None, 90, 0.05)
        if program.poll() is not None:
            fail("the program ended before its window showed (status %s)" % program.returncode, program_log)
        reads = ours()
        targets = [r["target"] for r in reads]
        if targets[:7] != ["/eyy/biaoti.txt", "/eyy/11.txt", "/eyy/22.txt", "/eyy/33.txt", "/eyy/44.txt",
                           "/eyy/55.txt", "/eyy/gonggao.txt"]:
            fail("start-up reads were %s" % targets, program_log)
        held_ms = reads[1]["t_ms"] - reads[0]["t_ms"]
        print("the dripping read was held %d ms (limit %d ms)" % (held_ms, READ_LIMIT_MS))
        if not READ_LIMIT_MS - 100 <= held_ms <= READ_LIMIT_MS + 5000:
            fail("the dripping read ended after %d ms, not at its limit of %d ms" % (held_ms, READ_LIMIT_MS))
        if not wait_for(lambda: any(r["target"] == "/" for r in engine()), 20):
            fail("the browser control never asked for the home page", program_log)
        home = next(r for r in engine() if r["target"] == "/")
        if not home["t_ms"] < reads[0]["t_ms"] + READ_LIMIT_MS < home["t_ms"] + HOME_DELAY_MS:
            fail("the home page's answer did not span the read's time limit: asked %d ms after the read began"
                 % (home["t_ms"] - reads[0]["t_ms"]))
        # The browser has had its late answer.
        time.sleep(HOME_DELAY_MS / 1000 + 1)

        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env)
        subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
        try:
            status = program.wait(30)
        except subprocess.TimeoutExpired:
            fail("Esc did not end the program", program_log)
        if status != 0:
            fail("the program ended with status %d" % status, program_log)

        with open(program_log, "rb") as f:
            trace = f.read().decode("latin-1").splitlines()
        closes = sum(1 for line in trace if ":trace:wininet:InternetCloseHandle " in line)
        if closes == 0:
            fail("the trace shows no WinINet call at all (is Wine's trace channel on?)", program_log)
        stale = stale_calls(trace)
        if stale:
            fail("%d WinINet calls on a closed handle value:\n  %s" % (len(stale), "\n  ".join(stale[:10])))
        print("PASS: %d handle closes, no call on a closed handle value; the read ended at its limit"
              % closes)
    finally:
        if program is not None and program.poll() is None:
            os.killpg(program.pid, signal.SIGKILL)
            program.wait()
        site.terminate()
        try:
            site.wait(10)
        except subprocess.TimeoutExpired:
            site.kill()
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
