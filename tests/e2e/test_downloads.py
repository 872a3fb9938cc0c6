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
        self.aim(2, "/small.mp4")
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

    def test_a_cut_download_is_reported_and_never_kept_under_its_name(self):
        # A compressed body without a length cannot be told from a whole one: it is offered to
        # keep, under a temporary name, instead of being called cut.
        framings = {"identity": "下载未完成", "chunked": "下载未完成", "gzip-length": "下载未完成", "gzip": "无法确认"}
        for number, framing in enumerate(framings, start=2):
            self.aim(number, f"/cut-{framing}.bin")
        self.start(faults={f"/cut-{framing}.bin": f"cut:{framing}" for framing in framings})
        controls, _ = self.controls_by_name()
        for number, (framing, said) in enumerate(framings.items(), start=2):
            with self.subTest(framing=framing):
                self.click_control(controls[f"按钮{number}"])
                line = self.wait_line(f"cut-{framing}.bin", lambda line: "重试" in line["buttons"],
                                      what=f"the {framing} download reported")
                self.assertTrue(any(said in text for text in line["texts"]), line["texts"])
                self.assertNotIn("打开", line["buttons"])
                self.assertEqual([name for name in self.files() if name.startswith("cut-") and name.endswith(".bin")], [])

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
        self.program = harness.Program(self.desktop, self.work, program=str(wrapper)).start()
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


LATE_FRAME = """<html><head><title>{title}</title><style>
.all {{ display: block; position: fixed; left: 0; top: 0; width: 100%; height: 100%; border: 0; margin: 0 }}
</style><script>
setTimeout(() => {{ const f = document.createElement('iframe'); f.style.display = 'none';
  f.src = '/att.bin'; document.body.appendChild(f); }}, 4000);
// What the page does is told to the server's log.
addEventListener('load', () => {{ new Image().src = '/shown?{title}'; }});
addEventListener('hashchange', () => {{ new Image().src = '/hash-changed?{title}'; }});
</script></head><body>{body}</body></html>"""


class DownloadGestureTest(DownloadCase):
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


if __name__ == "__main__":
    unittest.main()
