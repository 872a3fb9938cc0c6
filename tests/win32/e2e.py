#!/usr/bin/env python3
"""The real Windows program end to end under Wine, driven from outside.

usage: e2e.py SITE_SERVER TAVREL_E2E_EXE WINE_EMULATOR

The program (tavrel_e2e.exe: tavrel.exe's entry and window, aimed by its command line at the
test server) starts against the loopback site server. The test checks, from the server's log,
the X display and a fake xdg-open: the seven start-up reads in order, the window appearing only
after the last of them, its size, the embedded browser's own request for the home page, a
click's read and the browser's request for the page it names, the two buttons that open the
desktop's browser, 按钮8's page on the second host, and Esc ending the program with status 0.
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from wine_test_runner import wait_for

USER_AGENT = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)"
STARTUP = ["/eyy/biaoti.txt", "/eyy/11.txt", "/eyy/22.txt", "/eyy/33.txt", "/eyy/44.txt", "/eyy/55.txt",
           "/eyy/gonggao.txt"]
NOTICE_DELAY_MS = 1500
LONG_READ_MS = 30000
# Where the client area starts inside the window that Wine draws: the 3-pixel dialog frame and
# the 19-pixel caption bar.
CLIENT_OFFSET = (3, 22)


PROGRAM_LOG = None


def fail(message):
    print("FAIL: " + message)
    if PROGRAM_LOG and os.path.exists(PROGRAM_LOG):
        with open(PROGRAM_LOG, "rb") as f:
            print("-- the program's output (Wine's messages):\n" + f.read()[-4000:].decode("utf-8", "replace"))
    sys.exit(1)


class Log:
    def __init__(self, path):
        self.path = path

    def requests(self):
        try:
            with open(self.path, encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.strip()]
        except (OSError, ValueError):
            return []

    def ours(self):
        """The requests of the program's own HTTP client (not the browser engine's)."""
        return [r for r in self.requests() if ("User-Agent: " + USER_AGENT + "\r\n") in r["raw"]]

    def engine(self):
        return [r for r in self.requests() if ("User-Agent: " + USER_AGENT + "\r\n") not in r["raw"]]


def gbk(text):
    return text.encode("gbk")


def main():
    server, exe, emulator = sys.argv[1:4]
    if not os.access(server, os.X_OK):
        print("SKIP: no site server at %s (build the Linux side first: cmake --preset default)" % server)
        sys.exit(77)
    for tool in ("xdotool", "xwininfo"):
        if shutil.which(tool) is None:
            print("SKIP: %s is not installed" % tool)
            sys.exit(77)
    prefix = os.environ["TAVREL_WINE_PREFIX"]
    with open(prefix + ".display") as f:
        display = ":" + f.read().strip()

    work = tempfile.mkdtemp(prefix="e2e-", dir=os.getcwd())
    root = os.path.join(work, "site")
    os.makedirs(os.path.join(root, "eyy"))
    bin_dir = os.path.join(work, "bin")
    os.makedirs(bin_dir)
    opened_log = os.path.join(work, "xdg-open.log")
    with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$@\" >> '%s'\n" % opened_log)
    os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)

    log = Log(os.path.join(work, "requests.jsonl"))
    ready = os.path.join(work, "ready.json")
    site = subprocess.Popen([server, "--root", root, "--listen", "127.0.0.1:0", "--listen", "127.0.0.2:0",
                             "--log", log.path, "--ready-file", ready,
                             "--delay", "/eyy/gonggao.txt=%d" % NOTICE_DELAY_MS,
                             "--delay", "/eyy/wangzhi2.txt=%d" % LONG_READ_MS],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    program = None
    try:
        if not wait_for(lambda: os.path.exists(ready), 20):
            fail("the site server did not start")
        with open(ready) as f:
            listeners = json.load(f)["listeners"]
        base, second = listeners[0]["url"], listeners[1]["url"]
        port = listeners[0]["port"]
        forum = "http://127.0.0.3:%d/" % port

        files = {
            "eyy/biaoti.txt": gbk("端到端标题") + b"\r\n",
            "eyy/11.txt": gbk("电影"), "eyy/22.txt": gbk("电视剧"), "eyy/33.txt": gbk("动漫"),
            "eyy/44.txt": gbk("综艺"), "eyy/55.txt": gbk("纪录片"),
            "eyy/gonggao.txt": gbk("公告：今晚12点更新"),
            "eyy/wangzhi1.txt": (base + "/page1.html").encode(),
            # A quote would end the address's argument in the browser's command line.
            "wangzhi.txt": (base + '/outside.html?q="x"\r\n').encode(),
            "index.html": b"<html><body>home</body></html>",
            "page1.html": b"<html><body>page one</body></html>",
        }
        for name, body in files.items():
            with open(os.path.join(root, name), "wb") as f:
                f.write(body)
        os.makedirs(os.path.join(root, "second"), exist_ok=True)

        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""), DISPLAY=display,
                   TAVREL_KEEP_DISPLAY="1")
        global PROGRAM_LOG
        PROGRAM_LOG = os.path.join(work, "program.log")
        program_out = open(PROGRAM_LOG, "wb")
        started = time.monotonic()
        # A session of its own, so that a program that hangs can be ended with Wine beneath it.
        program = subprocess.Popen([emulator, exe, base, second, forum], env=env, stdin=subprocess.DEVNULL,
                                   stdout=program_out, stderr=subprocess.STDOUT, start_new_session=True)

        def visible_window():
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname", "tavrel_e2e.exe"],
                                   env=env, capture_output=True, text=True).stdout.split()
            return found[0] if found else None

        # The window must not show before the seventh read has been answered.
        window = wait_for(lambda: visible_window() or program.poll() is not None, 60, 0.02)
        shown_at_ms = time.monotonic() * 1000
        if program.poll() is not None:
            fail("the program ended before its window showed (status %s)" % program.returncode)
        startup = log.ours()
        targets = [r["target"] for r in startup]
        if targets[:7] != STARTUP:
            fail("start-up reads were %s" % targets)
        for r in startup[:7]:
            if not r["raw"].startswith("GET %s HTTP/1.0\r\n" % r["target"]) or "\r\nAccept: */*\r\n" not in r["raw"]:
                fail("request not as sent by the program: %r" % r["raw"])
        notice_arrival = startup[6]["t_ms"]
        if shown_at_ms < notice_arrival + NOTICE_DELAY_MS - 50:
            fail("the window showed %.0f ms after the notice was asked for, before its answer (%d ms late)"
                 % (shown_at_ms - notice_arrival, NOTICE_DELAY_MS))
        print("window %s visible %.2f s after start" % (window, time.monotonic() - started))

        geometry = subprocess.run(["xwininfo", "-id", window], env=env, capture_output=True, text=True).stdout
        fields = dict(line.strip().split(":", 1) for line in geometry.splitlines() if ":" in line)
        width, height = int(fields["Width"]), int(fields["Height"])
        left, top = int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"])
        if (width, height) != (715, 540) or (left, top) != (154, 114):
            fail("window is %dx%d at %d,%d" % (width, height, left, top))

        title = subprocess.run(["xdotool", "getwindowname", window], env=env, capture_output=True).stdout
        if not title.startswith("端到端标题".encode()):
            fail("the title is %r, not the text of /eyy/biaoti.txt" % title)

        # The embedded browser asks for the home page itself, with its own client, and while the
        # start-up reads still run: the message loop serves it meanwhile.
        if not wait_for(lambda: any(r["target"] == "/" for r in log.engine()), 20):
            fail("the embedded browser never asked for the home page")
        home = next(r for r in log.engine() if r["target"] == "/")
        if home["t_ms"] >= notice_arrival + NOTICE_DELAY_MS:
            fail("the browser asked for the home page %.0f ms after the notice was asked for, after its answer"
                 % (home["t_ms"] - notice_arrival))

        shot = os.environ.get("TAVREL_E2E_SCREENSHOT")
        if shot:
            subprocess.run(["import", "-display", display, "-window", "root", shot], env=env)

        def click(control_left, control_top, control_width, control_height):
            x = left + CLIENT_OFFSET[0] + control_left + control_width // 2
            y = top + CLIENT_OFFSET[1] + control_top + control_height // 2
            subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], env=env, check=True)

        # 按钮1: its address file, then the browser's request for the page it names.
        click(155, 465, 80, 32)
        if not wait_for(lambda: [r["target"] for r in log.ours()][7:8] == ["/eyy/wangzhi1.txt"]):
            fail("a click on 按钮1 did not read /eyy/wangzhi1.txt: %s" % [r["target"] for r in log.ours()])
        if not wait_for(lambda: any(r["target"] == "/page1.html" for r in log.engine())):
            fail("the browser never asked for the page that /eyy/wangzhi1.txt names")

        def opened():
            try:
                with open(opened_log) as f:
                    return f.read().splitlines()
            except OSError:
                return []

        # 按钮6: /wangzhi.txt at the root, handed to the desktop's browser.
        click(621, 476, 80, 28)
        if not wait_for(lambda: [r["target"] for r in log.ours()][8:9] == ["/wangzhi.txt"]):
            fail("a click on 按钮6 did not read /wangzhi.txt")
        if not wait_for(lambda: any(a.startswith(base + "/outside.html?q=") for a in opened())):
            fail("the desktop was not asked to open the address of /wangzhi.txt: %s" % opened())
        if any('"' in a for a in opened()):
            fail("a quote of the site's address reached the browser's command line: %s" % opened())

        # 按钮7: the forum page, with no read of the program's own.
        click(616, 434, 88, 29)
        if not wait_for(lambda: any(a.startswith(forum) for a in opened())):
            fail("the desktop was not asked to open the forum page: %s" % opened())

        # 按钮8: the second host's page in the embedded browser.
        click(4, 462, 80, 40)
        if not wait_for(lambda: any(r["target"] == "/mima.html" and r["local"].startswith("127.0.0.2:")
                                    for r in log.engine())):
            fail("the browser never asked the second host for /mima.html")
        if len(log.ours()) != 9:
            fail("按钮7 or 按钮8 made a read of the program's own: %s" % [r["target"] for r in log.ours()])

        # Real keys through the browser, from 按钮8 (which the click left focused): Shift+Tab to
        # 按钮7, the browser, 按钮6 (Space reads /wangzhi.txt); Tab to the browser, 按钮7 (Space opens
        # the forum again), 按钮8, 按钮1 (Space reads /eyy/wangzhi1.txt).
        def keys(*names):
            subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env)
            for name in names:
                subprocess.run(["xdotool", "key", name], env=env, check=True)
                time.sleep(0.15)

        def forum_opens():
            return len([a for a in opened() if a.startswith(forum)])

        keys("shift+Tab", "shift+Tab", "shift+Tab", "space")
        if not wait_for(lambda: [r["target"] for r in log.ours()][9:10] == ["/wangzhi.txt"]):
            fail("Shift+Tab from 按钮8 three times did not reach 按钮6: %s" % [r["target"] for r in log.ours()])
        keys("Tab", "Tab", "space")
        if not wait_for(lambda: forum_opens() == 2):
            fail("Tab from 按钮6 twice did not pass through the browser to 按钮7: %s" % opened())
        keys("Tab", "Tab", "space")
        if not wait_for(lambda: [r["target"] for r in log.ours()][10:11] == ["/eyy/wangzhi1.txt"]):
            fail("Tab from 按钮7 twice did not reach 按钮1: %s" % [r["target"] for r in log.ours()])
        print("PASS: Tab and Shift+Tab pass through the browser")

        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env)
        subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
        try:
            status = program.wait(20)
        except subprocess.TimeoutExpired:
            fail("Esc did not end the program")
        if status != 0:
            fail("the program ended with status %d after Esc" % status)
        print("PASS: start-up, clicks on 按钮1, 按钮6, 按钮7, 按钮8, Esc with status 0")

        # Esc during a 30 s read of 按钮2's file ends the program at once, the read abandoned.
        program = subprocess.Popen([emulator, exe, base, second, forum], env=env, stdin=subprocess.DEVNULL,
                                   stdout=program_out, stderr=subprocess.STDOUT, start_new_session=True)
        window = wait_for(lambda: visible_window() or program.poll() is not None, 60, 0.02)
        if program.poll() is not None:
            fail("the program ended before its window showed (status %s)" % program.returncode)
        reads_before = len([r for r in log.ours() if r["target"] == "/eyy/wangzhi2.txt"])
        click(243, 464, 80, 32)
        if not wait_for(lambda: len([r for r in log.ours() if r["target"] == "/eyy/wangzhi2.txt"]) > reads_before):
            fail("a click on 按钮2 did not read /eyy/wangzhi2.txt")
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env)
        asked = time.monotonic()
        subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
        try:
            status = program.wait(10)
        except subprocess.TimeoutExpired:
            fail("Esc during a long read did not end the program")
        if status != 0:
            fail("Esc during a long read ended the program with status %d" % status)
        if time.monotonic() - asked > 3:
            fail("Esc during a long read took %.1f s to end the program" % (time.monotonic() - asked))
        print("PASS: Esc during a 30 s read ends the program at once with status 0")

        # Without the WebBrowser control the window cannot be built: an error box, and status -1
        # once the box is closed. The start-up reads begin while the window is built, so some of
        # them may have been made; nothing else is.
        reads_before = len(log.ours())
        failing_env = dict(env, TAVREL_EXTRA_DLLOVERRIDES="ieframe=;shdocvw=")
        program = subprocess.Popen([emulator, exe, base, second, forum], env=failing_env, stdin=subprocess.DEVNULL,
                                   stdout=program_out, stderr=subprocess.STDOUT, start_new_session=True)
        box = wait_for(lambda: visible_window() or program.poll() is not None, 60, 0.02)
        if program.poll() is not None:
            fail("start-up failed without an error box (status %s)" % program.returncode)
        subprocess.run(["xdotool", "windowfocus", "--sync", box], env=env)
        subprocess.run(["xdotool", "key", "Return"], env=env, check=True)
        try:
            status = program.wait(20)
        except subprocess.TimeoutExpired:
            fail("the error box did not end the program")
        if status != 255:
            fail("a failed start-up ended with status %d, not -1" % status)
        made = [r["target"] for r in log.ours()[reads_before:]]
        if made != STARTUP[:len(made)]:
            fail("a failed start-up read more than its start-up files: %s" % made)
        program_out.flush()
        with open(PROGRAM_LOG, "rb") as f:
            told = [line for line in f.read().splitlines() if line.startswith(b"tavrel: the start-up window could not")]
        if not told or not told[-1].split(b": ", 2)[-1].strip():
            fail("a failed start-up told the operator no reason: %s" % told)
        if b"WebBrowser control could not be made (0x" not in told[-1]:
            fail("a failed start-up did not say that the WebBrowser control failed, and how: %s" % told)
        print("the operator was told: %s" % told[-1].decode("utf-8", "replace"))
        print("PASS: a failed start-up shows its error box and ends with status -1")
    finally:
        if program is not None and program.poll() is None:
            os.killpg(program.pid, signal.SIGKILL)
            program.wait()
        site.terminate()
        try:
            site.wait(10)
        except subprocess.TimeoutExpired:
            site.kill()
    print("desktop asked to open: %s" % opened())
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
