"""Drives the real tavrel binary from outside, as a person at the desktop would.

One private X server (Xvfb) and one private D-Bus session bus serve a whole test module; the
accessibility bus is started on that session bus by activation and ends with it. Each test
starts its own site server and program, in process groups of their own, and stops both.

Paths come from the environment that CTest sets (see CMakeLists.txt):
  TAVREL_E2E_PROGRAM      the program, built for the addresses below
  TAVREL_E2E_SERVER       the loopback site server
  TAVREL_E2E_DEMO_SITE    the demo-site folder of the source tree
  TAVREL_E2E_SITE_BASE, TAVREL_E2E_SECOND_SITE_BASE, TAVREL_E2E_FORUM_PAGE_URL
"""

import contextlib
import json
import os
import pathlib
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

PROGRAM = os.environ.get("TAVREL_E2E_PROGRAM", "")
SERVER = os.environ.get("TAVREL_E2E_SERVER", "")
DEMO_SITE = pathlib.Path(os.environ.get("TAVREL_E2E_DEMO_SITE", pathlib.Path(__file__).resolve().parents[2] / "demo-site"))
SITE_BASE = os.environ.get("TAVREL_E2E_SITE_BASE", "http://127.0.0.1:18581")
SECOND_SITE_BASE = os.environ.get("TAVREL_E2E_SECOND_SITE_BASE", "http://127.0.0.2:18581")
FORUM_PAGE_URL = os.environ.get("TAVREL_E2E_FORUM_PAGE_URL", "http://127.0.0.3:18581/")

SCREEN_WIDTH, SCREEN_HEIGHT = 1024, 768

STARTUP_PATHS = ["/eyy/biaoti.txt", "/eyy/11.txt", "/eyy/22.txt", "/eyy/33.txt", "/eyy/44.txt",
                 "/eyy/55.txt", "/eyy/gonggao.txt"]

# Texts of the window that no site file changes.
BUILT_IN_BUTTONS = {"按钮6": "查看更多资源", "按钮7": "Ilvaro专版", "按钮8": "男人区"}
BUILT_IN_LABELS = {"标签1": "今天更新：", "标签2": "每晚12点软件按钮+网站同步更新", "标签4": "版本号：2.0"}


def host_port(base):
    parts = urllib.parse.urlsplit(base)
    return parts.hostname, parts.port or 80


