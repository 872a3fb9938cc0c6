"""Reads that take their time, seen from outside: the engine loads the home page while the
start-up reads run, the window shows only after the seventh, and during a click's read the
window keeps painting (the page's animation moves on screen) while the clicks made meanwhile
are carried out after it, in order."""

import re
import subprocess
import time
import unittest

from harness import STARTUP_PATHS, ProgramCase, poll, setUpModule, tearDownModule  # noqa: F401

# A page whose top-left box changes colour five times a second, for as long as it is painted.
ANIMATED_HOME = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>animated</title><style>
body { margin: 0; background: #fff; }
#box { position: absolute; left: 100px; top: 40px; width: 200px; height: 100px; background: #f00;
       animation: cycle 1s steps(1) infinite; }
@keyframes cycle { 0% { background: #f00; } 20% { background: #0f0; } 40% { background: #00f; }
                   60% { background: #ff0; } 80% { background: #0ff; } }
</style></head><body><div id="box"></div>
<script>new Image().src = '/loaded.gif?animated';</script></body></html>
"""
# The browser box stands at (-21, -1) of the client area.
BROWSER_ORIGIN = (-21, -1)


class SlowReadTest(ProgramCase):
    def arrival(self, target, count=1):
        return self.server.wait_for_target(target, host=self.main_host, count=count)["t_ms"]

    def test_home_page_loads_while_the_start_up_reads_run_on_a_slow_site(self):
        delay = 300
        self.start(delays={path: delay for path in STARTUP_PATHS}, wait=False)
        self.program.wait_mapped()
        notice = self.arrival("/eyy/gonggao.txt")
        home = self.arrival("/")
        self.assertLess(home, notice + delay, "the engine asked for the home page only after the seventh read")
        self.assertGreaterEqual(self.program.mapped_ms, notice + delay, "the window showed before the seventh read ended")
        targets = [r for r in self.server.requests() if r["target"] in STARTUP_PATHS]
        self.assertEqual([r["target"] for r in targets], STARTUP_PATHS)
        for before, after in zip(targets, targets[1:]):
            self.assertGreaterEqual(after["t_ms"] - before["t_ms"], delay - 5, "each read waits for the one before")

    def pixel(self, x, y):
        out = subprocess.run(["import", "-window", "root", "-crop", f"1x1+{x}+{y}", "txt:-"], env=self.desktop.env,
                             capture_output=True, text=True, timeout=10).stdout
        found = re.search(r"#[0-9A-Fa-f]{6}", out)
        return found.group(0).upper() if found else None

    def test_the_window_paints_during_a_4_s_read(self):
        (self.site / "main/index.html").write_text(ANIMATED_HOME, encoding="utf-8")
        self.start(delays={"/eyy/wangzhi3.txt": 4000})
        poll(lambda: [t for t in self.server.targets(self.main_host) if t.startswith("/loaded.gif?animated")],
             what="the animated page to load")
        controls, origin = self.controls_by_name()
        x = origin[0] + BROWSER_ORIGIN[0] + 200
        y = origin[1] + BROWSER_ORIGIN[1] + 90
        poll(lambda: len({self.pixel(x, y) for _ in range(4)}) > 1, timeout=10, what="the animation to run")
        self.click_control(controls["按钮3"])
        read = self.arrival("/eyy/wangzhi3.txt")
        colours = []
        while time.monotonic() * 1000 < read + 3000:
            colours.append(self.pixel(x, y))
            time.sleep(0.15)
        self.assertGreaterEqual(len(set(colours)), 3, f"the page stood still during the read: {colours}")
        self.assertFalse([t for t in self.server.targets() if t == "/dongman.html"], "the read had not ended yet")
        self.arrival("/dongman.html")

    def test_clicks_made_during_a_read_are_carried_out_after_it_in_order(self):
        delay = 2000
        self.start(delays={"/eyy/wangzhi3.txt": delay})
        controls, _ = self.controls_by_name()
        self.click_control(controls["按钮3"])
        first = self.arrival("/eyy/wangzhi3.txt")
        self.click_control(controls["按钮5"])
        self.click_control(controls["按钮1"])
        fifth = self.arrival("/eyy/wangzhi5.txt")
        then = self.arrival("/eyy/wangzhi1.txt")
        self.assertGreaterEqual(fifth, first + delay - 5)
        self.assertGreater(then, fifth)
        reads = [t for t in self.server.targets(self.main_host) if t.startswith("/eyy/wangzhi")]
        self.assertEqual(reads, ["/eyy/wangzhi3.txt", "/eyy/wangzhi5.txt", "/eyy/wangzhi1.txt"])
        self.arrival("/dianying.html")


if __name__ == "__main__":
    unittest.main()
