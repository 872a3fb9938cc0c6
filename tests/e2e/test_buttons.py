"""Each button's action, seen from outside: the address file the server is asked for, the page
the embedded browser then asks for, and what the default browser is asked to open."""

import unittest
import urllib.parse

from harness import (FORUM_PAGE_URL, SECOND_SITE_BASE, SITE_BASE, SITE_BUTTONS, ProgramCase, poll,  # noqa: F401
                     setUpModule, tearDownModule)


def path_of(address):
    return urllib.parse.urlsplit(address).path


class ButtonActionTest(ProgramCase):
    def test_site_buttons_send_the_browser_to_the_address_their_file_names(self):
        self.start()
        controls, _ = self.controls_by_name()
        self.server.wait_for_target("/", host=self.main_host)
        for number, button in enumerate(SITE_BUTTONS, start=1):
            with self.subTest(button=button):
                address_file = f"/eyy/wangzhi{number}.txt"
                page = path_of(self.config(address_file))
                self.click_control(controls[button])
                read = self.server.wait_for_target(address_file, host=self.main_host)
                shown = self.server.wait_for_target(page, host=self.main_host)
                self.assertGreater(shown["index"], read["index"])
                if number == 1:
                    # The film page plays the site's video: the engine asks for it.
                    self.server.wait_for_target("/media/trailer.webm", host=self.main_host)
        self.assertEqual(self.program.browser_requests(), [])

    def test_address_file_changed_while_running_takes_effect_at_the_next_click(self):
        self.start()
        controls, _ = self.controls_by_name()
        caption = controls["按钮3"].name
        self.click_control(controls["按钮3"])
        self.server.wait_for_target("/dongman.html", host=self.main_host)
        (self.site / "main/eyy/wangzhi3.txt").write_bytes(self.config("/eyy/wangzhi5.txt").encode("gbk"))
        self.click_control(controls["按钮3"])
        self.server.wait_for_target("/eyy/wangzhi3.txt", count=2)
        self.server.wait_for_target("/jilupian.html", host=self.main_host)
        self.assertEqual(controls["按钮3"].name, caption)

    def test_button6_opens_what_wangzhi_txt_names_at_each_click_if_it_is_a_web_address(self):
        self.start()
        controls, _ = self.controls_by_name()
        published = self.config("/wangzhi.txt")
        forum_https = "HTTPS://" + FORUM_PAGE_URL.split("://", 1)[1]
        # file text                   what the default browser is asked to open (None: nothing)
        cases = [
            (published,                 published),
            (published + "\r\n",        published + "\r\n"),
            (forum_https,               forum_https),
            ("/etc/passwd",             None),
            (" " + published,           None),
            ("",                        None),
        ]
        expected = []
        for number, (text, opened) in enumerate(cases, start=1):
            with self.subTest(text=text):
                (self.site / "main/wangzhi.txt").write_bytes(text.encode("gbk"))
                self.click_control(controls["按钮6"])
                self.server.wait_for_target("/wangzhi.txt", host=self.main_host, count=number)
                if opened is not None:
                    expected.append([opened])
                    self.wait_for_browser(count=len(expected))
        # 按钮7 opens its page for certain: anything 按钮6 opened late would stand before it.
        self.click_control(controls["按钮7"])
        self.wait_for_browser(count=len(expected) + 1)
        self.assertEqual(self.program.browser_requests(), expected + [[FORUM_PAGE_URL]])
        self.assertNotIn("/eyy/wangzhi.txt", self.server.targets())

    def test_a_double_click_on_button6_reads_and_opens_twice(self):
        self.start()
        controls, _ = self.controls_by_name()
        x, y = self.a11y.centre(controls["按钮6"])
        self.desktop.xdotool("mousemove", str(x), str(y), "click", "--repeat", "2", "--delay", "80", "1")
        self.server.wait_for_target("/wangzhi.txt", host=self.main_host, count=2)
        self.wait_for_browser(count=2)
        self.assertEqual(self.program.browser_requests(), [[self.config("/wangzhi.txt")]] * 2)

    def test_button7_opens_the_forum_without_reading_a_file(self):
        self.start()
        controls, _ = self.controls_by_name()
        before = len(self.server.requests())
        self.click_control(controls["按钮7"])
        self.assertEqual(self.wait_for_browser(), [FORUM_PAGE_URL])
        self.assertFalse([r for r in self.server.requests()[before:] if r["target"].endswith(".txt")])

    def test_button8_shows_the_second_hosts_page_without_reading_a_file(self):
        self.start()
        controls, _ = self.controls_by_name()
        before = len(self.server.requests())
        self.click_control(controls["按钮8"])
        self.server.wait_for_target("/mima.html", host=self.second_host)
        self.assertFalse([r for r in self.server.requests()[before:] if r["target"].endswith(".txt")])
        self.assertEqual(self.program.browser_requests(), [])

    def test_clicks_made_during_a_slow_read_are_handled_afterwards_in_order(self):
        delay = 1500
        self.start(delays={"/eyy/wangzhi2.txt": delay})
        controls, _ = self.controls_by_name()
        self.click_control(controls["按钮2"])
        slow = self.server.wait_for_target("/eyy/wangzhi2.txt")
        # The window is blocked now; these wait in the queue.
        self.click_control(controls["按钮5"])
        self.click_control(controls["按钮8"])
        fifth = self.server.wait_for_target("/eyy/wangzhi5.txt")
        second_site = self.server.wait_for_target("/mima.html", host=self.second_host)
        self.assertGreaterEqual(fifth["t_ms"], slow["t_ms"] + delay)
        self.assertGreater(second_site["index"], fifth["index"])

    def test_a_page_that_sets_its_own_title_leaves_the_window_title(self):
        self.start()
        controls, _ = self.controls_by_name()
        title = self.program.x_title()
        self.assertEqual(title, self.config("/eyy/biaoti.txt"))
        self.click_control(controls["按钮1"])
        self.server.wait_for_target("/dianying.html", host=self.main_host)
        # Once the page's own title is known to the engine, the window's is still the site's.
        poll(lambda: any(d.name == "电影 - Tavrel影视" for d in self.a11y.documents()), timeout=15,
             what="the page's title in the browser")
        self.assertEqual(self.program.x_title(), title)
        self.assertEqual(self.a11y.frame().name, title)


    def test_with_tavrel_debug_each_action_writes_one_line_naming_what_went_where(self):
        main, second = SITE_BASE, SECOND_SITE_BASE
        # button   its file                 file text                      the line's end
        cases = [
            ("按钮1", "/eyy/wangzhi1.txt", main + "/dianying.html",    'handed to the browser: "%s/dianying.html"' % main),
            ("按钮2", "/eyy/wangzhi2.txt", "javascript:alert(1)",      'not handed to the browser, not a web address: "javascript:alert(1)"'),
            ("按钮3", "/eyy/wangzhi3.txt", "",                         'handed to the browser: ""'),
            ("按钮6", "/wangzhi.txt",      "/etc/passwd",              'not handed to the desktop, not an http or https address: "/etc/passwd"'),
            ("按钮6", "/wangzhi.txt",      FORUM_PAGE_URL + "x\r\n", 'handed to the desktop to open: "%sx\\x0d\\x0a"' % FORUM_PAGE_URL),
            ("按钮7", None,                None,                       'handed to the desktop to open: "%s"' % FORUM_PAGE_URL),
            ("按钮8", None,                None,                       'handed to the browser: "%s/mima.html"' % second),
        ]
        self.start(environment={"TAVREL_DEBUG": "1"})
        controls, _ = self.controls_by_name()
        expected = []
        for button, path, text, line in cases:
            with self.subTest(button=button, text=text):
                if path is not None:
                    (self.site / "main" / path.lstrip("/")).write_bytes(text.encode("gbk"))
                self.click_control(controls[button])
                expected.append("tavrel: action %s: %s" % (button, line))
                poll(lambda: [l for l in self.program.stderr_lines() if l.startswith("tavrel: action")] == expected,
                     timeout=10, what=f"the line {expected[-1]!r}")

if __name__ == "__main__":
    unittest.main()