def poll(condition, timeout=20.0, interval=0.05, what="condition"):
    """Returns the first true value of condition(), or fails after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def monotonic_ms():
    # The site server stamps requests with the same system-wide monotonic clock.
    return time.clock_gettime(time.CLOCK_MONOTONIC) * 1000.0


def _end_with_this_process():
    """Runs in a child before exec: it gets SIGTERM if the test process dies without cleaning up."""
    import ctypes
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def spawn(argv, **kwargs):
    """Starts a process in a session of its own that ends if the test process dies."""
    return subprocess.Popen(argv, start_new_session=True, preexec_fn=_end_with_this_process, **kwargs)


def stop_group(process, grace=3.0):
    """Ends a process started with start_new_session=True together with everything it started."""
    if process is None:
        return
    with contextlib.suppress(ProcessLookupError, PermissionError):
        os.killpg(process.pid, signal.SIGTERM)
    try:
        process.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        pass
    # Children of the group (the engine's web processes) may outlive their parent briefly.
    with contextlib.suppress(ProcessLookupError, PermissionError):
        os.killpg(process.pid, signal.SIGKILL)
    with contextlib.suppress(subprocess.TimeoutExpired):
        process.wait(timeout=grace)


class Desktop:
    """A private X server and session bus; the environment every process of a module sees."""

    def __init__(self):
        self.tmp = pathlib.Path(tempfile.mkdtemp(prefix="tavrel-e2e-"))
        self.xvfb = None
        self.bus = None
        self.env = None

    def start(self):
        number = self._start_x_server()
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("DBUS_", "WAYLAND_", "XDG_", "AT_SPI", "NO_AT_BRIDGE", "GTK_", "WEBKIT_"))}
        env["DISPLAY"] = f":{number}"
        # The session bus starts the accessibility bus on demand, which puts its socket under
        # the runtime (or cache) folder of the bus's environment: keep both private.
        bus_home = self.tmp / "bus-home"
        (bus_home / "run").mkdir(parents=True, mode=0o700)
        bus_env = dict(env, HOME=str(bus_home), XDG_RUNTIME_DIR=str(bus_home / "run"),
                       XDG_CACHE_HOME=str(bus_home / "cache"))
        self.bus = spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=bus_env, text=True)
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.stdout.readline().strip()
        # No sound server: otherwise, for a user other than root, the first film would start
        # a PulseAudio daemon of its own (installed for the window tests) that outlives us.
        env["PULSE_SERVER"] = f"unix:{self.tmp}/no-sound-server"
        self.env = env
        # pyatspi talks to the bus named in this process's environment; it is imported after
        # the environment is set, and only once per process.
        os.environ.update({"DISPLAY": env["DISPLAY"], "DBUS_SESSION_BUS_ADDRESS": env["DBUS_SESSION_BUS_ADDRESS"]})
        os.environ.pop("WAYLAND_DISPLAY", None)
        return self

    def _start_x_server(self):
        """Starts Xvfb on a display number that nothing on this machine uses, and returns it.

        The number is chosen here rather than with -displayfd: inside a network namespace of
        its own (isolated.sh) Xvfb cannot see the abstract sockets of servers outside it and
        would take a number already in use. Xvfb's lock file settles races between two runs."""
        numbers = list(range(400, 900))
        random.shuffle(numbers)
        for number in numbers[:20]:
            lock, socket_file = pathlib.Path(f"/tmp/.X{number}-lock"), pathlib.Path(f"/tmp/.X11-unix/X{number}")
            if lock.exists() or socket_file.exists():
                continue
            with open(self.tmp / "xvfb.log", "w") as log:
                # -noreset: otherwise the server resets each time its last client leaves (a
                # finished xdotool, a program that ended), and a program that connects meanwhile
                # is turned away with "cannot open the display".
                self.xvfb = spawn(["Xvfb", f":{number}", "-screen", "0", f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24",
                                   "-nolisten", "tcp", "-noreset"], stdout=subprocess.DEVNULL, stderr=log)

            def ready():
                if self.xvfb.poll() is not None:
                    return "lost"
                with contextlib.suppress(OSError, ValueError):
                    if socket_file.exists() and int(lock.read_text().strip()) == self.xvfb.pid:
                        return "ready"
                return None
            if poll(ready, timeout=15, what="Xvfb") == "ready":
                return number
        raise AssertionError("no free X display number: " + (self.tmp / "xvfb.log").read_text())

    def stop(self):
        stop_group(self.bus)
        if self.bus is not None:
            self.bus.stdout.close()
        stop_group(self.xvfb)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run(self, *argv, check=True):
        return subprocess.run(list(argv), env=self.env, check=check, capture_output=True, text=True,
                              timeout=30).stdout

    def xdotool(self, *args, check=True):
        return self.run("xdotool", *args, check=check)


class SoundServer:
    """PulseAudio with one null sink on a socket of its own; no configuration, no session bus."""

    def __init__(self, folder):
        self.folder = folder
        self.address = f"unix:{folder / 'native'}"
        (folder / "runtime").mkdir(parents=True, mode=0o700)
        self.log = open(folder / "pulseaudio.log", "w")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(folder),
               "XDG_RUNTIME_DIR": str(folder / "runtime"), "XDG_CONFIG_HOME": str(folder / "config"),
               "DBUS_SESSION_BUS_ADDRESS": "disabled:"}
        self.process = spawn(["pulseaudio", "--daemonize=no", "--system=false", "-n", "--exit-idle-time=60",
                              "--use-pid-file=false", "--log-target=stderr", "--log-level=error",
                              "-L", "module-null-sink sink_name=film_null",
                              "-L", f"module-native-protocol-unix auth-anonymous=1 socket={folder / 'native'}"],
                             env=env, stdout=subprocess.DEVNULL, stderr=self.log)
        poll(lambda: "film_null" in (self.pactl("info") or ""), timeout=20, interval=0.1, what="the sound server")

    def pactl(self, *args):
        result = subprocess.run(["pactl", *args], env=dict(os.environ, PULSE_SERVER=self.address, LC_ALL="C"),
                                capture_output=True, text=True, timeout=10)
        return result.stdout if result.returncode == 0 else None

    def running_streams(self):
        return (self.pactl("list", "sink-inputs") or "").count("Corked: no")

    def stop(self):
        stop_group(self.process)
        self.log.close()


