"""The .deb that cpack makes: what it installs, what it depends on, and that its program runs."""

import os
import pathlib
import re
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
HERE = pathlib.Path(__file__).resolve().parent
SOURCES = HERE.parents[1] / "src"

EXPECTED_FILES = {
    "usr/bin/tavrel",
    "usr/lib/tavrel/page-extensions/libtavrel-page-memory.so",
    "usr/share/applications/tavrel.desktop",
    "usr/share/metainfo/org.tavrel.Tavrel.metainfo.xml",
    "usr/share/icons/hicolor/16x16/apps/tavrel.png",
    "usr/share/icons/hicolor/32x32/apps/tavrel.png",
    "usr/share/icons/hicolor/128x128/apps/tavrel.png",
    "usr/share/doc/tavrel/copyright",
    "usr/share/doc/tavrel/changelog.gz",
    "usr/share/man/man1/tavrel.1.gz",
}


def allowed_findings():
    """(tool, tag or message piece) -> reason, from allowed-findings.txt."""
    allowed = {}
    for number, line in enumerate((HERE / "allowed-findings.txt").read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        finding, _, reason = line.partition(" -- ")
        tool, _, tag = finding.strip().partition(" ")
        if not tag.strip() or not reason.strip():
            raise AssertionError(f"allowed-findings.txt:{number}: write 'TOOL TAG -- reason': {line!r}")
        allowed[(tool, tag.strip())] = reason.strip()
    return allowed


def run_tool(command, tmp):
    # In a temporary folder of the test's own: lintian leaves a database file (mldbm-elf-*) in
    # the temporary folder at every run.
    out = subprocess.run(command, capture_output=True, text=True, timeout=240, env=dict(os.environ, TMPDIR=str(tmp)))
    return out.stdout + out.stderr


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
        cls.tool_tmp = cls.tmp / "tmp"
        cls.tool_tmp.mkdir()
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
        self.assertEqual(lines["Categories"], "AudioVideo;Video;")

    def test_control_names_the_libraries_and_the_playback_packages(self):
        self.assertEqual(self.field("Package"), "tavrel")
        depends = self.field("Depends")
        for package in ("libgtk-3-0", "libwebkit2gtk-4.1-0", "libcurl4"):
            self.assertIn(package, depends)
        # The web content's sandbox: nothing links these programs, WebKit starts them.
        names = {entry.strip().split(" ")[0] for entry in depends.split(",")}
        self.assertLessEqual({"bubblewrap", "xdg-dbus-proxy"}, names)
        # The proxy resolver the reads share with the engine.
        self.assertIn("glib-networking", names)
        recommends = self.field("Recommends")
        for package in ("gstreamer1.0-plugins-good", "gstreamer1.0-plugins-bad", "gstreamer1.0-libav"):
            self.assertIn(package, recommends)
        self.assertIn("fonts-wqy-microhei | fonts-noto-cjk", recommends)

    def test_debian_tools_report_nothing_not_written_down(self):
        for tool in ("lintian", "desktop-file-validate", "appstreamcli"):
            if shutil.which(tool) is None:
                self.fail(f"{tool} is missing: scripts/install-deps.sh installs it")
        findings = []  # (tool, tag or message, the whole line)
        for line in run_tool(["lintian", "--fail-on", "none", str(self.deb)], self.tool_tmp).splitlines():
            found = re.match(r"^([EW]): \S+: (\S+)", line)
            if found:
                findings.append(("lintian", found.group(2), line))
        desktop = self.root / "usr/share/applications/tavrel.desktop"
        for line in run_tool(["desktop-file-validate", str(desktop)], self.tool_tmp).splitlines():
            found = re.match(r"^\S+: (error|warning|hint): (.*)$", line)
            if found:
                findings.append(("desktop-file-validate", found.group(2), line))
        metainfo = self.root / "usr/share/metainfo/org.tavrel.Tavrel.metainfo.xml"
        for line in run_tool(["appstreamcli", "validate", "--no-net", "--no-color", str(metainfo)], self.tool_tmp).splitlines():
            found = re.match(r"^([EW]): \S+: (\S+)", line)
            if found:
                findings.append(("appstreamcli", found.group(2), line))
        allowed = allowed_findings()

        def accepted(tool, tag):
            if tool == "desktop-file-validate":
                return any(t == tool and piece in tag for t, piece in allowed)
            return (tool, tag) in allowed

        unexplained = [line for tool, tag, line in findings if not accepted(tool, tag)]
        self.assertEqual(unexplained, [], "findings not in tests/packaging/allowed-findings.txt")

    def test_copyright_changelog_and_manual_page_are_debians_formats(self):
        copyright_text = (self.root / "usr/share/doc/tavrel/copyright").read_text(encoding="utf-8")
        self.assertTrue(copyright_text.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        changelog = subprocess.run(["gzip", "-dc", str(self.root / "usr/share/doc/tavrel/changelog.gz")],
                                   capture_output=True, text=True, check=True).stdout
        version = self.field("Version")
        self.assertTrue(changelog.startswith(f"tavrel ({version}) "), changelog.splitlines()[:1])
        parsed = subprocess.run(["dpkg-parsechangelog", "-l", "-", "-S", "Version"], input=changelog,
                                capture_output=True, text=True)
        self.assertEqual(parsed.stdout.strip(), version, parsed.stderr)
        page = subprocess.run(["gzip", "-dc", str(self.root / "usr/share/man/man1/tavrel.1.gz")],
                              capture_output=True, text=True, check=True).stdout
        self.assertTrue(page.startswith(".TH TAVREL 1 "))
        # Every variable the program's own code reads is in the page.
        read = set()
        for source in SOURCES.rglob("*.cpp"):
            read |= set(re.findall(r"\b(?:g_)?getenv\(\s*\"([A-Za-z_0-9]+)\"", source.read_text(encoding="utf-8")))
        self.assertIn("TAVREL_DEBUG", read)
        missing = sorted(name for name in read if not re.search(r"\b" + re.escape(name) + r"\b", page))
        self.assertEqual(missing, [], "variables the program reads that tavrel(1) does not name")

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
        # The program finds its page module from where it is installed.
        def every_page_process_has_it():
            mapped = program.page_process_maps("libtavrel-page-memory.so")
            return mapped if mapped and all(mapped.values()) else None
        mapped = harness.poll(every_page_process_has_it, timeout=10, what="the page module in the page processes")
        self.assertTrue(all(mapped.values()), f"page processes without the program's page module: {mapped}")
        startup = [t for t in server.targets(harness.host_port(harness.SITE_BASE)[0]) if t.startswith("/eyy/")]
        self.assertEqual(startup[:7], harness.STARTUP_PATHS)
        program.key("Escape")
        self.assertEqual(program.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
