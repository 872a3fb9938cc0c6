"""A Wine of a test's own: a copy of the build's test prefix, its own wineserver and its own Xvfb.

For tests that change the prefix itself (install a program, register a browser): they must not
change what the other Windows tests run in, and they must see a prefix that nothing else is
changing at the same time. Copying the ready prefix takes a second or two; making one takes
fifteen.
"""

import os
import shutil
import subprocess
import sys

from wine_test_runner import start_xvfb, wait_for


class PrivateWine:
    def __init__(self, source_prefix, work):
        self.source = source_prefix
        self.prefix = os.path.join(work, "prefix")
        self.xvfb = None
        self.display = None

    def __enter__(self):
        if not os.path.isfile(os.path.join(self.source, ".tavrel-prefix-ready")):
            sys.exit("no ready Wine prefix at %s (the win32_wine_prefix test makes it)" % self.source)
        # symlinks=True keeps dosdevices (c: -> ../drive_c, z: -> /) pointing where they did.
        shutil.copytree(self.source, self.prefix, symlinks=True,
                        ignore=shutil.ignore_patterns("wineserver", ".display", ".xvfb.*"))
        self.xvfb, number = start_xvfb(self.prefix + ".xvfb.log")
        if not number:
            self.__exit__(None, None, None)
            sys.exit("Xvfb did not start; see %s.xvfb.log" % self.prefix)
        self.display = ":" + number
        return self

    def __exit__(self, *exc):
        subprocess.run(["wineserver", "-k"], env=self.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self.xvfb is not None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
        shutil.rmtree(self.prefix, ignore_errors=True)
        return False

    def env(self, **extra):
        home = os.path.join(self.prefix, "home")
        env = dict(os.environ, WINEPREFIX=self.prefix, HOME=home, XDG_CONFIG_HOME=home + "/.config",
                   XDG_DATA_HOME=home + "/.local/share", XDG_CACHE_HOME=home + "/.cache", WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree=;winemenubuilder.exe=d", LC_ALL="zh_CN.UTF-8")
        if self.display:
            env["DISPLAY"] = self.display
        env.pop("TAVREL_WINE_PREFIX", None)
        env.update(extra)
        return env

    def run(self, *command, timeout=120, check=False, env=None):
        """Runs a Windows program to its end; its output as text (Wine's messages included)."""
        result = subprocess.run(["wine", *command], env=env or self.env(), stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=timeout)
        out = result.stdout.decode("utf-8", "replace") + result.stderr.decode("utf-8", "replace")
        if check and result.returncode != 0:
            raise AssertionError("wine %s ended with %d:\n%s" % (" ".join(command), result.returncode, out))
        return result.returncode, out

    def start(self, *command, log_path, env=None):
        """Starts a Windows program in a session of its own; its output goes to log_path."""
        log = open(log_path, "wb")
        return subprocess.Popen(["wine", *command], env=env or self.env(), stdin=subprocess.DEVNULL,
                                stdout=log, stderr=subprocess.STDOUT, start_new_session=True)

    def wait_for_all_programs(self, timeout=120):
        """Waits until every program of the prefix has ended and the wineserver has written the
        registry back to its files."""
        subprocess.run(["wineserver", "-w"], env=self.env(), timeout=timeout)

    def windows_to_unix(self, path):
        """C:\\x\\y -> the file in the prefix's drive_c."""
        drive, rest = path[0].lower(), path[2:].replace("\\", "/").lstrip("/")
        if drive != "c":
            raise ValueError(path)
        return os.path.join(self.prefix, "drive_c", rest)

    def reg_query(self, key):
        """The values of one registry key as {name: (type, data)}, or None when the key is absent."""
        status, out = self.run("reg", "query", key)
        if status != 0:
            return None
        values = {}
        for line in out.splitlines():
            if not line.startswith("    "):
                continue
            parts = line.strip().split("    ", 2)
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                values[parts[0]] = (parts[1], parts[2] if len(parts) == 3 else "")
        return values

    def visible_window(self, class_name):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname", class_name], env=self.env(),
                               capture_output=True, text=True).stdout.split()
        return found[0] if found else None

    def wait_for_window(self, class_name, program, deadline_s=60):
        return wait_for(lambda: self.visible_window(class_name) or program.poll() is not None, deadline_s, 0.05)
