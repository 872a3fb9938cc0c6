#!/usr/bin/env python3
"""Writes the demo site's thirteen configuration files, in GBK, from the UTF-8 texts below.

The committed files under main/ are the output of running this script with no arguments, so
their bytes can be reproduced and reviewed as text. Tests that serve the demo site on other
ports run it with --site-base/--second-site-base/--forum-page-url and an --out directory of
their own, so the pages the buttons lead to stay on the test's server.

The program shows the bytes of these files as GBK exactly as they come: no line end is written
after a text, because one would become part of the title, caption or address.
"""

import argparse
import pathlib
import sys

DEFAULT_SITE_BASE = "http://127.0.0.1:18480"
DEFAULT_SECOND_SITE_BASE = "http://127.0.0.2:18480"
DEFAULT_FORUM_PAGE_URL = "http://127.0.0.3:18480/"

# path (under the site root)   text; {site} is SiteBase, {second} SecondSiteBase, {forum} the forum page
CONFIG_TEXTS = [
    ("eyy/biaoti.txt",   "Tavrel影视 演示站 — 本机回环地址"),
    ("eyy/11.txt",       "电影(&M)"),
    ("eyy/22.txt",       "电视剧"),
    ("eyy/33.txt",       "动漫"),
    ("eyy/44.txt",       "综艺"),
    ("eyy/55.txt",       "纪录片"),
    ("eyy/gonggao.txt",  "公告：这是本机上的演示站，片库里的影片都是测试图案。按钮与网站每晚12点同步更新。"),
    ("eyy/wangzhi1.txt", "{site}/dianying.html"),
    ("eyy/wangzhi2.txt", "{site}/dianshiju.html"),
    ("eyy/wangzhi3.txt", "{site}/dongman.html"),
    ("eyy/wangzhi4.txt", "{site}/zongyi.html"),
    ("eyy/wangzhi5.txt", "{site}/jilupian.html"),
    ("wangzhi.txt",      "{site}/ziyuan.html"),
]


def write_config(out: pathlib.Path, site: str, second: str, forum: str) -> None:
    for path, text in CONFIG_TEXTS:
        target = out / path
        target.parent.mkdir(parents=True, exist_ok=True)
        body = text.format(site=site, second=second, forum=forum).encode("gbk")
        target.write_bytes(body)


def main(argv: list[str]) -> int:
    here = pathlib.Path(__file__).resolve().parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=pathlib.Path, default=here / "main",
                        help="root of the main site (default: demo-site/main)")
    parser.add_argument("--site-base", default=DEFAULT_SITE_BASE)
    parser.add_argument("--second-site-base", default=DEFAULT_SECOND_SITE_BASE)
    parser.add_argument("--forum-page-url", default=DEFAULT_FORUM_PAGE_URL)
    args = parser.parse_args(argv)
    write_config(args.out, args.site_base, args.second_site_base, args.forum_page_url)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
