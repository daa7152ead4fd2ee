#!/usr/bin/env python3
"""The X server an end-to-end case runs on must outlive its clients. Cases
start the program twice on one display (a restart after a kill, a second
start on the same folder); a server that resets when its last client leaves
kills a client that arrives while it resets, and that start fails with
"x11 not available". The race is made certain here: the server is stopped,
one client leaves and another arrives, and then the server goes on.
Run under the same xvfb-run as the other cases."""

import os
import signal
import subprocess
import sys
import time

OPEN = "import ctypes, sys, time\n" \
       "x = ctypes.cdll.LoadLibrary('libX11.so.6')\n" \
       "x.XOpenDisplay.restype = ctypes.c_void_p\n" \
       "if not x.XOpenDisplay(None): sys.exit(1)\n" \
       "print('open', flush=True)\n" \
       "time.sleep(float(sys.argv[1]))\n"


def client(hold):
    return subprocess.Popen([sys.executable, "-c", OPEN, str(hold)], stdout=subprocess.PIPE, text=True)


def server_pid(display):
    """The Xvfb serving this display: the one whose arguments name it."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                argv = f.read().split(b"\0")
        except OSError:
            continue
        if argv and os.path.basename(argv[0]) == b"Xvfb" and display.encode() in argv:
            return int(pid)
    raise AssertionError("no Xvfb serves " + display)


def wait_connected(pid, timeout=30.0):
    """Waits until the process holds a connected Unix socket: its connect()
    has returned, queued in the listener's backlog."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        inodes = set()
        try:
            for fd in os.listdir("/proc/%d/fd" % pid):
                target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
                if target.startswith("socket:["):
                    inodes.add(target[8:-1])
        except OSError:
            pass
        with open("/proc/net/unix") as f:
            # Num RefCount Protocol Flags Type St Inode Path; St 03 is connected.
            if any(row.split()[5] == "03" and row.split()[6] in inodes for row in list(f)[1:]):
                return
        time.sleep(0.01)
    raise AssertionError("the second client never connected")


def case_survives_a_client_leaving():
    server = server_pid(os.environ["DISPLAY"])
    first = client(600)
    assert first.stdout.readline() == "open\n", "the first client could not open the display"
    os.kill(server, signal.SIGSTOP)
    try:
        first.kill()
        first.wait()
        second = client(0)
        # The second client's connection waits in the server's queue, beside
        # the first one's end.
        wait_connected(second.pid)
    finally:
        os.kill(server, signal.SIGCONT)
    out, _ = second.communicate(timeout=30)
    assert second.returncode == 0 and out == "open\n", \
        "a client that arrived as the last one left was refused: the X server reset"


if __name__ == "__main__":
    if "DISPLAY" not in os.environ:
        print("no DISPLAY: run under xvfb-run")
        sys.exit(77)
    globals()["case_" + sys.argv[1]]()
    print("ok")
