#!/usr/bin/env python3
"""Closing the window while a multiplexer call waits for an answer that never
comes: the program must exit at once, not when the call times out. The real
executable runs under Xvfb against the test multiplexer, which is told to
leave every call of one method unanswered; the window is closed the way a
window manager closes it (WM_DELETE_WINDOW). Prints the time to exit."""

import ctypes
import json
import os
import socket
import subprocess
import sys
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_test import Mux, cases_of, run_cases, wait_for, wait_window  # noqa: E402

# Far below the call's own 10-s time-out, far above a prompt exit on a loaded
# machine: the figure itself is printed.
EXIT_LIMIT = 5.0


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def wm_close(win):
    """Sends the window WM_DELETE_WINDOW, as a window manager's close button does."""
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    assert display, "no X display"
    event = XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = int(win)
    event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    assert x.XSendEvent(display, int(win), 0, 0, ctypes.byref(event)), "XSendEvent failed"
    x.XFlush(display)
    x.XCloseDisplay(display)


def hushed(mux, method):
    mux.proc.stdin.write("hushed %s\n" % method)
    mux.proc.stdin.flush()
    while True:
        line = mux.proc.stdout.readline()
        assert line, "the test multiplexer ended"
        if line.startswith("hushed %s " % method):
            return int(line.split()[2])


def close_while_waiting(run, method, argv=(), trigger=None):
    """Starts trovik with `argv`, leaves `method` unanswered, waits until a
    call of it is in flight (`trigger` makes the program call it; it is tried
    again each second until one is), then closes the window; returns the
    seconds from the close to the exit."""
    mux = Mux(run.args.mux, run.env)
    proc = None
    try:
        run.env["TAVRO_SOCKET_PATH"] = mux.socket
        proc = subprocess.Popen([run.args.trovik, *argv], env=run.env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        win = wait_window(proc)
        # The worker is up once it has listed the agents.
        wait_for("an agent.list", lambda: mux.calls("agent.list"), timeout=60)
        mux.proc.stdin.write("hush %s\n" % method)
        mux.proc.stdin.flush()
        tried = [0.0]

        def in_flight():
            if hushed(mux, method) > 0:
                return True
            if trigger and time.monotonic() - tried[0] >= 1.0:
                tried[0] = time.monotonic()
                trigger()
            return False

        wait_for("an unanswered %s" % method, in_flight, timeout=60)
        closed = time.monotonic()
        wm_close(win)
        try:
            proc.wait(timeout=120)
        except subprocess.TimeoutExpired:
            raise AssertionError("trovik did not exit within 120 s of the close")
        took = time.monotonic() - closed
        print("exit %.3f s after the close, %s unanswered" % (took, method))
        assert proc.returncode == 0, "exit code %d: %s" % (proc.returncode, proc.stderr.read())
        proc = None
        return took
    finally:
        if proc:
            proc.kill()
            proc.wait()
        mux.close()


def case_close_during_agent_list(run):
    took = close_while_waiting(run, "agent.list")
    assert took < EXIT_LIMIT, "closing took %.2f s with agent.list unanswered" % took


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def case_close_during_agent_start(run):
    """The start comes from a phone, as the bar's own form would send it: the
    agent starter's agent.start (40-s time-out) is left unanswered."""
    token = "0123456789abcdef0123456789abcdef"
    os.makedirs(os.path.join(run.home, "config", "trovik"))
    with open(os.path.join(run.home, "config", "trovik", "shade.json"), "w") as f:
        json.dump({"token": token}, f)
    port = free_port()

    def start_from_phone():
        # A folder the bar knows: the working folder of the multiplexer's agents.
        body = json.dumps({"t": token, "kind": "claude", "folder": "/home/me/trovik"}).encode()
        request = urllib.request.Request("http://127.0.0.1:%d/api/start" % port, data=body, method="POST",
                                         headers={"Content-Type": "application/json"})
        try:
            urllib.request.urlopen(request, timeout=5).read()
        except OSError:
            pass  # the phone server is not up yet: tried again

    took = close_while_waiting(run, "agent.start", ["--phone", "--phone-bind", "127.0.0.1:%d" % port],
                               start_from_phone)
    assert took < EXIT_LIMIT, "closing took %.2f s with agent.start unanswered" % took



if __name__ == "__main__":
    sys.exit(run_cases(cases_of(globals()), ["--trovik", "--mux"]))
