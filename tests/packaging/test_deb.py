"""The .deb that cpack makes: what it installs, what it depends on, and that its program runs."""

import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "e2e"))
import harness  # noqa: E402

BUILD_DIR = pathlib.Path(os.environ.get("TAVREL_PACKAGE_BUILD_DIR", ""))

EXPECTED_FILES = {
    "usr/bin/tavrel",
    "usr/share/applications/tavrel.desktop",
    "usr/share/metainfo/org.tavrel.Tavrel.metainfo.xml",
    "usr/share/icons/hicolor/16x16/apps/tavrel.png",
    "usr/share/icons/hicolor/32x32/apps/tavrel.png",
    "usr/share/icons/hicolor/128x128/apps/tavrel.png",
}


def png_size(path):
    header = path.read_bytes()[:24]
    if header[:8] != b"\x89PNG\r\n\x1a\n" or header[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", header[16:24])


def on_loopback(url):
    host = urllib.parse.urlsplit(url).hostname or ""
    return host.startswith("127.")


class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = pathlib.Path(tempfile.mkdtemp(prefix="tavrel-package-"))
        out = subprocess.run(["cpack", "-G", "DEB", "--config", str(BUILD_DIR / "CPackConfig.cmake"),
                              "-B", str(cls.tmp / "out")], capture_output=True, text=True, timeout=240)
        if out.returncode != 0:
            raise AssertionError("cpack failed:\n" + out.stdout + out.stderr)
        debs = sorted((cls.tmp / "out").glob("*.deb"))
        if len(debs) != 1:
            raise AssertionError(f"cpack made {debs}, expected one .deb")
        cls.deb = debs[0]
        cls.root = cls.tmp / "root"
        subprocess.run(["dpkg-deb", "-x", str(cls.deb), str(cls.root)], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", str(self.deb), name], capture_output=True, text=True,
                              check=True).stdout.strip()

    def test_installs_exactly_the_program_and_its_desktop_files(self):
        files = {str(p.relative_to(self.root)) for p in self.root.rglob("*") if p.is_file() or p.is_symlink()}
        self.assertEqual(files, EXPECTED_FILES)
        self.assertTrue(os.access(self.root / "usr/bin/tavrel", os.X_OK))
        for size in (16, 32, 128):
            self.assertEqual(png_size(self.root / f"usr/share/icons/hicolor/{size}x{size}/apps/tavrel.png"),
                             (size, size))

    def test_desktop_entry_starts_the_program_with_its_icon(self):
        entry = (self.root / "usr/share/applications/tavrel.desktop").read_text(encoding="utf-8")
        lines = dict(line.split("=", 1) for line in entry.splitlines() if "=" in line)
        self.assertEqual(lines["Exec"], "tavrel")
        self.assertEqual(lines["Icon"], "tavrel")
        self.assertEqual(lines["Type"], "Application")
        self.assertIn("Name[zh_CN]", lines)
        self.assertEqual(lines["Categories"], "AudioVideo;Video;Network;")

    def test_control_names_the_libraries_and_the_playback_packages(self):
        self.assertEqual(self.field("Package"), "tavrel")
        depends = self.field("Depends")
        for package in ("libgtk-3-0", "libwebkit2gtk-4.1-0", "libcurl4"):
            self.assertIn(package, depends)
        # The web content's sandbox: nothing links these programs, WebKit starts them.
        names = {entry.strip().split(" ")[0] for entry in depends.split(",")}
        self.assertLessEqual({"bubblewrap", "xdg-dbus-proxy"}, names)
        recommends = self.field("Recommends")
        for package in ("gstreamer1.0-plugins-good", "gstreamer1.0-plugins-bad", "gstreamer1.0-libav"):
            self.assertIn(package, recommends)
        self.assertIn("fonts-wqy-microhei | fonts-noto-cjk", recommends)

    @unittest.skipUnless(on_loopback(harness.SITE_BASE), "the build is made for a site off this machine")
    def test_packaged_program_shows_the_site_and_ends_on_esc(self):
        desktop = harness.Desktop().start()
        self.addCleanup(desktop.stop)
        site = harness.stage_site(self.tmp / "site")
        server = harness.SiteServer(desktop, site).start()
        self.addCleanup(server.stop)
        program = harness.Program(desktop, self.tmp / "run", program=str(self.root / "usr/bin/tavrel"))
        (self.tmp / "run").mkdir()
        program.start()
        self.addCleanup(program.stop)
        program.wait_mapped()
        startup = [t for t in server.targets(harness.host_port(harness.SITE_BASE)[0]) if t.startswith("/eyy/")]
        self.assertEqual(startup[:7], harness.STARTUP_PATHS)
        program.key("Escape")
        self.assertEqual(program.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
