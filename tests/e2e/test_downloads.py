"""Downloads, seen from outside: the view over the page read through the accessibility bus, the
files in the Downloads folder, the desktop handler's record, and the question a page's own
download gets even right after a click of the user's that brought no file."""

import os
import re
import subprocess
import time
import unittest

import harness

from harness import SITE_BASE, ProgramCase, poll, setUpModule, tearDownModule  # noqa: F401

MIB = 1 << 20
FILM_BYTES = 200 * MIB
FILM_RATE = 4 * MIB  # bytes a second


def seconds_left(text):
    """The time left a line's status names, in seconds, or None."""
    match = re.search(r"剩余 (?:(\d+) 小时 )?(?:(\d+) 分 )?(?:(\d+) 秒)?", text)
    if not match or not any(match.groups()):
        return None
    hours, minutes, seconds = (int(g) if g else 0 for g in match.groups())
    return hours * 3600 + minutes * 60 + seconds


class DownloadCase(ProgramCase):
    def setUp(self):
        super().setUp()
        self.downloads = self.work / "home" / "Downloads"

    def start(self, **kwargs):
        # The operators' lines tell what became of each download.
        kwargs["environment"] = dict(kwargs.get("environment") or {}, TAVREL_DEBUG="1")
        return super().start(**kwargs)

    def assert_download_lines(self, expected):
        """The operators' lines about downloads, in order, each matching its pattern in full after
        "tavrel: download "."""
        def written():
            lines = [line for line in self.program.stderr_lines() if line.startswith("tavrel: download ")]
            return lines if len(lines) >= len(expected) else None
        lines = poll(written, timeout=10, what=f"{len(expected)} download lines")
        self.assertEqual(len(lines), len(expected), "\n".join(lines))
        for line, pattern in zip(lines, expected):
            self.assertRegex(line, "^tavrel: download " + pattern + "$")

    def files(self):
        return sorted(os.listdir(self.downloads)) if self.downloads.exists() else []

    def aim(self, number, target):
        (self.site / "main" / "eyy" / f"wangzhi{number}.txt").write_bytes((SITE_BASE + target).encode("gbk"))

    def role(self, name):
        return getattr(self.a11y.pyatspi, name)

    def showing(self, node):
        try:
            return node.getState().contains(self.role("STATE_SHOWING"))
        except Exception:
            return False

    def lines(self):
        """The downloads view's lines: {name: {"texts": [...], "value": 0..1, "buttons": {caption: node}}}."""
        panel = next((n for n in self.a11y._walk(self.a11y.frame())
                      if self.a11y._role_of(n) == self.role("ROLE_PANEL") and n.name == "下载"
                      and self.showing(n)), None)
        found = {}
        if panel is None:
            return found
        for node in self.a11y._walk(panel):
            if self.a11y._role_of(node) != self.role("ROLE_LIST_ITEM"):
                continue
            line = {"texts": [], "value": None, "buttons": {}}
            for child in self.a11y._walk(node):
                role = self.a11y._role_of(child)
                if role == self.role("ROLE_LABEL"):
                    line["texts"].append(child.name)
                elif role == self.role("ROLE_PROGRESS_BAR"):
                    line["value"] = child.queryValue().currentValue
                elif role == self.role("ROLE_PUSH_BUTTON") and self.showing(child):
                    line["buttons"][child.name] = child
            found[node.name] = line
        return found

    def wait_line(self, name, condition=lambda line: True, timeout=30, what=None):
        def ready():
            line = self.lines().get(name)
            return line if line is not None and condition(line) else None
        try:
            return poll(ready, timeout=timeout, interval=0.1, what=what or f"the line of {name}")
        except AssertionError as error:
            shown = {key: (line["texts"], line["value"], list(line["buttons"])) for key, line in self.lines().items()}
            raise AssertionError(f"{error}; the view shows {shown}, the folder holds {self.files()}") from None

    def click(self, node):
        self.program.click_at(*self.a11y.centre(node))

    def questions(self):
        """The texts of the download questions on screen."""
        texts = []
        for window in self.a11y.application():
            if window is None:
                continue
            labels = [n.name for n in self.a11y._walk(window) if self.a11y._role_of(n) == self.role("ROLE_LABEL")]
            if any("网页要下载文件" in text for text in labels):
                texts.append(" ".join(labels))
        return texts

    def question_button(self, caption):
        for window in self.a11y.application():
            if window is None:
                continue
            nodes = list(self.a11y._walk(window))
            if any(self.a11y._role_of(n) == self.role("ROLE_LABEL") and "网页要下载文件" in n.name for n in nodes):
                for node in nodes:
                    if self.a11y._role_of(node) == self.role("ROLE_PUSH_BUTTON") and node.name == caption:
                        return node
        return None


