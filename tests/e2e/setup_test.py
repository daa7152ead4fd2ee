#!/usr/bin/env python3
"""The set-up help in the real window, with no multiplexer: INSTALL TAVRO and
COPY pressed with xdotool. The terminal is a stand-in that only records its
arguments, alone on PATH, so nothing is installed and nothing is fetched; the
clipboard is read back from the X server as any other program would read it.
Waits are for dev-log lines, the stand-in's record and the clipboard."""

import contextlib
import ctypes
import os
import shlex
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bar_test import App, click, wait_height  # noqa: E402
from window_test import cases_of, run_cases, wait_for  # noqa: E402

INSTALLER = "curl -fsSL https://tavro.dev/install.sh | sh"
# The set-up help under the 30-point bar, 104 high; its buttons 20 high at
# y1 − 28: INSTALL TAVRO at x 14 (104 wide), COPY at x 124 (52 wide).
SETUP_HEIGHT = 30 + 104 + 22
BUTTON_Y = 30 + 104 - 28 + 10
INSTALL_X, COPY_X = 14 + 52, 124 + 26


def only_on_path(run, *terminals):
    """A fresh folder as the whole PATH, holding stand-in terminals that write
    their name and arguments, one a line, to `record` and end."""
    folder = os.path.join(run.home, "bin")
    os.makedirs(folder)
    record = os.path.join(run.home, "terminal-record")
    for name in terminals:
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n"
                    "printf '%%s\\n' \"${0##*/}\" \"$@\" > %s.part && /bin/mv %s.part %s\n"
                    % ((shlex.quote(record),) * 3))
        os.chmod(path, 0o755)
    run.env["PATH"] = folder
    run.env.pop("TERMINAL", None)
    return record


def one_word_terminal(run, name):
    """A fresh folder as the whole PATH, holding a stand-in terminal named in
    $TERMINAL that, as xfce4-terminal and gnome-terminal do, takes one command
    after -e: it records its arguments, refuses more words, and runs the one
    with stand-ins for curl and the user's shell beside it and for tavro where
    an installer would have put it (on the terminal's PATH, not the bar's),
    which write to `ran` that they ran (the installer a stand-in too). Nothing
    is fetched."""
    folder = os.path.join(run.home, "bin")
    installed = os.path.join(run.home, "installed")
    os.makedirs(folder)
    os.makedirs(installed)
    record = os.path.join(run.home, "terminal-record")
    ran = os.path.join(run.home, "ran")
    q = shlex.quote
    terminal = ("printf '%%s\\n' \"${0##*/}\" \"$@\" > %s.part && /bin/mv %s.part %s\n"
                "[ \"$#\" -eq 2 ] && [ \"$1\" = -e ] || exit 2\n"
                "PATH=%s:%s:/usr/bin:/bin SHELL=%s exec /bin/sh -c \"$2\"\n"
                % (q(record), q(record), q(record), q(folder), q(installed), q(os.path.join(folder, "user-shell"))))
    programs = {
        os.path.join(folder, name): terminal,
        os.path.join(folder, "curl"): "echo \"curl $*\" >> %s\necho 'echo installer >> %s'\n" % (q(ran), q(ran)),
        os.path.join(folder, "user-shell"): "echo shell >> %s\n" % q(ran),
        os.path.join(installed, "tavro"): "echo tavro >> %s\n" % q(ran),
    }
    for path, body in programs.items():
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body)
        os.chmod(path, 0o755)
    run.env["PATH"] = folder
    run.env["TERMINAL"] = name
    return record, ran


def read_record(record):
    try:
        with open(record) as f:
            return f.read().split("\n")[:-1]
    except FileNotFoundError:
        return None


class XSelectionEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                ("target", ctypes.c_ulong), ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xselection", XSelectionEvent), ("pad", ctypes.c_long * 24)]


def clipboard_text(timeout=5.0):
    """The CLIPBOARD selection as UTF-8 text, asked of its owner through the X
    server; None when nobody owns it or the owner does not answer in time."""
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XCreateSimpleWindow.restype = ctypes.c_ulong
    x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                      ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XConvertSelection.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                    ctypes.c_ulong]
    x.XPending.argtypes = [ctypes.c_void_p]
    x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                     ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                     ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                     ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    assert display, "no X display"
    try:
        win = x.XCreateSimpleWindow(display, x.XDefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)
        prop = x.XInternAtom(display, b"TROVIK_TEST_CLIPBOARD", 0)
        x.XConvertSelection(display, x.XInternAtom(display, b"CLIPBOARD", 0),
                            x.XInternAtom(display, b"UTF8_STRING", 0), prop, win, 0)
        event = XEvent()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            while x.XPending(display):
                x.XNextEvent(display, ctypes.byref(event))
                if event.type != 31:  # SelectionNotify
                    continue
                if event.xselection.property == 0:
                    return None
                kind, fmt, count, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
                data = ctypes.c_void_p()
                x.XGetWindowProperty(display, win, prop, 0, 1 << 20, 1, 0, ctypes.byref(kind), ctypes.byref(fmt),
                                     ctypes.byref(count), ctypes.byref(after), ctypes.byref(data))
                if not data.value:
                    return None
                text = ctypes.string_at(data.value, count.value).decode("utf-8")
                x.XFree(data)
                return text
            time.sleep(0.02)
        return None
    finally:
        x.XCloseDisplay(display)


@contextlib.contextmanager
def installed_pressed(run):
    """trovik with no multiplexer, its INSTALL TAVRO pressed: the app and
    the dev log's set-up outcome, the app closed afterwards."""
    app = App(run, None)
    try:
        wait_height(app.win, SETUP_HEIGHT)
        click(app.win, INSTALL_X, BUTTON_Y)
        yield app, run.dev_log().wait("a set-up outcome", lambda e: e.get("ev") == "setup" and "said" in e)
    finally:
        app.close()


def case_install_runs_in_the_terminal(run):
    """INSTALL TAVRO hands a terminal that takes one command after -e one
    word, a script that installs and then starts the multiplexer and leaves
    a shell open; the note names the terminal."""
    record, ran = one_word_terminal(run, "xfce4-terminal")
    with installed_pressed(run) as (_, said):
        assert said["said"] == "installing in xfce4-terminal \u00b7 the bar connects when Tavro starts", said
        assert said["bin"] is None, said
        words = wait_for("the stand-in terminal's record", lambda: read_record(record), timeout=30)
        assert words == ["xfce4-terminal", "-e", os.path.join(run.home, "state", "trovik", "install-tavro.sh")], words
        done = ["curl -fsSL https://tavro.dev/install.sh", "installer", "tavro", "shell"]
        steps = wait_for("the script's steps", lambda: read_record(ran) == done and done, timeout=30)
        assert steps == done, steps


def case_no_terminal_then_copy(run):
    """No terminal on PATH: the note says so, and COPY puts the command on
    the clipboard."""
    only_on_path(run)
    with installed_pressed(run) as (app, said):
        assert said["said"] == "no terminal found \u00b7 COPY the command and run it yourself", said
        click(app.win, COPY_X, BUTTON_Y)
        wait_for("the command on the clipboard", lambda: clipboard_text() == INSTALLER, timeout=30)


if __name__ == "__main__":
    sys.exit(run_cases(cases_of(globals()), ["--trovik"]))
