#!/usr/bin/env python3
"""The Windows installer and the portable zip, as a user meets them, under Wine.

usage: installer_test.py SITE_SERVER PACKAGE_DIR VERSION SITE_BASE SECOND_SITE_BASE FORUM_PAGE_URL

In a copy of the test prefix (its own wineserver and X server): the installer run with /S puts
tavrel.exe into Program Files\\Tavrel, a Start-menu shortcut for all users with the program's icon,
and an uninstall entry in Add/Remove Programs; the installed program starts against the site
server on the addresses it was built with and makes its seven reads; the uninstaller run with /S
leaves no file and no registry entry behind. The zip holds the same program.
Run it through tests/e2e/isolated.sh: the installed program's addresses have fixed ports.
"""

import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse
import zipfile

from private_wine import PrivateWine
from shell_link import ShellLink
from wine_test_runner import wait_for

USER_AGENT = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)"
STARTUP = ["/eyy/biaoti.txt", "/eyy/11.txt", "/eyy/22.txt", "/eyy/33.txt", "/eyy/44.txt", "/eyy/55.txt",
           "/eyy/gonggao.txt"]
INSTALL_DIR = "C:\\Program Files\\Tavrel"
UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrel"
USER_UNINSTALL_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrel"
ALL_USERS_PROGRAMS = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"
# Files that are not the installer's: Wine's temporary files, and what the system's browser
# control keeps for the user (its cache, cookies, history), as it does for every program.
VOLATILE = re.compile(r"^(users/[^/]+/(AppData/Local/Temp|Temp)/|windows/temp/|"
                      r"users/[^/]+/AppData/(Local|Roaming)/Microsoft/Windows/(INetCache|INetCookies|Cookies|History|"
                      r"WebCache)/)", re.I)

FAILURES = []
STARTED = time.monotonic()


def phase(name):
    print("[%5.1f s] %s" % (time.monotonic() - STARTED, name))


def check(condition, message):
    if not condition:
        FAILURES.append(message)
        print("FAIL: " + message)
    return condition


def files_under(root):
    found = set()
    for directory, _dirs, files in os.walk(root):
        for name in files:
            relative = os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")
            if not VOLATILE.match(relative):
                found.add(relative)
    return found


def registry_lines_naming_us(prefix):
    """Every line of the prefix's registry files that names the program (keys and values)."""
    lines = set()
    for name in ("system.reg", "user.reg"):
        with open(os.path.join(prefix, name), encoding="utf-8", errors="replace") as f:
            for line in f:
                if "tavrel" in line.lower() and not line.startswith("#time"):
                    lines.add(name + ": " + line.rstrip("\n"))
    return lines


def version_resource(path):
    """The version a Windows program shows in its file properties: the fixed file version as
    (major, minor, patch, build) and the ProductVersion string of its VERSIONINFO."""
    with open(path, "rb") as f:
        data = f.read()
    fixed = data.find(struct.pack("<I", 0xFEEF04BD))
    if fixed < 0:
        return None, None
    ms, ls = struct.unpack_from("<II", data, fixed + 8)
    key = "ProductVersion\0".encode("utf-16-le")
    at = data.find(key)
    product = None
    if at >= 0:
        start = at + len(key)
        start += (4 - start % 4) % 4  # the value starts on a 32-bit boundary
        end = start
        while data[end:end + 2] != b"\0\0":
            end += 2
        product = data[start:end].decode("utf-16-le")
    return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF), product


def on_plain_loopback(url):
    parts = urllib.parse.urlsplit(url)
    return parts.scheme == "http" and (parts.hostname or "").startswith("127.")