class DownloadsViewTest(DownloadCase):
    def test_a_long_download_shows_its_progress_stops_and_a_short_one_opens_its_folder(self):
        self.aim(1, "/film.mp4")
        # An address with a password: the operators' lines show it hidden.
        small = SITE_BASE.replace("://", "://viewer:hunter2@") + "/small.mp4"
        (self.site / "main" / "eyy" / "wangzhi2.txt").write_bytes(small.encode("gbk"))
        self.start(faults={"/film.mp4": f"attachment:{FILM_BYTES}:{FILM_RATE}",
                           "/small.mp4": f"attachment:{2 * MIB}:{2 * MIB}"})
        controls, _ = self.controls_by_name()
        self.click_control(controls["按钮1"])
        self.wait_line("film.mp4", lambda line: seconds_left(" ".join(line["texts"])) is not None,
                       what="the film's time left")
        self.click_control(controls["按钮2"])
        done = self.wait_line("small.mp4", lambda line: "打开文件夹" in line["buttons"], what="the short one done")
        self.assertIn("film.mp4", self.lines(), "two at once")
        self.assertEqual(os.path.getsize(self.downloads / "small.mp4"), 2 * MIB)

        # Rising progress and a time left that fits the rate the server sends at.
        first = self.lines()["film.mp4"]
        time.sleep(1.5)
        later = self.lines()["film.mp4"]
        self.assertGreater(later["value"], first["value"])
        self.assertLess(later["value"], 1.0)
        status = " ".join(later["texts"])
        self.assertIn("/ 200 MB", status)
        left = seconds_left(status)
        expected = (1.0 - later["value"]) * FILM_BYTES / FILM_RATE
        self.assertTrue(expected / 2 <= left <= expected * 2, f"{status!r}: {left} s left, about {expected:.0f} s expected")

        # 打开文件夹 hands the Downloads folder to the desktop's handler.
        self.click(done["buttons"]["打开文件夹"])
        opened = self.wait_for_browser()
        self.assertEqual(len(opened), 1)
        self.assertIn(opened[0].rstrip("/"), (str(self.downloads), self.downloads.as_uri()))

        # 停止 ends the film and leaves nothing of it; the focus stays where it was.
        focused = self.a11y.focused()
        focused_name = focused.name if focused is not None else None
        self.click(self.lines()["film.mp4"]["buttons"]["停止"])
        poll(lambda: "film.mp4" not in self.lines(), what="the stopped line to go")
        poll(lambda: self.files() == ["small.mp4"], timeout=10, what="nothing of the stopped film left")
        after = self.a11y.focused()
        self.assertEqual(after.name if after is not None else None, focused_name)

        film, small, folder = re.escape(SITE_BASE + "/film.mp4"), re.escape(small), re.escape(str(self.downloads))
        small_shown = small.replace("hunter2", r"\*\*\*")
        self.assert_download_lines([
            rf'{film}: starts, to be saved as "film\.mp4" in "{folder}"',
            rf'{small_shown}: starts, to be saved as "small\.mp4" in "{folder}"',
            rf'{small_shown}: arrived whole, {2 * MIB} bytes in \d+ ms, saved as "{folder}/small\.mp4"',
            rf'{film}: stopped by the user, \d+ of {FILM_BYTES} announced bytes arrived in \d+ ms, nothing kept',
        ])
        self.assertFalse([line for line in self.program.stderr_lines() if "hunter2" in line])

    def test_a_cut_or_refused_download_is_reported_and_never_kept_under_its_name(self):
        # A compressed body without a length cannot be told from a whole one: it is offered to
        # keep, under a temporary name, instead of being called cut.
        arrived = r"\d+ of \d+ announced bytes arrived in \d+ ms"
        cases = {  # name: (fault, what the line says, how the operators' line ends it)
            "cut-identity": ("cut:identity", "下载未完成", rf"cut, {1 << 19} of {1 << 20} announced bytes arrived in \d+ ms, nothing kept"),
            "cut-chunked": ("cut:chunked", "下载未完成", rf'failed \(network: ".+"\), {1 << 19} bytes arrived in \d+ ms, nothing kept'),
            "cut-gzip-length": ("cut:gzip-length", "下载未完成", rf"cut, {arrived}, nothing kept"),
            "cut-gzip": ("cut:gzip", "无法确认", r"compressed, \d+ bytes arrived in \d+ ms \(after decompressing\), "
                         "not confirmed whole: kept under a temporary name until the user chooses"),
            "refused": ("refused:403", "服务器拒绝了下载（HTTP 403）", "refused with status 403, nothing kept"),
        }
        for number, name in enumerate(cases, start=1):
            self.aim(number, f"/{name}.bin")
        self.start(faults={f"/{name}.bin": fault for name, (fault, _, _) in cases.items()})
        controls, _ = self.controls_by_name()
        expected_lines = []
        for number, (name, (_, said, ended)) in enumerate(cases.items(), start=1):
            with self.subTest(download=name):
                self.click_control(controls[f"按钮{number}"])
                line = self.wait_line(f"{name}.bin", lambda line: "重试" in line["buttons"],
                                      what=f"the {name} download reported")
                self.assertTrue(any(said in text for text in line["texts"]), line["texts"])
                self.assertNotIn("打开", line["buttons"])
                self.assertEqual([file for file in self.files() if file.endswith(".bin")], [])
            address = re.escape(f"{SITE_BASE}/{name}.bin")
            folder = re.escape(str(self.downloads))
            expected_lines += [rf'{address}: starts, to be saved as "{name}\.bin" in "{folder}"', f"{address}: {ended}"]
        # The compressed one, kept anyway, gets its name.
        self.click(self.lines()["cut-gzip.bin"]["buttons"]["仍然保存"])
        poll(lambda: "cut-gzip.bin" in self.files(), what="the kept file under its name")
        expected_lines.append(rf'{re.escape(SITE_BASE)}/cut-gzip\.bin: kept by the user, saved as "{folder}/cut-gzip\.bin"')
        self.assert_download_lines(expected_lines)

    def test_closing_the_window_during_a_download_ends_the_program_and_leaves_no_file(self):
        self.aim(1, "/film.mp4")
        self.start(faults={"/film.mp4": f"attachment:{FILM_BYTES}:{FILM_RATE}"})
        controls, _ = self.controls_by_name()
        self.click_control(controls["按钮1"])
        self.wait_line("film.mp4", lambda line: line["value"] and line["value"] > 0, what="the film arriving")
        self.assertNotEqual(self.files(), [])
        self.program.focus_window()
        self.program.key("Escape")
        self.program.wait_exit()
        self.assertEqual(self.files(), [])
        film = re.escape(SITE_BASE + "/film.mp4")
        self.assert_download_lines([
            rf'{film}: starts, to be saved as "film\.mp4" in "{re.escape(str(self.downloads))}"',
            rf"{film}: stopped as the program ends, \d+ of {FILM_BYTES} announced bytes arrived in \d+ ms, nothing kept",
        ])


