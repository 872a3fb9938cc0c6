"""Keys and closing, with real key presses: Tab order, Esc from anywhere, Alt with a marked
letter, Space and Enter on a button, the close box, and closing during a slow read."""

import time
import unittest

import harness
from harness import ProgramCase, monotonic_ms, poll, setUpModule, tearDownModule  # noqa: F401

TAB_ORDER = ["按钮1", "按钮2", "按钮3", "按钮4", "按钮5", "按钮6", "超文本浏览框1", "按钮7", "按钮8"]


class KeyboardTest(ProgramCase):
    def focused_control(self, controls):
        """The layout name of the focused button, or "超文本浏览框1" when no control of ours has it."""
        for name, node in controls.items():
            if self.a11y.is_focused(node):
                return name
        return "超文本浏览框1"

    def wait_focus(self, controls, name):
        poll(lambda: self.focused_control(controls) == name, timeout=10, interval=0.05,
             what=f"the focus on {name}")

    def page_keys(self):
        """The keys the page received, but for the modifiers held with them (Shift of Shift+Tab)."""
        keys = [t.split("k=", 1)[1] for t in self.server.targets(self.main_host) if t.startswith("/key.gif?k=")]
        return [key for key in keys if key not in ("Shift", "Control", "Alt")]

    def log_page_keys(self):
        """The home page reports every key it receives, so the test sees where the keys go."""
        home = self.site / "main/index.html"
        home.write_text(home.read_text(encoding="utf-8").replace(
            "</body>", "<script>document.addEventListener('keydown', function (e) {"
                       " new Image().src = '/key.gif?k=' + e.key; });</script></body>"), encoding="utf-8")

    def test_tab_passes_through_the_browser_and_shift_tab_comes_back(self):
        self.log_page_keys()
        self.start()
        poll(lambda: [t for t in self.server.targets(self.main_host) if t.startswith("/loaded.gif")],
             what="the home page to load")
        controls, _ = self.controls_by_name()
        self.wait_focus(controls, "按钮1")
        for expected in TAB_ORDER[1:6]:
            self.program.key("Tab")
            self.wait_focus(controls, expected)
        # 按钮6 -> the browser -> 按钮7 -> 按钮8 -> 按钮1: on the browser control, Tab goes on.
        self.program.key("Tab")
        self.wait_focus(controls, "超文本浏览框1")
        self.program.key("x")
        poll(lambda: "x" in self.page_keys(), timeout=10, what="the page to receive a key")
        for expected in ["按钮7", "按钮8", "按钮1"]:
            self.program.key("Tab")
            self.wait_focus(controls, expected)
        # And back: 按钮1 -> 按钮8 -> 按钮7 -> the browser -> 按钮6.
        for expected in ["按钮8", "按钮7", "超文本浏览框1", "按钮6"]:
            self.program.key("shift+Tab")
            self.wait_focus(controls, expected)
        self.assertEqual(self.page_keys(), ["x"], "the page saw no Tab")
        labels = [name for name in controls if name.startswith("标签")]
        self.assertFalse([name for name in labels if self.a11y.is_focused(controls[name])])
        # Esc with the focus on the browser control ends the program.
        self.program.key("shift+Tab")
        self.wait_focus(controls, "按钮5")
        for _ in range(2):
            self.program.key("Tab")
        self.wait_focus(controls, "超文本浏览框1")
        self.program.key("Escape")
        self.assertEqual(self.program.wait_exit(), 0)

    def test_esc_on_a_button_ends_the_program_with_status_0(self):
        self.start()
        self.program.key("Escape")
        self.assertEqual(self.program.wait_exit(), 0)

    def test_tab_in_a_text_field_of_the_page_stays_there_and_esc_ends_the_program(self):
        self.log_page_keys()
        self.start()
        poll(lambda: [t for t in self.server.targets(self.main_host) if t.startswith("/loaded.gif")],
             what="the home page to load")
        field = self.a11y.find_in_page(self.a11y.pyatspi.ROLE_ENTRY)
        self.click_control(field)
        self.desktop.xdotool("type", "--delay", "20", "abc")
        poll(lambda: "abc" in field.queryText().getText(0, -1), timeout=10, what="the typed text in the field")
        # Inside the page, Tab and Shift+Tab are the window's: consumed, the focus left where it is.
        self.program.key("Tab")
        self.program.key("shift+Tab")
        self.desktop.xdotool("type", "--delay", "20", "d")
        poll(lambda: "abcd" in field.queryText().getText(0, -1), timeout=10, what="the field to keep the focus")
        self.assertNotIn("Tab", self.page_keys())
        self.assertEqual(self.page_keys()[-4:], ["a", "b", "c", "d"])
        self.program.key("Escape")
        self.assertEqual(self.program.wait_exit(), 0)

    def beacons(self, beacon):
        return [t.split("k=", 1)[1] for t in self.server.targets(self.main_host) if t.startswith(f"/{beacon}?k=")]

    def test_keys_typed_into_a_page_during_a_read_reach_that_page_or_nobody(self):
        # The home page and the page that 按钮1 then shows each report their keys on their own.
        self.log_page_keys()
        page1 = self.site / "main/dianying.html"
        page1.write_text(page1.read_text(encoding="utf-8").replace(
            "</body>", "<script>document.addEventListener('keydown', function (e) {"
                       " new Image().src = '/page1-key.gif?k=' + e.key; });"
                       " new Image().src = '/page1-loaded.gif';</script></body>"), encoding="utf-8")
        self.start(delays={"/eyy/wangzhi1.txt": 2000})
        poll(lambda: [t for t in self.server.targets(self.main_host) if t.startswith("/loaded.gif")],
             what="the home page to load")
        field = self.a11y.find_in_page(self.a11y.pyatspi.ROLE_ENTRY)
        self.click_control(field)
        self.desktop.xdotool("type", "--delay", "20", "ab")
        poll(lambda: self.page_keys()[-2:] == ["a", "b"], timeout=10, what="the home page to receive a key")
        # Alt+M is 按钮1's mnemonic: its read takes 2 s, and the keys typed meanwhile were meant
        # for the home page's field, which the button's action then replaces.
        self.program.key("alt+m")
        self.server.wait_for_target("/eyy/wangzhi1.txt", host=self.main_host)
        self.desktop.xdotool("type", "--delay", "20", "sec")
        self.server.wait_for_target("/page1-loaded.gif", host=self.main_host, timeout=20)
        time.sleep(1.0)
        self.assertEqual(self.beacons("page1-key.gif"), [], "keys typed for the home page reached page1")
        self.assertEqual(self.page_keys()[-2:], ["a", "b"], "the home page got keys after its read had begun")
        # Keys typed now are page1's own.
        self.desktop.xdotool("type", "--delay", "20", "z")
        poll(lambda: self.beacons("page1-key.gif") == ["z"], timeout=10, what="page1 to receive its own key")

    def close_box(self):
        """The caption bar's close box: the one push button above the client area."""
        _, origin = self.controls_by_name()
        above = [node for _, node in self.a11y.buttons() if self.a11y.extents(node)[1] < origin[1]]
        self.assertEqual(len(above), 1, [node.name for node in above])
        return above[0]

    def test_close_box_ends_the_program_with_status_0(self):
        self.start()
        close = self.close_box()
        x, _, _, _ = self.a11y.extents(close)
        wx, _, ww, _ = self.program.geometry()
        self.assertGreater(x, wx + ww - 60, "the close box is at the right of the caption bar")
        self.click_control(close)
        self.assertEqual(self.program.wait_exit(), 0)

    def test_alt_with_a_marked_letter_clicks_that_button(self):
        self.assertIn("&M", self.config_marker())
        self.start()
        self.program.key("alt+m")
        self.server.wait_for_target("/eyy/wangzhi1.txt", host=self.main_host)
        self.server.wait_for_target("/dianying.html", host=self.main_host)

    def config_marker(self):
        return harness.config_text(harness._site_template, "/eyy/11.txt")

    def test_space_clicks_the_focused_button_and_enter_does_not(self):
        self.start()
        controls, _ = self.controls_by_name()
        self.program.key("Tab")
        self.wait_focus(controls, "按钮2")
        self.program.key("Return")
        self.program.key("space")
        self.server.wait_for_target("/eyy/wangzhi2.txt", host=self.main_host)
        time.sleep(0.7)
        self.assertEqual(self.server.targets().count("/eyy/wangzhi2.txt"), 1)

    def test_close_box_clicked_during_a_30_s_read_ends_the_program_at_once(self):
        self.start(delays={"/eyy/wangzhi3.txt": 30000})
        controls, _ = self.controls_by_name()
        close = self.close_box()
        self.click_control(controls["按钮3"])
        self.server.wait_for_target("/eyy/wangzhi3.txt")
        clicked = monotonic_ms()
        self.click_control(close)
        self.assertEqual(self.program.wait_exit(timeout=10), 0)
        self.assertLess(monotonic_ms() - clicked, 2500, "the close waited for the read")


if __name__ == "__main__":
    unittest.main()
