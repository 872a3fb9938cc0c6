#!/usr/bin/env python3
"""Runs the Windows tests under Wine from the Linux side.

Subcommands (ctest calls them; see CMakeLists.txt beside this file):
  display-start PREFIX      start an Xvfb for the GUI tests, its number in PREFIX.display
  display-stop PREFIX       stop it, and the prefix's wineserver
  with-servers ROOT SERVER -- CMD...
                            start the loopback site server (plain and TLS listeners) and a
                            scripted fault server, run CMD with their addresses in the
                            environment, stop both, exit with CMD's status
The end-to-end test has a script of its own, e2e.py.
"""

import os
import random
import signal
import socket
import socketserver
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def wait_for(condition, deadline_s=20.0, step_s=0.05):
    end = time.monotonic() + deadline_s
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(step_s)
    return condition()


# ---- display -------------------------------------------------------------------------------

def start_xvfb(log_path):
    """Starts an Xvfb on a display number that nothing on this machine uses; returns (process,
    number), or (None, "") when none started.

    The number is chosen here, under Xvfb's lock file, rather than with -displayfd: the
    installer's test runs in a network namespace of its own (isolated.sh), where Xvfb cannot see
    the abstract sockets of the servers outside it. With -displayfd it took :0 there, replaced
    the socket file of the server already on :0 and removed it when it ended, and that server's
    sandboxed page processes, which reach the X server only through that file, could no longer
    open the display."""
    open(log_path, "wb").close()
    numbers = list(range(900, 1400))
    random.shuffle(numbers)
    for number in numbers[:20]:
        lock, socket_file = "/tmp/.X%d-lock" % number, "/tmp/.X11-unix/X%d" % number
        if os.path.exists(lock) or os.path.exists(socket_file):
            continue
        with open(log_path, "ab") as log:
            xvfb = subprocess.Popen(
                ["Xvfb", ":%d" % number, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)

        def ready():
            if xvfb.poll() is not None:
                return "lost"  # another server took the number first
            try:
                with open(lock) as f:
                    if os.path.exists(socket_file) and int(f.read().strip()) == xvfb.pid:
                        return "ready"
            except (OSError, ValueError):
                pass
            return None
        if wait_for(ready, deadline_s=15.0) == "ready":
            return xvfb, str(number)
        if xvfb.poll() is None:
            xvfb.kill()
        xvfb.wait()
    return None, ""


def display_start(prefix):
    xvfb, number = start_xvfb(prefix + ".xvfb.log")
    if not number:
        sys.exit("display-start: Xvfb did not start; see " + prefix + ".xvfb.log")
    with open(prefix + ".xvfb.pid", "w") as f:
        f.write(str(xvfb.pid))
    with open(prefix + ".display", "w") as f:
        f.write(number)
    # A wineserver that stays for the whole run spares each test its start, and it holds no
    # pipe of ctest's open.
    env = dict(os.environ, WINEPREFIX=prefix)
    subprocess.run(["wineserver", "-p"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    # Wine's services and its desktop start with the first program; starting them here, before
    # any test's clock runs, keeps a busy machine from making a test's first program slow.
    warm = dict(env, DISPLAY=":" + number, HOME=os.path.join(prefix, "home"), WINEDEBUG="-all",
                WINEDLLOVERRIDES="mscoree=;winemenubuilder.exe=d", LC_ALL="zh_CN.UTF-8")
    subprocess.run(["wine", "cmd", "/c", "exit"], env=warm, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120)
    print("Xvfb :%s (pid %d)" % (number, xvfb.pid))


def display_stop(prefix):
    env = dict(os.environ, WINEPREFIX=prefix)
    subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        with open(prefix + ".xvfb.pid") as f:
            pid = int(f.read())
        os.kill(pid, signal.SIGTERM)
    except (OSError, ValueError):
        pass
    for suffix in (".display", ".xvfb.pid"):
        try:
            os.remove(prefix + suffix)
        except OSError:
            pass


# ---- servers ---------------------------------------------------------------------------------

class FaultHandler(socketserver.BaseRequestHandler):
    """Answers that a file server cannot give: the request echoed, cut connections, odd lengths."""

    def read_head(self):
        data = b""
        self.request.settimeout(10)
        while b"\r\n\r\n" not in data:
            chunk = self.request.recv(65536)
            if not chunk:
                break
            data += chunk
        return data

    def handle(self):
        head = self.read_head()
        if not head:
            return
        target = head.split(b" ", 2)[1].decode("latin-1") if head.count(b" ") >= 2 else ""
        path = target.split("?")[0]
        send = self.request.sendall
        if path == "/echo":
            send(b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % len(head) + head)
        elif path == "/length":
            # /length?N: a body of N bytes with Content-Length N.
            n = int(target.split("?")[1])
            send(b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % n + b"L" * n)
        elif path == "/no-length":
            send(b"HTTP/1.0 200 OK\r\n\r\n" + b"N" * 25000)
        elif path == "/long-length":
            send(b"HTTP/1.0 200 OK\r\nContent-Length: 0000000000000000000000000000000012\r\n\r\n" + b"twelve bytes")
        elif path == "/cut":
            send(b"HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n" + b"C" * 300)
        elif path == "/reset":
            send(b"HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n" + b"R" * 300)
            time.sleep(0.2)
            self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        elif path == "/redirect":
            send(b"HTTP/1.0 302 Found\r\nLocation: /final\r\nContent-Length: 0\r\n\r\n")
        elif path == "/final":
            send(b"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nfinal")
        elif path == "/not-found":
            body = b"<html><body>404 Not Found</body></html>"
            send(b"HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
        else:
            send(b"HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n")


class FaultServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def make_fetch_site(root):
    """The files the fetch tests read, each one body of a kind worth a case."""
    files = {
        "zero-middle.txt": b"abc\0def",
        "zero-first.txt": b"\0abc",
        "bom-crlf.txt": b"\xef\xbb\xbftitle\r\n",
        "utf16.txt": "AB".encode("utf-16-le"),
        "empty.txt": b"",
        "gbk.txt": "\u5f71\u89c6".encode("gbk"),
        "big.bin": bytes((i * 7 + 3) % 251 + 1 for i in range(200000)),
        "hundred.txt": b"h" * 100,
    }
    os.makedirs(os.path.join(root, "eyy"), exist_ok=True)
    for name, body in files.items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(body)


def start_site_server(server, root, log, extra=()):
    ready = log + ".ready"
    for path in (ready, log):
        if os.path.exists(path):
            os.remove(path)
    process = subprocess.Popen([server, "--root", root, "--listen", "127.0.0.1:0", "--tls-listen", "127.0.0.6:0",
                                "--log", log, "--ready-file", ready, *extra],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    if not wait_for(lambda: os.path.exists(ready) or process.poll() is not None, 20):
        process.kill()
        sys.exit("the site server did not start")
    if process.poll() is not None:
        sys.exit("the site server ended at once")
    import json
    with open(ready) as f:
        listeners = json.load(f)["listeners"]
    return process, listeners[0]["url"], listeners[1]["url"]


def refused_address():
    """A loopback port nobody listens on."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return "http://127.0.0.1:%d" % port


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def with_servers(root, server, command):
    if not os.access(server, os.X_OK):
        print("SKIP: no site server at %s (build the Linux side first: cmake --preset default)" % server)
        return 77
    make_fetch_site(root)
    log = os.path.join(os.getcwd(), "site-requests.jsonl")
    faults = ["--silent", "/silent.txt"]
    for target, fault in (("/continue", "continue-then-silence"), ("/redirect-silence", "redirect-then-silence"),
                          ("/unauthorized-silence", "unauthorized-then-silence"),
                          ("/proxy-auth-silence", "proxy-auth-then-silence"), ("/drip", "drip:50"),
                          ("/space-redirect", "redirect:/gbk.txt?a b"), ("/fine-redirect", "redirect:/gbk.txt?a%20b")):
        faults += ["--fault", target + "=" + fault]
    site, base, tls_base = start_site_server(server, root, log, faults)
    faults = FaultServer(("127.0.0.1", 0), FaultHandler)
    threading.Thread(target=faults.serve_forever, daemon=True).start()
    env = dict(os.environ,
               TAVREL_TEST_SITE=base,
               TAVREL_TEST_TLS_SITE=tls_base,
               TAVREL_TEST_FAULTS="http://127.0.0.1:%d" % faults.server_address[1],
               TAVREL_TEST_REFUSED=refused_address(),
               TAVREL_TEST_SITE_LOG=windows_path(log))
    try:
        status = subprocess.run(command, env=env).returncode
    finally:
        faults.shutdown()
        site.terminate()
        try:
            site.wait(10)
        except subprocess.TimeoutExpired:
            site.kill()
    return status


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    what = argv[1]
    if what == "display-start":
        display_start(argv[2])
    elif what == "display-stop":
        display_stop(argv[2])
    elif what == "with-servers":
        split = argv.index("--")
        root, server = argv[2], argv[3]
        sys.exit(with_servers(root, server, argv[split + 1:]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