class FullDiskTest(DownloadCase):
    def test_a_full_disk_is_named_and_leaves_nothing(self):
        # The program in a mount namespace of its own whose Downloads folder is a 1 MiB tmpfs.
        if os.geteuid() != 0 or subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
            self.skipTest("needs a mount namespace of its own (root)")
        self.downloads.mkdir(parents=True)
        wrapper = self.work / "in-small-folder"
        wrapper.write_text(f"#!/bin/sh\nexec unshare -m sh -c 'mount -t tmpfs -o size=1m tmpfs \"$1\" && exec \"$0\"' "
                           f"{harness.PROGRAM} {self.downloads}\n")
        wrapper.chmod(0o755)
        self.aim(1, "/big.mp4")
        self.server = harness.SiteServer(self.desktop, self.site,
                                         faults={"/big.mp4": f"attachment:{4 * MIB}:{8 * MIB}"}).start()
        self.program = harness.Program(self.desktop, self.work, program=str(wrapper),
                                       environment={"TAVREL_DEBUG": "1"}).start()
        self.program.wait_mapped()
        self.a11y = harness.Accessibility(self.program.process.pid)
        controls, _ = self.controls_by_name()
        self.click_control(controls["按钮1"])
        line = self.wait_line("big.mp4", lambda line: "重试" in line["buttons"], what="the download to fail")
        self.assertTrue(any("磁盘已满" in text for text in line["texts"]), line["texts"])
        # The folder as the program sees it, inside its namespace and from its root (which is not
        # the namespace's own when the tests run in a chroot): nothing of the file is left.
        listing = subprocess.run(["nsenter", "-t", str(self.program.process.pid), "-m", "-r",
                                  "ls", "-A", str(self.downloads)],
                                 capture_output=True, text=True, check=True).stdout.split()
        self.assertEqual(listing, [])
        big = re.escape(SITE_BASE + "/big.mp4")
        self.assert_download_lines([
            rf'{big}: starts, to be saved as "big\.mp4" in "{re.escape(str(self.downloads))}"',
            rf'{big}: failed \(the disk is full or the folder cannot be written: ".+"\), '
            rf"\d+ of {4 * MIB} announced bytes arrived in \d+ ms, nothing kept",
        ])


