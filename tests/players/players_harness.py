"""The players suite's desktop: the end-to-end harness (tests/e2e/harness.py) with a window
manager (openbox: without one a page's fullscreen request cannot resize the window) and a
PulseAudio server of the test's own with one null sink, so a film's sound really plays and can
be heard on the sink's monitor.

A case stages the demo site, puts one player page on the site's home address, starts the real
program on it and follows the page's reports (probe.js) in the site server's request log."""

import array
import contextlib
import math
import os
import pathlib
import subprocess
import sys
import time
import urllib.parse

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "e2e"))

import harness  # noqa: E402
from harness import poll  # noqa: E402,F401

import pages  # noqa: E402
import streams  # noqa: E402

STREAM_CACHE = os.environ.get("TAVREL_PLAYERS_STREAMS", str(pathlib.Path(__file__).resolve().parent / ".streams"))
SINK = "players_null"


class SoundServer:
    def __init__(self, folder):
        self.folder = pathlib.Path(folder)
        self.socket = self.folder / "native"
        self.process = None
        self.log = None

    @property
    def address(self):
        return f"unix:{self.socket}"

    def _env(self):
        return dict(os.environ, PULSE_SERVER=self.address, LC_ALL="C")

    def pactl(self, *args):
        result = subprocess.run(["pactl", *args], env=self._env(), capture_output=True, text=True, timeout=10)
        return result.stdout if result.returncode == 0 else None

    def start(self):
        (self.folder / "runtime").mkdir(parents=True, mode=0o700, exist_ok=True)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(self.folder),
               "XDG_RUNTIME_DIR": str(self.folder / "runtime"), "XDG_CONFIG_HOME": str(self.folder / "config"),
               "DBUS_SESSION_BUS_ADDRESS": "disabled:"}
        self.log = open(self.folder / "pulseaudio.log", "w")
        self.process = harness.spawn(
            ["pulseaudio", "--daemonize=no", "--system=false", "-n", "--exit-idle-time=-1", "--use-pid-file=false",
             "--log-target=stderr", "--log-level=error", "-L", f"module-null-sink sink_name={SINK}",
             "-L", f"module-native-protocol-unix auth-anonymous=1 socket={self.socket}"],
            env=env, stdout=subprocess.DEVNULL, stderr=self.log)
        poll(lambda: self.socket.exists() and SINK in (self.pactl("info") or ""), timeout=20, interval=0.1,
             what="the sound server")
        return self

    def sink_inputs(self):
        """[(index, corked)] of the streams that clients play into the sink now."""
        listing = self.pactl("list", "sink-inputs") or ""
        inputs, index = [], None
        for line in listing.splitlines():
            line = line.strip()
            if line.startswith("Sink Input #"):
                index = int(line.split("#", 1)[1])
            elif line.startswith("Corked:") and index is not None:
                inputs.append((index, line.split(":", 1)[1].strip() == "yes"))
        return inputs

    def level(self, seconds=0.4):
        """Root mean square of what the sink plays, over `seconds`, as a fraction of full scale."""
        rate = 8000
        process = subprocess.Popen(["parec", "-d", f"{SINK}.monitor", "--raw", "--format=s16le", "--channels=1",
                                    f"--rate={rate}", "--latency-msec=50"], env=self._env(),
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        time.sleep(seconds)
        process.terminate()
        data, _ = process.communicate(timeout=5)
        samples = array.array("h", data[: len(data) // 2 * 2])
        # The first tenth of a second may be the monitor's silence before the stream joins.
        samples = samples[rate // 10:]
        if not samples:
            return 0.0
        return math.sqrt(sum(s * s for s in samples) / len(samples)) / 32768.0

    def stop(self):
        harness.stop_group(self.process)
        if self.log is not None:
            self.log.close()


class WindowManager:
    def __init__(self, desktop):
        self.desktop = desktop
        self.process = None

    def start(self):
        config = self.desktop.tmp / "openbox-config"
        config.mkdir(exist_ok=True)
        self.process = harness.spawn(["openbox", "--sm-disable"], env=dict(self.desktop.env, XDG_CONFIG_HOME=str(config)),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # openbox owns the screen's window manager selection once it runs.
        poll(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.desktop.run("xprop", "-root", check=False),
             timeout=15, what="the window manager")
        return self

    def stop(self):
        harness.stop_group(self.process)


_desktop = None
_sound = None
_wm = None
_site_template = None


def setUpModule():  # noqa: N802
    global _desktop, _sound, _wm, _site_template
    if not harness.PROGRAM:
        import unittest
        raise unittest.SkipTest("TAVREL_E2E_PROGRAM is not set; run through ctest")
    _desktop = harness.Desktop().start()
    _wm = WindowManager(_desktop).start()
    _sound = SoundServer(_desktop.tmp / "sound").start()
    _site_template = harness.stage_site(_desktop.tmp / "site-template")


def tearDownModule():  # noqa: N802
    for part in (_sound, _wm):
        if part is not None:
            part.stop()
    if _desktop is not None:
        _desktop.stop()


class FilmCase(harness.ProgramCase):
    """One player playing one stream on the site's home page, in the real program."""

    def setUp(self):
        harness._desktop = _desktop
        harness._site_template = _site_template
        super().setUp()
        self.sound = _sound

    def open_film(self, player, kind, environment=None):
        main = self.site / "main"
        if player in pages.FRAMED:
            second = self.site / "second"
            film = streams.install(STREAM_CACHE, kind, second)
            pages.write_framed_page(main, second, harness.SECOND_SITE_BASE, player, kind, film)
        else:
            film = streams.install(STREAM_CACHE, kind, main)
            pages.write_page(main, player, kind, film)
        env = {"PULSE_SERVER": self.sound.address}
        env.update(environment or {})
        self.start(environment=env)
        return self.program

    def reports(self, event=None):
        """The page's reports so far, each a dict of its fields, oldest first."""
        found = []
        for request in self.server.requests():
            target = request["target"]
            if not target.startswith("/log?"):
                continue
            fields = dict(urllib.parse.parse_qsl(target[len("/log?"):]))
            if event is None or fields.get("ev") == event:
                found.append(fields)
        return found

    def check_going(self):
        """Fails with the page's own words once the course has stopped, or its player has given
        up on the film (a player's error also takes its controls away)."""
        for fields in self.reports():
            if fields["ev"] in ("stuck", "probe-error"):
                raise AssertionError(f"the film stopped: {fields}\nlast states: {self.reports('state')[-6:]}")
            if fields["ev"] == "player-error":
                raise AssertionError(f"the player gave up on the film: {fields}\n"
                                     f"what led there: {self.reports('player-usage')}\n"
                                     f"last states: {self.reports('state')[-6:]}")

    def wait_report(self, events, timeout):
        """The first report of one of `events`; fails once the film or its player has stopped,
        or when none has come in time."""
        def arrived():
            for fields in self.reports():
                if fields["ev"] in events:
                    return fields
            self.check_going()
            return None
        try:
            return poll(arrived, timeout=timeout, interval=0.1, what=" or ".join(events))
        except AssertionError as error:
            if "timed out" in str(error):
                raise AssertionError(f"{error}; last states: {self.reports('state')[-6:]}; "
                                     f"media events: {self.reports('media')[-8:]}") from None
            raise

    def heard(self):
        """True when the program plays an uncorked stream into the sink and the sink carries sound."""
        playing = [index for index, corked in self.sound.sink_inputs() if not corked]
        return bool(playing) and self.sound.level() > 0.01

    def view_origin(self):
        """Screen position of the page's (0, 0), as the accessibility tree places its document."""
        documents = poll(self.a11y.documents, timeout=10, interval=0.2, what="the page's document")
        x, y, _, _ = self.a11y.extents(documents[0])
        return x, y

    def play_course(self, player, kind):
        """The whole course of one film: it starts with its sound, passes 3 s, seeks to the
        middle and goes on, takes twenty seeks in a row, goes fullscreen by the player's own
        button and comes back to the window on Esc."""
        self.open_film(player, kind)
        started = self.wait_report({"passed-3s"}, timeout=30)
        self.assertEqual(started["seekings"], started["seekeds"], f"a seek of the start did not end as it began: {started}")
        poll(self.heard, timeout=10, interval=0.2, what="the film's sound on the sink (an uncorked stream, a level)")
        self.wait_report({"went-on-from-middle"}, timeout=20)
        self.wait_report({"seeks-done"}, timeout=90)
        self.assertTrue(self.heard(), "the film's sound stopped reaching the sink after the seeks")
        self.fullscreen_and_back()

    def button_on_screen(self, after):
        """Where the player's fullscreen button stands on the screen, from the page's newest report."""
        def placed():
            self.check_going()
            boxes = [r for r in self.reports("button") if int(r["at"]) > after and int(r["x"]) > 0]
            return boxes[-1] if boxes else None
        box = poll(placed, timeout=10, interval=0.1, what="the page to place its fullscreen button")
        left, top = self.view_origin()
        return left + int(box["x"]), top + int(box["y"]), int(box["at"])

    def fullscreen_and_back(self):
        self.program.focus_window()
        x, y, seen = self.button_on_screen(after=-1)
        # Players show their controls while the pointer moves over the film, and take clicks
        # on them only once they show.
        for step in range(8, -1, -1):
            self.desktop.xdotool("mousemove", str(x - 5 * step), str(y - 5 * step))
            time.sleep(0.05)
        x, y, _ = self.button_on_screen(after=seen)
        self.desktop.xdotool("mousemove", str(x), str(y))
        time.sleep(0.5)
        self.desktop.xdotool("click", "1")
        self.wait_report({"fullscreen"}, timeout=10)
        entered = self.reports("fullscreen")[-1]
        self.assertEqual(entered["on"], "true", entered)
        poll(lambda: self.program.geometry()[2:] == (harness.SCREEN_WIDTH, harness.SCREEN_HEIGHT), timeout=10,
             what="the window to cover the screen")
        self.program.key("Escape")
        poll(lambda: [r for r in self.reports("fullscreen") if r["on"] == "false"], timeout=10,
             what="the page to leave fullscreen on Esc")
        poll(lambda: self.program.geometry()[2:] == (715, 540), timeout=10, what="the 715x540 window back")
        self.assertIsNone(self.program.process.poll(), "Esc out of fullscreen ended the program")


def course_tests(cases):
    """A test class with one test per (player, stream kind) of the table."""
    def make(player, kind):
        return lambda self: self.play_course(player, kind)
    # The class belongs to the test module that makes it: unittest runs a module's set-up and
    # tear-down again whenever the next test's class comes from another module, which would
    # give the other test classes of that module a new desktop between two of its tests.
    members = {"__module__": sys._getframe(1).f_globals["__name__"]}
    for player, kind in cases:
        name = "test_" + "".join(c if c.isalnum() else "_" for c in f"{player}_{kind}")
        members[name] = make(player, kind)
    return type("PlayerCourse", (FilmCase,), members)
