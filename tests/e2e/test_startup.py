"""Start-up: the seven reads, in order and one at a time, and a window that shows only after
them, with their texts in place."""

import os
import unittest
import urllib.error
import urllib.request

import harness
from harness import (BUILT_IN_BUTTONS, BUILT_IN_LABELS, SCREEN_HEIGHT, SCREEN_WIDTH, SITE_BUTTONS,
                     STARTUP_PATHS, ProgramCase, poll, setUpModule, shown, tearDownModule)  # noqa: F401

USER_AGENT = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)"
CAPTION_FILES = ["/eyy/11.txt", "/eyy/22.txt", "/eyy/33.txt", "/eyy/44.txt", "/eyy/55.txt"]


class StartUpTest(ProgramCase):
    def startup_requests(self):
        return [r for r in self.server.requests() if r["target"].startswith("/eyy/")]

    def assert_built_in_texts_kept(self, controls):
        for name, caption in {**BUILT_IN_BUTTONS, **BUILT_IN_LABELS}.items():
            self.assertIn(name, controls, f"{name} is not where the layout puts it")
            self.assertEqual(controls[name].name, caption, name)

    def assert_site_texts_empty(self):
        """The window as it shows when none of the site's texts could be read; its controls."""
        poll(lambda: self.program.x_title() == "", timeout=5, what="an empty title")
        controls, _ = self.controls_by_name()
        for button in SITE_BUTTONS:
            self.assertEqual(controls[button].name, "", button)
        self.assertEqual(controls["标签3"].name, "")
        self.assert_built_in_texts_kept(controls)
        return controls

    def test_reads_seven_files_one_after_another_then_shows_them(self):
        # A late answer in the middle shows that each read waits for the one before it.
        self.start(delays={"/eyy/22.txt": 400})
        requests = self.startup_requests()
        self.assertEqual([r["target"] for r in requests], STARTUP_PATHS)
        for request in requests:
            self.assertEqual(request["local"].split(":")[0], self.main_host)
            raw = request["raw"].encode("latin-1")
            self.assertTrue(raw.startswith(f"GET {request['target']} HTTP/1.0\r\n".encode()), raw)
            self.assertIn(f"\r\nUser-Agent: {USER_AGENT}\r\n".encode(), raw)
            self.assertIn(b"\r\nAccept: */*\r\n", raw)
        arrival = {r["target"]: r["t_ms"] for r in requests}
        self.assertGreaterEqual(arrival["/eyy/33.txt"] - arrival["/eyy/22.txt"], 395)
        self.assertGreater(self.program.mapped_ms, arrival["/eyy/gonggao.txt"])

        # The window, where and how large the layout says, with the site's texts.
        self.assertEqual(self.program.geometry(),
                         ((SCREEN_WIDTH - 715) // 2, (SCREEN_HEIGHT - 540) // 2, 715, 540))
        title = self.config("/eyy/biaoti.txt")
        poll(lambda: self.program.x_title() == title, timeout=5, what=f"the title {title!r}")
        self.assertEqual(self.a11y.frame().name, title)
        controls, _ = self.controls_by_name()
        for button, path in zip(SITE_BUTTONS, CAPTION_FILES):
            self.assertEqual(controls[button].name, shown(self.config(path)), button)
        self.assertEqual(controls["标签3"].name, self.config("/eyy/gonggao.txt"))
        self.assert_built_in_texts_kept(controls)
        poll(lambda: self.a11y.is_focused(controls["按钮1"]), timeout=5, what="the focus on 按钮1")

        # The embedded browser opens on the home page; no address file is read at start.
        self.server.wait_for_target("/", host=self.main_host)
        self.assertFalse([t for t in self.server.targets() if "wangzhi" in t])

    def test_unreachable_site_empties_the_site_texts_and_keeps_the_rest(self):
        self.start(serve_main=False)
        self.assert_site_texts_empty()

    def test_a_libcurl_that_cannot_be_used_fails_the_reads_as_an_unreachable_site_does(self):
        # A libcurl.so.4 that lacks an entry point the client uses, first on the loader's path.
        folder = os.environ["TAVREL_E2E_INCOMPLETE_LIBCURL_DIR"]
        self.start(environment={"LD_LIBRARY_PATH": folder})
        controls = self.assert_site_texts_empty()
        self.server.wait_for_target("/", host=self.main_host)
        # A site button's read fails too; the window goes on working.
        self.click_control(controls["按钮1"])
        self.click_control(controls["按钮8"])
        self.server.wait_for_target("/mima.html", host=self.second_host)
        self.assertEqual(self.startup_requests(), [])
        self.assertIsNone(self.program.process.poll())
        refusals = [line for line in self.program.stderr_lines() if "libcurl.so.4 cannot be used" in line]
        self.assertEqual(len(refusals), 1, self.program.stderr_lines())
        self.assertIn("it has no curl_multi_poll", refusals[0])

    def test_slow_notice_keeps_the_window_hidden_until_the_seventh_read_ends(self):
        delay = 2000
        self.start(delays={"/eyy/gonggao.txt": delay}, wait=False)
        # Watch closely from the start: any early frame would show up here.
        self.program.wait_mapped()
        notice = self.server.wait_for_target("/eyy/gonggao.txt")
        self.assertGreaterEqual(self.program.mapped_ms, notice["t_ms"] + delay)
        self.assertEqual([r["target"] for r in self.startup_requests()], STARTUP_PATHS)

    def test_error_page_of_a_missing_caption_file_becomes_the_caption(self):
        (self.site / "main/eyy/33.txt").unlink()
        self.start()
        # Read the server's error page after the program's reads, as the program would have.
        try:
            urllib.request.urlopen(f"{harness.SITE_BASE}/eyy/33.txt", timeout=5)
            self.fail("the missing file was served")
        except urllib.error.HTTPError as error:
            page = error.read().decode("gbk")
        controls, _ = self.controls_by_name()
        self.assertEqual(controls["按钮3"].name, shown(page))
        self.assertEqual(controls["按钮4"].name, shown(self.config("/eyy/44.txt")))
        self.assertEqual(controls["标签3"].name, self.config("/eyy/gonggao.txt"))

if __name__ == "__main__":
    unittest.main()