LATE_FRAME = """<html><head><title>{title}</title><style>
.all {{ display: block; position: fixed; left: 0; top: 0; width: 100%; height: 100%; border: 0; margin: 0 }}
</style><script>
setTimeout(() => {{ const f = document.createElement('iframe'); f.style.display = 'none';
  f.src = '/att.bin'; document.body.appendChild(f); }}, 4000);
// What the page does is told to the server's log.
addEventListener('load', () => {{ new Image().src = '/shown?{title}'; }});
addEventListener('hashchange', () => {{ new Image().src = '/hash-changed?{title}'; }});
</script></head><body>{body}</body></html>"""


# A page whose link covers it; a second after it has been clicked, the page's own timer (no act
# of the user's) adds a hidden frame that loads the same file. (Sooner, the frame's load could
# start before the click's navigation, which stops it.)
FRAME_AFTER_LINK = """<html><head><title>twice</title><style>
a { display: block; position: fixed; left: 0; top: 0; width: 100%; height: 100%; }
</style><script>
setInterval(() => {
  if (!window.clicked || window.added || Date.now() - window.clicked < 1000) return;
  window.added = true;
  const f = document.createElement('iframe'); f.style.display = 'none'; f.src = '/twice.bin';
  document.body.appendChild(f);
}, 50);
addEventListener('load', () => { new Image().src = '/shown?twice'; });
</script></head><body><a href="/twice.bin" onclick="window.clicked = Date.now()">get it</a></body></html>"""


