"""The bundled demo site: its GBK configuration files are what make-config.py writes, every
address in them leads to a page the site has, and staging makes a playable film."""

import json
import pathlib
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

DEMO = pathlib.Path(__file__).resolve().parents[2] / "demo-site"
CONFIG_FILES = ["eyy/biaoti.txt", "eyy/11.txt", "eyy/22.txt", "eyy/33.txt", "eyy/44.txt", "eyy/55.txt",
                "eyy/gonggao.txt", "eyy/wangzhi1.txt", "eyy/wangzhi2.txt", "eyy/wangzhi3.txt",
                "eyy/wangzhi4.txt", "eyy/wangzhi5.txt", "wangzhi.txt"]
ROOTS = {"127.0.0.1": "main", "127.0.0.2": "second", "127.0.0.3": "forum"}


class DemoSiteTest(unittest.TestCase):
    def test_committed_configuration_is_what_the_generator_writes(self):
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([sys.executable, str(DEMO / "make-config.py"), "--out", out], check=True)
            for path in CONFIG_FILES:
                with self.subTest(path=path):
                    self.assertEqual((DEMO / "main" / path).read_bytes(), (pathlib.Path(out) / path).read_bytes())

    def test_texts_are_gbk_without_line_ends_and_addresses_lead_to_pages(self):
        for path in CONFIG_FILES:
            with self.subTest(path=path):
                text = (DEMO / "main" / path).read_bytes().decode("gbk")
                self.assertEqual(text, text.strip())
                if "wangzhi" in path:
                    address = urllib.parse.urlsplit(text)
                    self.assertEqual(address.scheme, "http")
                    page = DEMO / ROOTS[address.hostname] / address.path.lstrip("/")
                    self.assertTrue(page.is_file(), f"{text} names no page of the demo site")
        self.assertIn("&", (DEMO / "main/eyy/11.txt").read_bytes().decode("gbk"))
        for page in [DEMO / "second/mima.html", DEMO / "forum/index.html", DEMO / "main/index.html"]:
            self.assertIn(b'<meta charset="utf-8">', page.read_bytes())

    def test_staging_makes_a_three_second_film_with_sound(self):
        with tempfile.TemporaryDirectory() as dest:
            subprocess.run(["bash", str(DEMO / "stage.sh"), dest], check=True)
            film = pathlib.Path(dest) / "main/media/trailer.webm"
            self.assertLess(film.stat().st_size, 1 << 20)
            probe = json.loads(subprocess.run(
                ["ffprobe", "-v", "error", "-show_entries", "stream=codec_type:format=duration", "-of", "json",
                 str(film)], capture_output=True, check=True, text=True).stdout)
            self.assertEqual(sorted(s["codec_type"] for s in probe["streams"]), ["audio", "video"])
            self.assertAlmostEqual(float(probe["format"]["duration"]), 3.0, delta=0.2)
            self.assertTrue((pathlib.Path(dest) / "main/index.html").is_file())


if __name__ == "__main__":
    unittest.main()
