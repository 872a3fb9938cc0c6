"""A PulseAudio server of the soak's own with one null sink, so the films' sound is really
played (into nothing) as on a user's desktop, and the streams the program holds can be counted."""

import os
import pathlib
import subprocess

import harness


class SoundServer:
    def __init__(self, folder):
        self.folder = pathlib.Path(folder)
        self.socket = self.folder / "native"
        self.process = None

    @property
    def address(self):
        return f"unix:{self.socket}"

    def _pactl(self, *args):
        result = subprocess.run(["pactl", *args], env=dict(os.environ, PULSE_SERVER=self.address, LC_ALL="C"),
                                capture_output=True, text=True, timeout=10)
        return result.stdout if result.returncode == 0 else None

    def start(self):
        (self.folder / "runtime").mkdir(parents=True, mode=0o700)
        # No configuration files and no session bus: only the null sink and a socket for the
        # program's processes. Should the soak die without stopping it, it ends once idle.
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(self.folder),
               "XDG_RUNTIME_DIR": str(self.folder / "runtime"), "XDG_CONFIG_HOME": str(self.folder / "config"),
               "DBUS_SESSION_BUS_ADDRESS": "disabled:"}
        self.log = open(self.folder / "pulseaudio.log", "w")
        self.process = harness.spawn(
            ["pulseaudio", "--daemonize=no", "--system=false", "-n", "--exit-idle-time=60", "--use-pid-file=false",
             "--log-target=stderr", "--log-level=error", "-L", "module-null-sink sink_name=soak_null",
             "-L", f"module-native-protocol-unix auth-anonymous=1 socket={self.socket}"],
            env=env, stdout=subprocess.DEVNULL, stderr=self.log)
        harness.poll(lambda: self.socket.exists() and "soak_null" in (self._pactl("info") or ""),
                     timeout=20, interval=0.1, what="the sound server")
        return self

    def streams(self):
        """The sound streams that clients hold open now (-1 when the server does not answer)."""
        listing = self._pactl("list", "short", "sink-inputs")
        return -1 if listing is None else len(listing.splitlines())

    def stop(self):
        harness.stop_group(self.process)
        if self.process is not None:
            self.log.close()
