#!/usr/bin/env python3
"""An address from the site reaches the user's browser as one argument, whatever bytes it holds.

usage: desktop_open_test.py SITE_SERVER TAVREL_E2E_EXE ARGV_RECORDER_EXE

A browser registered the old way, with an unquoted %1 ("browser.exe %1"), gets the address
pasted into its command line; a space or a control byte in it would split it into arguments of
their own (an option, a file to open). In a copy of the test prefix, a recorder of its arguments
is registered so for http and https; the real program starts against the site server, and a
click on 按钮6 opens the address of /wangzhi.txt, which holds spaces, control bytes, quotes, a
tab and a line end. The recorder must be started once, with exactly one argument: the address
with those bytes as %XX (the tab and the trailing line end dropped, as a browser drops them).
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

from private_wine import PrivateWine
from wine_test_runner import wait_for, windows_path

# Where the client area starts inside the window that Wine draws (dialog frame, caption bar),
# and 按钮6's rectangle in it.
CLIENT_OFFSET = (3, 22)
BUTTON6 = (621, 476, 80, 28)


def recorded_calls(path):
    calls, current = [], None
    try:
        with open(path) as f:
            lines = f.read().splitlines()
    except OSError:
        return []
    for line in lines:
        word, _, value = line.partition(" ")
        if word == "call":
            current = []
        elif word == "arg" and current is not None:
            current.append(bytes.fromhex(value).decode("utf-8", "replace"))
        elif word == "end" and current is not None:
            calls.append(current)
            current = None
    return calls


def main():
    server, exe, recorder = sys.argv[1:4]
    if not os.access(server, os.X_OK):
        print("SKIP: no site server at %s (build the Linux side first: cmake --preset default)" % server)
        return 77
    for tool in ("xdotool", "xwininfo", "Xvfb"):
        if shutil.which(tool) is None:
            print("SKIP: %s is not installed" % tool)
            return 77
    work = tempfile.mkdtemp(prefix="desktop-open-", dir=os.getcwd())
    root = os.path.join(work, "site")
    os.makedirs(os.path.join(root, "eyy"))
    log, ready = os.path.join(work, "requests.jsonl"), os.path.join(work, "ready.json")
    argv_log = os.path.join(work, "argv.log")
    site = subprocess.Popen([server, "--root", root, "--listen", "127.0.0.1:0", "--listen", "127.0.0.2:0",
                             "--log", log, "--ready-file", ready], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    program = None
    try:
        if not wait_for(lambda: os.path.exists(ready), 20):
            print("FAIL: the site server did not start")
            return 1
        with open(ready) as f:
            listeners = json.load(f)["listeners"]
        base, second = listeners[0]["url"], listeners[1]["url"]
        forum = "http://127.0.0.3:%d/" % listeners[0]["port"]
        address = base + '/outside page.html?q=a b\x01c"d"\x7fe\tf\x1fg\r\n'
        expected = base + "/outside%20page.html?q=a%20b%01c%22d%22%7Fef%1Fg"
        for name in ("eyy/biaoti.txt", "eyy/11.txt", "eyy/22.txt", "eyy/33.txt", "eyy/44.txt", "eyy/55.txt",
                     "eyy/gonggao.txt"):
            with open(os.path.join(root, name), "wb") as f:
                f.write(name.encode())
        with open(os.path.join(root, "wangzhi.txt"), "wb") as f:
            f.write(address.encode("latin-1"))

        with PrivateWine(os.environ["TAVREL_WINE_PREFIX"], work) as wine:
            handler = '"%s" %%1' % windows_path(recorder)
            for scheme in ("http", "https"):
                wine.run("reg", "add", "HKCR\\%s\\shell\\open\\command" % scheme, "/ve", "/d", handler, "/f",
                         check=True)
            env = wine.env(TAVREL_ARGV_LOG=windows_path(argv_log))
            program = wine.start(exe, base, second, forum, log_path=os.path.join(work, "program.log"), env=env)
            window = wine.wait_for_window("tavrel_e2e.exe", program)
            if program.poll() is not None or not window:
                print("FAIL: the program showed no window (status %s)" % program.poll())
                return 1
            geometry = subprocess.run(["xwininfo", "-id", window], env=env, capture_output=True, text=True).stdout
            fields = dict(line.strip().split(":", 1) for line in geometry.splitlines() if ":" in line)
            left, top = int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"])
            x = left + CLIENT_OFFSET[0] + BUTTON6[0] + BUTTON6[2] // 2
            y = top + CLIENT_OFFSET[1] + BUTTON6[1] + BUTTON6[3] // 2
            subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], env=env, check=True)
            if not wait_for(lambda: recorded_calls(argv_log), 30):
                print("FAIL: the registered browser was never started")
                return 1
            # A second start would come from the same click: give it the time to show.
            wait_for(lambda: len(recorded_calls(argv_log)) > 1, 1.0)
            calls = recorded_calls(argv_log)
            print("the browser was started %d time(s) with %s" % (len(calls), calls))
            if calls != [[expected]]:
                print("FAIL: expected one start with the one argument %r" % expected)
                return 1
            subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env)
            subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
            try:
                status = program.wait(20)
            except subprocess.TimeoutExpired:
                print("FAIL: Esc did not end the program")
                return 1
            if status != 0:
                print("FAIL: the program ended with status %d" % status)
                return 1
    finally:
        if program is not None and program.poll() is None:
            os.killpg(program.pid, 9)
            program.wait()
        site.terminate()
        site.wait(10)
        shutil.rmtree(work, ignore_errors=True)
    print("PASS: the address reached the browser as one argument")
    return 0


if __name__ == "__main__":
    sys.exit(main())