def run_installed_program(wine, work, server, exe_path, site_base, second_base):
    """The installed program against a site server on its own built-in addresses: its seven
    reads in order, its window, and Esc ending it with status 0."""
    site, second = urllib.parse.urlsplit(site_base), urllib.parse.urlsplit(second_base)
    root = os.path.join(work, "site")
    os.makedirs(os.path.join(root, "eyy"))
    texts = {"eyy/biaoti.txt": "安装后的标题", "eyy/11.txt": "电影", "eyy/22.txt": "电视剧", "eyy/33.txt": "动漫",
             "eyy/44.txt": "综艺", "eyy/55.txt": "纪录片", "eyy/gonggao.txt": "公告"}
    for name, text in texts.items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(text.encode("gbk"))
    with open(os.path.join(root, "index.html"), "wb") as f:
        f.write(b"<html><body>home</body></html>")
    log = os.path.join(work, "requests.jsonl")
    ready = os.path.join(work, "ready.json")
    listen = ["--listen", "%s:%d" % (site.hostname, site.port or 80)]
    if (second.hostname, second.port) != (site.hostname, site.port):
        listen += ["--listen", "%s:%d" % (second.hostname, second.port or 80)]
    server_process = subprocess.Popen([server, "--root", root, *listen, "--log", log, "--ready-file", ready],
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    program = None
    try:
        if not wait_for(lambda: os.path.exists(ready) or server_process.poll() is not None, 20) \
                or server_process.poll() is not None:
            check(False, "the site server could not listen on %s (is the port taken?)" % " ".join(listen[1::2]))
            return

        def ours():
            try:
                with open(log, encoding="utf-8") as f:
                    requests = [json.loads(line) for line in f if line.strip()]
            except (OSError, ValueError):
                return []
            return [r for r in requests if ("User-Agent: " + USER_AGENT + "\r\n") in r["raw"]]

        program = wine.start(exe_path, log_path=os.path.join(work, "program.log"))
        window = wine.wait_for_window("tavrel.exe", program)
        if not check(program.poll() is None and window, "the installed program showed no window (status %s)"
                     % program.poll()):
            return
        targets = [r["target"] for r in ours()]
        check(targets == STARTUP, "the installed program's reads were %s" % targets)
        title = subprocess.run(["xdotool", "getwindowname", window], env=wine.env(), capture_output=True).stdout
        check(title.rstrip(b"\n") == "安装后的标题".encode(), "the installed program's title is %r" % title)
        print("installed program: window %s, reads %s" % (window, " ".join(targets)))
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=wine.env())
        subprocess.run(["xdotool", "key", "Escape"], env=wine.env(), check=True)
        try:
            check(program.wait(20) == 0, "the installed program ended with status %s after Esc" % program.returncode)
        except subprocess.TimeoutExpired:
            check(False, "Esc did not end the installed program")
    finally:
        if program is not None and program.poll() is None:
            os.killpg(program.pid, 9)
            program.wait()
        server_process.terminate()
        server_process.wait(10)