class SiteServer:
    """The loopback site server on the three addresses the e2e program is built for."""

    def __init__(self, desktop, root, delays=None, listen_main=True, faults=None, first_delays=None):
        self.desktop = desktop
        self.root = root
        self.log_path = root.parent / f"requests-{time.monotonic_ns()}.jsonl"
        self.process = None
        self.delays = delays or {}
        self.faults = faults or {}
        self.first_delays = first_delays or {}
        self.listen_main = listen_main

    def start(self):
        argv = [SERVER, "--log", str(self.log_path)]
        listeners = [(SITE_BASE, self.root / "main"), (SECOND_SITE_BASE, self.root / "second"),
                     (FORUM_PAGE_URL, self.root / "forum")]
        if not self.listen_main:
            listeners = listeners[1:]
        for base, root in listeners:
            host, port = host_port(base)
            argv += ["--listen", f"{host}:{port}={root}"]
        for path, ms in self.delays.items():
            argv += ["--delay", f"{path}={ms}"]
        for path, ms in self.first_delays.items():
            argv += ["--first-delay", f"{path}={ms}"]
        for path, name in self.faults.items():
            argv += ["--fault", f"{path}={name}"]
        ready = self.log_path.with_suffix(".ready")
        argv += ["--ready-file", str(ready)]
        self.process = spawn(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

        def listening():
            if self.process.poll() is not None:
                raise AssertionError("the site server ended: " + self.process.stderr.read().decode(errors="replace"))
            return ready.exists()
        poll(listening, timeout=10, what="the site server to listen")
        return self

    def stop(self):
        stop_group(self.process)
        if self.process is not None:
            self.process.stderr.close()

    def requests(self):
        """Every request logged so far, oldest first."""
        if not self.log_path.exists():
            return []
        entries = []
        for line in self.log_path.read_text(encoding="utf-8").splitlines():
            if line.strip():
                with contextlib.suppress(ValueError):
                    entries.append(json.loads(line))
        return entries

    def targets(self, host=None):
        """Request targets in arrival order, optionally only those that came in on one host."""
        return [r["target"] for r in self.requests() if host is None or r["local"].split(":")[0] == host]

    def wait_for_target(self, target, host=None, count=1, timeout=20):
        return poll(lambda: [r for r in self.requests() if r["target"] == target
                             and (host is None or r["local"].split(":")[0] == host)][count - 1:] or None,
                    timeout=timeout, what=f"request #{count} for {target}")[0]


def stage_site(dest):
    """A copy of the demo site whose configuration files point at the e2e addresses."""
    subprocess.run(["bash", str(DEMO_SITE / "stage.sh"), str(dest)], check=True)
    subprocess.run([sys.executable, str(DEMO_SITE / "make-config.py"), "--out", str(dest / "main"),
                    "--site-base", SITE_BASE, "--second-site-base", SECOND_SITE_BASE,
                    "--forum-page-url", FORUM_PAGE_URL], check=True)
    return dest


def config_text(root, path):
    """The text a configuration file of the staged site holds, as the window shows it."""
    return (root / "main" / path.lstrip("/")).read_bytes().decode("gbk")


FAKE_BROWSER = """#!/usr/bin/python3
# Stands in for the user's default browser: records what it was asked to open.
import json, sys
with open({log!r}, "a", encoding="utf-8") as out:
    out.write(json.dumps(sys.argv[1:]) + "\\n")
"""


class Program:
    """One run of the program with private XDG folders and a fake default browser."""

    def __init__(self, desktop, workdir, program=None, environment=None):
        self.desktop = desktop
        self.workdir = workdir
        self.program = program or PROGRAM
        self.environment = environment or {}
        self.process = None
        self.browser_log = workdir / "browser.jsonl"
        self.started_ms = None

    def _prepare_home(self):
        home = self.workdir / "home"
        data, config, cache = home / ".local/share", home / ".config", home / ".cache"
        for folder in (data / "applications", config, cache):
            folder.mkdir(parents=True, exist_ok=True)
        script = self.workdir / "fake-browser"
        script.write_text(FAKE_BROWSER.format(log=str(self.browser_log)))
        script.chmod(0o755)
        (data / "applications" / "fake-browser.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Fake browser\n"
            f"Exec={script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;text/html;inode/directory;\n")
        (config / "mimeapps.list").write_text(
            "[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\n"
            "x-scheme-handler/https=fake-browser.desktop\ntext/html=fake-browser.desktop\n"
            "inode/directory=fake-browser.desktop\n")
        env = dict(self.desktop.env)
        env.update({"HOME": str(home), "XDG_DATA_HOME": str(data), "XDG_CONFIG_HOME": str(config),
                    "XDG_CACHE_HOME": str(cache), "XDG_RUNTIME_DIR": str(self.workdir / "run")})
        env.update(self.environment)
        (self.workdir / "run").mkdir(mode=0o700, exist_ok=True)
        return env

    def start(self):
        env = self._prepare_home()
        self.started_ms = monotonic_ms()
        with open(self.workdir / "program.log", "w") as log:
            self.process = spawn([self.program], env=env, stdout=subprocess.DEVNULL, stderr=log)
        return self

    def page_processes(self):
        """The pids of the engine's page processes under the program (inside their sandbox)."""
        found, waiting = [], [self.process.pid]
        while waiting:
            pid = waiting.pop()
            try:
                children = pathlib.Path(f"/proc/{pid}/task/{pid}/children").read_text().split()
            except OSError:
                continue
            for child in map(int, children):
                try:
                    if pathlib.Path(f"/proc/{child}/comm").read_text().startswith("WebKitWebProces"):
                        found.append(child)
                except OSError:
                    continue
                waiting.append(child)
        return found

    def _page_process_maps(self):
        """(pid, lines of /proc/pid/maps) for each page process still there."""
        for pid in self.page_processes():
            try:
                yield pid, pathlib.Path(f"/proc/{pid}/maps").read_text().splitlines()
            except OSError:
                continue

    def page_process_maps(self, name):
        """For each page process, whether it has mapped a file whose name ends with `name`
        (empty while there is none)."""
        return {pid: any(line.endswith("/" + name) for line in lines) for pid, lines in self._page_process_maps()}

    def page_process_arenas(self):
        """For each page process, how many glibc arenas besides the main one its threads have
        made: each is a 64 MiB reservation at a 64 MiB boundary, written from its start."""
        arena_size = 64 << 20
        arenas = {}
        for pid, lines in self._page_process_maps():
            regions = []
            for line in lines:
                fields = line.split()
                start, end = (int(x, 16) for x in fields[0].split("-"))
                regions.append((start, end, fields[1], len(fields) > 5))
            count = 0
            for i, (start, end, perms, named) in enumerate(regions):
                if named or perms != "rw-p" or start % arena_size:
                    continue
                reserved = end
                if i + 1 < len(regions) and regions[i + 1][0] == end and regions[i + 1][2] == "---p":
                    reserved = regions[i + 1][1]
                count += reserved - start == arena_size
            arenas[pid] = count
        return arenas

    def visible_windows(self):
        out = self.desktop.xdotool("search", "--onlyvisible", "--pid", str(self.process.pid), check=False)
        return [int(w) for w in out.split()]

    def wait_mapped(self, timeout=30):
        def mapped():
            if self.process.poll() is not None:
                raise AssertionError(f"the program ended with status {self.process.returncode} before its window showed")
            windows = self.visible_windows()
            return windows[0] if windows else None
        self.window = poll(mapped, timeout=timeout, interval=0.02, what="the window to map")
        self.mapped_ms = monotonic_ms()
        return self.window

    def wait_exit(self, timeout=15):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program did not end within {timeout} s") from None

    def stop(self):
        stop_group(self.process)

    def stderr_lines(self):
        log = self.workdir / "program.log"
        return log.read_text(encoding="utf-8", errors="replace").splitlines() if log.exists() else []

    def browser_requests(self):
        if not self.browser_log.exists():
            return []
        return [json.loads(line) for line in self.browser_log.read_text(encoding="utf-8").splitlines() if line]

    # X server views of the window.
    def geometry(self):
        out = self.desktop.xdotool("getwindowgeometry", "--shell", str(self.window))
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def x_title(self):
        """The window's title as the X server holds it (_NET_WM_NAME, UTF-8), byte for byte."""
        # Asked for as hex bytes, so quotes, line ends and non-ASCII come back unescaped.
        out = subprocess.run(["xprop", "-id", str(self.window), "-notype", "-f", "_NET_WM_NAME", "8x",
                              " $0+", "_NET_WM_NAME"], env=self.desktop.env, capture_output=True, text=True,
                             timeout=10).stdout
        if not out.startswith("_NET_WM_NAME "):
            return None
        values = out[len("_NET_WM_NAME "):].strip()
        if values == "":
            return ""
        return bytes(int(v, 16) for v in values.split(",")).decode("utf-8", "replace")

    def focus_window(self):
        self.desktop.xdotool("windowfocus", "--sync", str(self.window))

    def key(self, *keys):
        self.focus_window()
        self.desktop.xdotool("key", "--clearmodifiers", *keys)

    def click_at(self, x, y):
        # No --sync: it waits for a motion event, and there is none when the pointer is already
        # there (a second click on the same button). The X server handles the move before the
        # click anyway.
        self.desktop.xdotool("mousemove", str(int(x)), str(int(y)), "click", "1")


class Accessibility:
    """The window's controls as assistive technologies see them (AT-SPI)."""

    def __init__(self, pid):
        import pyatspi  # after Desktop.start() has set the bus address
        self.pyatspi = pyatspi
        self.pid = pid

    def application(self, timeout=20):
        def find():
            desktop = self.pyatspi.Registry.getDesktop(0)
            for index in range(desktop.childCount):
                app = desktop.getChildAtIndex(index)
                try:
                    if app is not None and app.get_process_id() == self.pid:
                        return app
                except Exception:
                    continue
            return None
        return poll(find, timeout=timeout, interval=0.1, what="the program on the accessibility bus")

    def frame(self):
        app = self.application()
        return poll(lambda: next((c for c in app if c is not None and c.getRole() == self.pyatspi.ROLE_FRAME), None),
                    what="the main window's frame")

    @staticmethod
    def _role_of(node):
        """The node's role, or None when the object is gone.

        The engine replaces the page's accessible objects on every load, so an object listed
        as a child a moment ago may have left the bus by the time it is asked anything.
        """
        from gi.repository import GLib
        try:
            return node.getRole()
        except GLib.Error:
            return None

    @staticmethod
    def _children(node):
        from gi.repository import GLib
        try:
            return list(node)
        except GLib.Error:
            return []

    def _walk(self, node, depth=0):
        if node is None or depth > 12:
            return
        role = self._role_of(node)
        if role is None:
            return
        yield node
        # Stop at the web page: its own tree is large and not ours.
        if role in (self.pyatspi.ROLE_DOCUMENT_WEB, self.pyatspi.ROLE_DOCUMENT_FRAME):
            return
        for child in self._children(node):
            yield from self._walk(child, depth + 1)

    def controls(self, role):
        return [n for n in self._walk(self.frame()) if self._role_of(n) == role]

    def buttons(self):
        """Push buttons of the window by position: [(name, node)], window buttons included."""
        return [(b.name, b) for b in self.controls(self.pyatspi.ROLE_PUSH_BUTTON)]

    def labels(self):
        return [(l.name, l) for l in self.controls(self.pyatspi.ROLE_LABEL)]

    def extents(self, node):
        box = node.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        return box.x, box.y, box.width, box.height

    def centre(self, node):
        x, y, w, h = self.extents(node)
        return x + w // 2, y + h // 2

    def is_focused(self, node):
        return node.getState().contains(self.pyatspi.STATE_FOCUSED)

    def focused(self):
        """The focused node among the window's own controls, or None."""
        from gi.repository import GLib

        def focused(node):
            try:
                return self.is_focused(node)
            except GLib.Error:  # an object of the page that has just gone
                return False
        return next((n for n in self._walk(self.frame()) if focused(n)), None)

    def documents(self):
        """The web page's document node(s) inside the embedded browser."""
        found = []

        def walk(node, depth=0):
            if node is None or depth > 14:
                return
            role = self._role_of(node)
            if role in (self.pyatspi.ROLE_DOCUMENT_WEB, self.pyatspi.ROLE_DOCUMENT_FRAME):
                found.append(node)
                return
            for child in self._children(node):
                walk(child, depth + 1)
        walk(self.frame())
        return found

    def find_in_page(self, role, timeout=20):
        def search():
            for document in self.documents():
                stack = [document]
                while stack:
                    node = stack.pop()
                    if node is None:
                        continue
                    if self._role_of(node) == role:
                        return node
                    stack.extend(self._children(node))
            return None
        return poll(search, timeout=timeout, interval=0.2, what=f"a {role} in the page")


# Where each control stands in the window's client area (left, top, width, height).
LAYOUT = {
    "标签4": (5, 432, 80, 16), "按钮8": (4, 462, 80, 40), "标签3": (2, 384, 704, 48),
    "按钮7": (616, 434, 88, 29), "标签2": (275, 432, 192, 24), "按钮6": (621, 476, 80, 28),
    "按钮5": (508, 464, 95, 32), "标签1": (89, 467, 62, 24), "按钮4": (418, 464, 81, 32),
    "按钮3": (330, 464, 81, 32), "按钮2": (243, 464, 80, 32), "按钮1": (155, 465, 80, 32),
}
SITE_BUTTONS = ["按钮1", "按钮2", "按钮3", "按钮4", "按钮5"]


def shown(text):
    """A caption as the window draws it and names it: "&" marks gone, "&&" shown as "&"."""
    out, i = [], 0
    while i < len(text):
        if text[i] == "&" and i + 1 < len(text):
            out.append(text[i + 1] if text[i + 1] == "&" else "")
            if text[i + 1] != "&":
                i += 1
                continue
            i += 2
            continue
        out.append(text[i])
        i += 1
    return "".join(out)


_desktop = None
_site_template = None


def setUpModule():  # noqa: N802 (unittest's name)
    """Starts the module's desktop and lays out the demo site once."""
    global _desktop, _site_template
    if not PROGRAM and not os.environ.get("TAVREL_PACKAGE_BUILD_DIR"):
        raise unittest.SkipTest("TAVREL_E2E_PROGRAM is not set; run through ctest")
    _desktop = Desktop().start()
    _site_template = stage_site(_desktop.tmp / "site-template")


def tearDownModule():  # noqa: N802
    if _desktop is not None:
        _desktop.stop()



class ProgramCase(unittest.TestCase):
    """A test with its own copy of the site, its own server and its own run of the program."""

    def setUp(self):
        self.desktop = _desktop
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="case-", dir=self.desktop.tmp))
        self.site = self.work / "site"
        shutil.copytree(_site_template, self.site)
        self.server = None
        self.program = None

    def _failed(self):
        result = getattr(self._outcome, "result", None)
        return result is not None and any(test is self for test, _ in result.failures + result.errors)

    def tearDown(self):
        if self.program is not None:
            self.program.stop()
            log = self.work / "program.log"
            if self._failed() and log.exists() and log.stat().st_size:
                sys.stderr.write(f"--- program's stderr ({self.id()}):\n{log.read_text(errors='replace')[-4000:]}\n")
        if self.server is not None and self._failed():
            sys.stderr.write("--- requests: " + " ".join(f"{r['local']}{r['target']}" for r in self.server.requests()) + "\n")
        if self.server is not None:
            self.server.stop()
        shutil.rmtree(self.work, ignore_errors=True)

    def start(self, delays=None, serve_main=True, wait=True, environment=None, faults=None, first_delays=None):
        """Starts the server and the program; returns once the window shows its texts."""
        self.server = SiteServer(self.desktop, self.site, delays=delays, listen_main=serve_main,
                                 faults=faults, first_delays=first_delays).start()
        self.program = Program(self.desktop, self.work, environment=environment).start()
        if wait:
            self.program.wait_mapped()
            self.a11y = Accessibility(self.program.process.pid)
        return self.program

    main_host = host_port(SITE_BASE)[0]
    second_host = host_port(SECOND_SITE_BASE)[0]

    def config(self, path):
        return config_text(self.site, path)

    def controls_by_name(self):
        """The window's buttons and labels keyed by their layout name, found by position.

        The built-in caption of 按钮8 anchors the client area; every other control must then
        stand exactly where the layout puts it.
        """
        buttons = self.a11y.buttons()
        labels = self.a11y.labels()
        anchor = next((node for name, node in buttons if name == BUILT_IN_BUTTONS["按钮8"]), None)
        self.assertIsNotNone(anchor, f"no button named {BUILT_IN_BUTTONS['按钮8']!r} among {[n for n, _ in buttons]}")
        ax, ay, _, _ = self.a11y.extents(anchor)
        origin = (ax - LAYOUT["按钮8"][0], ay - LAYOUT["按钮8"][1])
        found = {}
        for _, node in buttons + labels:
            x, y, w, h = self.a11y.extents(node)
            for name, (left, top, width, height) in LAYOUT.items():
                if (x - origin[0], y - origin[1], w, h) == (left, top, width, height):
                    found[name] = node
        return found, origin

    def click_control(self, node):
        x, y = self.a11y.centre(node)
        self.program.click_at(x, y)

    def wait_for_browser(self, count=1, timeout=15):
        return poll(lambda: self.program.browser_requests()[count - 1:] or None, timeout=timeout,
                    what="the default browser to be asked")[0]
