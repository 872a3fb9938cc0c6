#!/usr/bin/env python3
"""Runs a command and writes the web engine's own log to a file.

Usage: scripts/engine-log.py LOG COMMAND [ARG...]

Debian's WebKitGTK writes the log of the channels named in WEBKIT_DEBUG (here "all" unless the
variable is set; "Network,Loading,Process" is a smaller choice) to journald's socket and nowhere
else, so on a machine without journald it is lost. This runs COMMAND in a mount namespace of its own (root and
unshare(1) needed) with a private /run/systemd, reads the journal socket there itself and writes
one line per entry to LOG: the time, the process's name and the message. The page, network and
UI processes all write to it, so one file shows how a load went through the three of them.
Exits with COMMAND's status.
"""

import array
import os
import socket
import subprocess
import sys
import threading
import time

INNER = "TAVREL_ENGINE_LOG_INNER"
SOCKET = "/run/systemd/journal/socket"


def fields(data):
    """The fields of one entry of journald's native protocol."""
    found, i = {}, 0
    while i < len(data):
        end = data.find(b"\n", i)
        if end < 0:
            break
        line = data[i:end]
        if b"=" in line:
            key, value = line.split(b"=", 1)
            i = end + 1
        else:  # a binary field: its name, a line end, a 64-bit length, the bytes, a line end
            key = line
            size = int.from_bytes(data[end + 1:end + 9], "little")
            value = data[end + 9:end + 9 + size]
            i = end + 9 + size + 1
        found[key] = value
    return found


def listen(server, log):
    while True:
        descriptors = array.array("i")
        data, ancillary, _, _ = server.recvmsg(1 << 20, socket.CMSG_LEN(16 * descriptors.itemsize))
        for level, kind, payload in ancillary:
            if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS:
                descriptors.frombytes(payload[:len(payload) - len(payload) % descriptors.itemsize])
        for descriptor in descriptors:  # a large entry comes as a memfd
            os.lseek(descriptor, 0, os.SEEK_SET)
            data = os.read(descriptor, 1 << 26)
            os.close(descriptor)
        entry = fields(data)
        name = entry.get(b"SYSLOG_IDENTIFIER", b"?").decode("utf-8", "replace")
        message = entry.get(b"MESSAGE", b"").decode("utf-8", "replace")
        log.write("%.3f %s %s\n" % (time.time(), name, message))


def main(args):
    if len(args) < 2:
        sys.exit(__doc__)
    if os.environ.get(INNER) != "1":
        os.execvpe("unshare", ["unshare", "-m", sys.executable, os.path.abspath(__file__)] + args,
                   dict(os.environ, **{INNER: "1"}))
    log_path, command = args[0], args[1:]
    os.makedirs("/run/systemd", exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "tmpfs", "/run/systemd"], check=True)
    os.makedirs(os.path.dirname(SOCKET))
    server = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    server.bind(SOCKET)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
    log = open(log_path, "w", buffering=1, encoding="utf-8")
    threading.Thread(target=listen, args=(server, log), daemon=True).start()
    environment = dict(os.environ)
    environment.pop(INNER)
    environment.setdefault("WEBKIT_DEBUG", "all")
    status = subprocess.run(command, env=environment).returncode
    time.sleep(0.3)  # the last entries of the engine's processes as they end
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