def main():
    server, package_dir, version, site_base, second_base, _forum = sys.argv[1:7]
    if not os.access(server, os.X_OK):
        print("SKIP: no site server at %s (build the Linux side first: cmake --preset default)" % server)
        return 77
    for tool in ("xdotool", "Xvfb"):
        if shutil.which(tool) is None:
            print("SKIP: %s is not installed" % tool)
            return 77
    installers = [n for n in os.listdir(package_dir) if re.fullmatch(r"tavrel-.*-win64\.exe", n)]
    zips = [n for n in os.listdir(package_dir) if re.fullmatch(r"tavrel-.*-win64\.zip", n)]
    if len(installers) != 1 or len(zips) != 1:
        print("FAIL: expected one installer and one zip in %s, found %s" % (package_dir, installers + zips))
        return 1
    installer = os.path.join(package_dir, installers[0])
    check(installers[0] == "tavrel-%s-win64.exe" % version, "the installer is named %s" % installers[0])

    work = tempfile.mkdtemp(prefix="installer-", dir=os.getcwd())
    try:
        with PrivateWine(os.environ["TAVREL_WINE_PREFIX"], work) as wine:
            drive_c = os.path.join(wine.prefix, "drive_c")
            files_before = files_under(drive_c)
            registry_before = registry_lines_naming_us(wine.prefix)

            phase("prefix copied; installing")
            status, out = wine.run(installer, "/S", timeout=180)
            phase("installer ended")
            check(status == 0, "the installer ended with status %d:\n%s" % (status, out))

            # Files: the program and its uninstaller, nothing else.
            install_dir = wine.windows_to_unix(INSTALL_DIR)
            installed = sorted(os.listdir(install_dir)) if os.path.isdir(install_dir) else []
            check(installed == ["Uninstall.exe", "tavrel.exe"], "Program Files\\Tavrel holds %s" % installed)
            exe = os.path.join(install_dir, "tavrel.exe")
            with zipfile.ZipFile(os.path.join(package_dir, zips[0])) as archive:
                names = archive.namelist()
                check(names == ["tavrel-%s-win64/tavrel.exe" % version], "the zip holds %s" % names)
                if os.path.isfile(exe) and names:
                    with open(exe, "rb") as f:
                        check(archive.read(names[0]) == f.read(), "the zip's tavrel.exe is not the installed one")
            print("installed files: %s" % ", ".join(INSTALL_DIR + "\\" + n for n in installed))
            # One version everywhere: the project's, as the test was given it.
            numbers = tuple(int(n) for n in version.split(".")) + (0,)
            for what, path in (("tavrel.exe", exe), ("the installer", installer)):
                if os.path.isfile(path):
                    fixed, product = version_resource(path)
                    check(fixed == numbers[:4] and product == version,
                          "%s carries the version %s / %s, not %s" % (what, fixed, product, version))
                    print("%s: file version %s, ProductVersion %s" % (what, ".".join(map(str, fixed or ())), product))

            # The shortcut: for all users, starting the installed program with its icon.
            link_path = wine.windows_to_unix(ALL_USERS_PROGRAMS + "\\Tavrel\\Tavrel.lnk")
            if check(os.path.isfile(link_path), "no Start-menu shortcut at %s" % link_path):
                link = ShellLink.read(link_path)
                target = INSTALL_DIR + "\\tavrel.exe"
                check((link.local_path or "").lower() == target.lower(), "the shortcut starts %r" % link.local_path)
                check((link.icon_location or "").lower() == target.lower() and link.icon_index == 0,
                      "the shortcut's icon is %r,%d" % (link.icon_location, link.icon_index))
                print("shortcut: %s -> %s, icon %s,%d" % (ALL_USERS_PROGRAMS + "\\Tavrel\\Tavrel.lnk",
                                                          link.local_path, link.icon_location, link.icon_index))
            per_user = [p for p in files_under(drive_c) - files_before if p.startswith("users/") and p.endswith(".lnk")]
            check(not per_user, "shortcuts were made for one user only: %s" % per_user)

            # Add/Remove Programs: per machine, with what the list shows.
            entry = wine.reg_query(UNINSTALL_KEY)
            if check(entry is not None, "no uninstall entry at %s" % UNINSTALL_KEY):
                expected = {
                    "DisplayName": ("REG_SZ", "Tavrel"),
                    "DisplayVersion": ("REG_SZ", version),
                    "Publisher": ("REG_SZ", "Tavrel"),
                    "DisplayIcon": ("REG_SZ", INSTALL_DIR + "\\tavrel.exe"),
                    "UninstallString": ("REG_SZ", '"%s\\Uninstall.exe"' % INSTALL_DIR),
                }
                for name, value in expected.items():
                    check(entry.get(name) == value, "uninstall entry %s is %s, not %s" % (name, entry.get(name), value))
                size_type, size_text = entry.get("EstimatedSize", ("", "0"))
                size_on_disk = sum(os.path.getsize(os.path.join(install_dir, n)) for n in installed)
                check(size_type == "REG_DWORD" and abs(int(size_text, 16) - size_on_disk // 1024) <= 4,
                      "EstimatedSize is %s %s, the files take %d KiB" % (size_type, size_text, size_on_disk // 1024))
                print("uninstall entry %s:" % UNINSTALL_KEY)
                for name in ("DisplayName", "DisplayVersion", "Publisher", "DisplayIcon", "EstimatedSize",
                             "UninstallString"):
                    print("    %s = %s" % (name, entry.get(name)))
            check(wine.reg_query(USER_UNINSTALL_KEY) is None, "an uninstall entry for one user only was written")

            # The installed program, on the addresses it was built with.
            phase("installation checked")
            if on_plain_loopback(site_base) and on_plain_loopback(second_base):
                run_installed_program(wine, work, server, INSTALL_DIR + "\\tavrel.exe", site_base, second_base)
            else:
                print("not run: the build's site %s is not a plain-http loopback address" % site_base)

            # The uninstaller copies itself to a temporary folder and ends at once; the copy
            # does the work, so wait for every program of the prefix.
            phase("uninstalling")
            status, out = wine.run(INSTALL_DIR + "\\Uninstall.exe", "/S")
            check(status == 0, "the uninstaller ended with status %d:\n%s" % (status, out))
            wine.wait_for_all_programs()
            phase("uninstaller ended")
            left = sorted(files_under(drive_c) - files_before)
            check(not left, "files left behind after uninstalling: %s" % left)
            check(not os.path.exists(install_dir), "Program Files\\Tavrel is still there")
            check(not os.path.exists(os.path.dirname(link_path)), "the Start-menu folder Tavrel is still there")
            check(registry_lines_naming_us(wine.prefix) == registry_before,
                  "registry lines left behind: %s" % sorted(registry_lines_naming_us(wine.prefix) - registry_before))
            # The registry files name neither the publisher's keys nor the uninstall entry any
            # more; ask the registry itself about the entry that Add/Remove Programs lists.
            check(wine.reg_query(UNINSTALL_KEY) is None, "the key %s is still there" % UNINSTALL_KEY)
            print("after uninstalling: %d new files, %d new registry lines naming the program"
                  % (len(left), len(registry_lines_naming_us(wine.prefix) - registry_before)))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if FAILURES:
        return 1
    print("PASS: installed, ran and uninstalled cleanly")
    return 0


if __name__ == "__main__":
    sys.exit(main())
