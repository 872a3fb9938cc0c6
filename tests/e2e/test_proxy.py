"""One proxy truth: the program's reads go where the embedded browser's requests go, as the
desktop's proxy settings (GNOME's, in a private dconf database of the program's own HOME) or,
without them, the environment variables say. A recording proxy (a second site server, which
logs the absolute addresses that proxies are asked for) shows who came through it."""

import json
import subprocess
import unittest

from harness import SERVER, STARTUP_PATHS, SITE_BASE, ProgramCase, poll, spawn, stop_group  # noqa: F401
from harness import setUpModule, tearDownModule  # noqa: F401

PROXY_HOST = "127.0.0.9"


class RecordingProxy:
    def __init__(self, work):
        self.root = work / "proxy-root"
        self.root.mkdir()
        self.log = work / "proxy.jsonl"
        self.ready = work / "proxy.ready"
        self.process = None
        self.port = None

    def start(self):
        self.process = spawn([SERVER, "--listen", f"{PROXY_HOST}:0={self.root}", "--log", str(self.log),
                              "--ready-file", str(self.ready)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        poll(self.ready.exists, timeout=10, what="the proxy to listen")
        self.port = json.loads(self.ready.read_text())["listeners"][0]["port"]
        return self

    def stop(self):
        stop_group(self.process)

    def requests(self):
        if not self.log.exists():
            return []
        return [json.loads(line) for line in self.log.read_text(encoding="utf-8").splitlines() if line.strip()]

    def targets(self):
        return [r["target"] for r in self.requests()]


def gvariant_text(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, list):
        return "@as [" + ", ".join(gvariant_text(v) for v in value) + "]"
    return "'" + value.replace("\\", "\\\\").replace("'", "\\'") + "'"


class ProxyTest(ProgramCase):
    def setUp(self):
        super().setUp()
        self.proxy = RecordingProxy(self.work).start()
        self.addCleanup(self.proxy.stop)

    def desktop_setting(self, mode, ignore_hosts=(), user=None, password=None):
        """GNOME's proxy settings of the program's HOME, as its settings panel stores them."""
        keys = self.work / "dconf-keys"
        keys.mkdir(exist_ok=True)
        proxy = {"mode": mode, "ignore-hosts": list(ignore_hosts)}
        http = {"host": PROXY_HOST, "port": self.proxy.port}
        if user is not None:
            http.update({"use-authentication": True, "authentication-user": user, "authentication-password": password})
        text = ""
        for group, values in (("system/proxy", proxy), ("system/proxy/http", http)):
            text += f"[{group}]\n" + "".join(f"{k}={gvariant_text(v)}\n" for k, v in values.items()) + "\n"
        (keys / "proxy").write_text(text, encoding="utf-8")
        database = self.work / "home/.config/dconf/user"
        database.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run(["dconf", "compile", str(database), str(keys)], check=True)
        return {"XDG_CURRENT_DESKTOP": "GNOME", "GSETTINGS_BACKEND": "dconf"}

    def through_proxy(self):
        return [t for t in self.proxy.targets() if t.startswith(SITE_BASE)]

    def reads_at_the_site(self):
        return [t for t in self.server.targets(self.main_host) if t.startswith("/eyy/")]

    def assert_all_through_the_proxy(self):
        poll(lambda: SITE_BASE + "/" in self.through_proxy(), what="the browser's home page through the proxy")
        self.assertEqual([t for t in self.through_proxy() if t.startswith(SITE_BASE + "/eyy/")],
                         [SITE_BASE + p for p in STARTUP_PATHS], "the start-up reads went another way")
        self.assertEqual(self.reads_at_the_site(), [], "reads reached the site directly")

    def assert_all_direct(self):
        self.server.wait_for_target("/", host=self.main_host)
        self.assertEqual(self.reads_at_the_site(), STARTUP_PATHS)
        self.assertEqual(self.proxy.targets(), [], "requests went through the proxy")

    def test_the_desktops_proxy_carries_the_reads_and_the_pages_alike(self):
        self.start(environment=self.desktop_setting("manual"))
        self.assert_all_through_the_proxy()
        # A site button's read and the page it names go the same way.
        controls, _ = self.controls_by_name()
        self.click_control(controls["按钮1"])
        poll(lambda: SITE_BASE + "/eyy/wangzhi1.txt" in self.through_proxy(), what="按钮1's read through the proxy")
        self.assertEqual(self.reads_at_the_site(), [])

    def test_the_desktops_proxy_credentials_reach_the_proxy(self):
        self.start(environment=self.desktop_setting("manual", user="tavrel user", password="p@ss:word"))
        self.assert_all_through_the_proxy()
        ours = [r for r in self.proxy.requests() if r["target"].startswith(SITE_BASE + "/eyy/")]
        for request in ours:
            # base64 of "tavrel user:p@ss:word"
            self.assertIn("\r\nProxy-Authorization: Basic dGF2cmVsIHVzZXI6cEBzczp3b3Jk\r\n", request["raw"])

    def test_the_desktops_exceptions_and_direct_mode_go_direct(self):
        host = self.main_host
        for mode, ignore_hosts, environment in (("manual", [host], {}),
                                                ("none", [], {"http_proxy": f"http://{PROXY_HOST}:{self.proxy.port}"})):
            with self.subTest(mode=mode, ignore_hosts=ignore_hosts, environment=environment):
                self.start(environment=dict(self.desktop_setting(mode, ignore_hosts), **environment))
                self.assert_all_direct()
                self.program.stop()
                self.server.stop()
                self.server = None
                self.program = None

    def test_without_desktop_settings_the_environment_names_the_proxy(self):
        self.start(environment={"http_proxy": f"http://{PROXY_HOST}:{self.proxy.port}"})
        self.assert_all_through_the_proxy()


if __name__ == "__main__":
    unittest.main()