class DownloadGestureTest(DownloadCase):
    def test_a_frame_that_loads_the_users_file_meanwhile_asks_and_the_users_own_is_saved(self):
        # The user's request waits 4 s, the frame's is answered at once: the frame's file comes
        # first and must not take the permission of the user's click. The lines tell the two
        # apart: the first download is the frame's.
        main = self.site / "main"
        (main / "twice.bin").write_bytes(os.urandom(50000))
        (main / "twice.html").write_text(FRAME_AFTER_LINK)
        self.aim(1, "/twice.html")
        self.start(first_delays={"/twice.bin": 4000})
        controls, origin = self.controls_by_name()
        self.click_control(controls["按钮1"])
        self.server.wait_for_target("/shown?twice")
        self.program.click_at(origin[0] + 300, origin[1] + 150)
        self.server.wait_for_target("/twice.bin", count=2)
        poll(lambda: self.questions() or None, timeout=15, what="the question about the frame's download")
        poll(lambda: self.files() == ["twice.bin"], timeout=15, what="the user's own file saved without a question")
        time.sleep(0.5)  # the question's buttons wake after half a second
        self.click(poll(lambda: self.question_button("不保存"), what="its 不保存"))
        poll(lambda: not self.questions(), what="the question to go")
        self.assertEqual(self.files(), ["twice.bin"])
        self.assertEqual(os.path.getsize(self.downloads / "twice.bin"), 50000)
        twice, folder = re.escape(SITE_BASE + "/twice.bin"), re.escape(str(self.downloads))
        self.assert_download_lines([
            rf'{twice}: the page started it on its own \("twice\.bin"\), the user is asked',
            rf'{twice}: starts, to be saved as "twice\.bin" in "{folder}"',
            rf'{twice}: arrived whole, 50000 bytes in \d+ ms, saved as "{folder}/twice\.bin"',
            rf"{twice}: not saved: the user said no, \d+ of 50000 announced bytes arrived in \d+ ms, nothing kept",
        ])


    def test_a_click_that_brings_no_file_lets_no_later_download_through(self):
        main = self.site / "main"
        (main / "att.bin").write_bytes(os.urandom(50000))
        (main / "inner.html").write_text(
            '<html><body style="margin:0"><a href="/inner-next.html" style="display:block;position:fixed;'
            'left:0;top:0;width:100%;height:100%">in</a></body></html>')
        (main / "inner-next.html").write_text("<html><body>next</body></html>")
        cases = [
            ("fragment", '<a class=all href="#part2">to part 2</a>', "/hash-changed?fragment"),
            ("nocontent", '<a class=all href="/nothing">nothing</a>', "/nothing"),
            ("frame", '<iframe class=all src="/inner.html"></iframe>', "/inner-next.html"),
            ("hash", "<div class=all onclick=\"location.hash='clicked'\">text</div>", "/hash-changed?hash"),
        ]
        for number, (name, body, _) in enumerate(cases, start=1):
            (main / f"g-{name}.html").write_text(LATE_FRAME.format(title=name, body=body))
            self.aim(number, f"/g-{name}.html")
        self.start(faults={"/nothing": "no-content"})
        controls, origin = self.controls_by_name()
        for number, (name, _, trace) in enumerate(cases, start=1):
            with self.subTest(click=name):
                self.click_control(controls[f"按钮{number}"])
                self.server.wait_for_target(f"/shown?{name}")
                time.sleep(0.3)
                # A click in the page, well before its timer adds the frame.
                self.program.click_at(origin[0] + 300, origin[1] + 150)
                self.server.wait_for_target(trace)
                poll(lambda: self.questions() or None, timeout=15, what="the question about the page's download")
                time.sleep(0.5)
                self.assertEqual(self.files(), [], "saved without a question")
                self.assertTrue(any("att.bin" in text for text in self.questions()), self.questions())
                time.sleep(0.3)  # the question's buttons wake after half a second
                self.click(poll(lambda: self.question_button("不保存"), what="its 不保存"))
                poll(lambda: not self.questions(), what="the question to go")
                self.assertEqual(self.files(), [])
        attachment = re.escape(SITE_BASE + "/att.bin")
        self.assert_download_lines([
            rf'{attachment}: the page started it on its own \("att\.bin"\), the user is asked',
            rf"{attachment}: not saved: the user said no, \d+ of 50000 announced bytes arrived in \d+ ms, nothing kept",
        ] * len(cases))


if __name__ == "__main__":
    unittest.main()
