"""Huge texts from the site: a 20 MiB title, caption and notice come up in a working window
that shows the start of the title and closes normally."""

import unittest

from harness import ProgramCase, poll, setUpModule, shown, tearDownModule  # noqa: F401

MIB = 1024 * 1024
TITLE_SHOWN_BYTES = 4096


def gbk(text):
    return text.encode("gbk")


def repeated_to(size, head, unit):
    """head, then unit repeated until the text is at least size bytes."""
    count = max(0, size - len(head) + len(unit) - 1) // len(unit)
    return head + unit * count


class HugeTextsTest(ProgramCase):
    def test_twenty_mib_title_caption_and_notice_come_up_and_close(self):
        # One ASCII byte ahead of double-byte characters puts the 4 KiB mark inside a character.
        title = repeated_to(20 * MIB, b"T", gbk("长标题"))
        caption = repeated_to(20 * MIB, gbk("按钮") + b"&M", gbk("很长的按钮") + b"\r\n")
        notice = repeated_to(20 * MIB, gbk("通知："), gbk("今天更新了") + b" &&ok\r\n")
        (self.site / "main/eyy/biaoti.txt").write_bytes(title)
        (self.site / "main/eyy/11.txt").write_bytes(caption)
        (self.site / "main/eyy/gonggao.txt").write_bytes(notice)

        self.start()
        # The caption bar shows the title's first 4 KiB, cut between whole characters.
        shown_title = title[:TITLE_SHOWN_BYTES - 1].decode("gbk")
        self.assertEqual(len(title[:TITLE_SHOWN_BYTES - 1].decode("gbk").encode("gbk")), TITLE_SHOWN_BYTES - 1)
        poll(lambda: self.program.x_title() == shown_title, timeout=10, what="the start of the title")

        controls, _ = self.controls_by_name()
        self.assertIn("按钮1", controls, "the caption's button stands where the layout puts it")
        self.assertIn("标签3", controls, "the notice stands where the layout puts it")
        self.assertTrue(controls["按钮1"].name.startswith("按钮M很长的按钮"), controls["按钮1"].name[:40])
        self.assertTrue(controls["标签3"].name.startswith("通知：今天更新了 &ok 今天"), controls["标签3"].name[:40])
        # The rest of the window is untouched and still answers.
        self.assertEqual(controls["按钮2"].name, shown(self.config("/eyy/22.txt")))
        self.program.key("Escape")
        self.assertEqual(self.program.wait_exit(timeout=30), 0)


if __name__ == "__main__":
    unittest.main()
