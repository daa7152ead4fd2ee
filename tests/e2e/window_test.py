#!/usr/bin/env python3
"""End-to-end checks of the trovik executable: a real window under Xvfb, the
screenshot option, and answers that travel from a key press in the window to
the test multiplexer. Run under xvfb-run; one case per invocation."""

import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile
import time
import zlib


def read_png(path):
    """Decodes an 8-bit RGBA, non-interlaced PNG into (width, height, rows)."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, colour, interlace) == (8, 6, 0), "expected 8-bit RGBA"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride, rows, prev = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return width, height, rows


def pixel(rows, x, y):
    return "#%02x%02x%02x" % tuple(rows[y][x * 4:x * 4 + 3])


class Run:
    def __init__(self, args):
        self.args = args
        self.home = tempfile.mkdtemp(prefix="trovik-e2e-")
        self.env = dict(os.environ)
        for name in ("TROVIK_DEV", "TAVRO_SESSION", "APPDATA", "LOCALAPPDATA", "USERPROFILE"):
            self.env.pop(name, None)
        self.env.update(HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                        XDG_DATA_HOME=os.path.join(self.home, "data"),
                        XDG_STATE_HOME=os.path.join(self.home, "state"),
                        TAVRO_SOCKET_PATH=os.path.join(self.home, "no-tavro.sock"),
                        PATH="/usr/bin:/bin")

    def trovik(self, *argv, timeout=30):
        return subprocess.run([self.args.trovik, *argv], env=self.env, capture_output=True, text=True,
                              timeout=timeout)


def wait_for(what, check, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


class Mux:
    """The test multiplexer program, driven through its standard input."""

    def __init__(self, path, env):
        self.proc = subprocess.Popen([path], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        assert line.startswith("TAVRO_SOCKET_PATH="), line
        self.socket = line.strip().split("=", 1)[1]

    def requests(self):
        self.proc.stdin.write("requests\nmark\n")
        self.proc.stdin.flush()
        lines = []
        while True:
            line = self.proc.stdout.readline()
            if not line or line.startswith("unknown command: mark"):
                return lines
            lines.append(line.strip())

    def calls(self, method):
        return [line for line in self.requests() if '"method":"%s"' % method in line]

    def close(self):
        try:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.flush()
            self.proc.wait(timeout=5)
        except Exception:
            self.proc.kill()


def window_id():
    out = subprocess.run(["xdotool", "search", "--name", "^TROVIK$"], capture_output=True, text=True).stdout.split()
    return out[0] if out else None


def press(win, key):
    subprocess.run(["xdotool", "windowfocus", "--sync", win], check=True, timeout=10)
    subprocess.run(["xdotool", "key", "--window", win, key], check=True, timeout=10)


def case_shot(run):
    out = os.path.join(run.home, "bar.png")
    result = run.trovik("--demo", "--shot", out)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "saved %s (680x30)\n" % out, result.stdout
    assert result.stderr == "", "nothing on standard error without dev mode: " + result.stderr
    width, height, rows = read_png(out)
    assert (width, height) == (680, 30)
    assert pixel(rows, 2, 2) == "#16181b", pixel(rows, 2, 2)      # classic bg
    assert pixel(rows, 600, 24) == "#0b120c", pixel(rows, 600, 24)  # classic well
    lit = sum(1 for x in range(8, 400) for y in range(9, 22) if pixel(rows, x, y) != "#0b120c")
    assert lit > 200, "the status line should be drawn in the well"


def case_shot_look_and_errors(run):
    os.makedirs(os.path.join(run.home, "config", "trovik"))
    with open(os.path.join(run.home, "config", "trovik", "shade.json"), "w") as f:
        f.write('{"skin":"amber"}')
    out = os.path.join(run.home, "amber.png")
    # "-V" after another argument is no version request.
    result = run.trovik("--demo", "-V", "--shot", out)
    assert result.returncode == 0 and result.stdout.startswith("saved "), result.stdout + result.stderr
    _, _, rows = read_png(out)
    assert pixel(rows, 600, 24) == "#120d05", pixel(rows, 600, 24)  # amber well
    bad = os.path.join(run.home, "bar.gif")
    result = run.trovik("--demo", "--shot", bad)
    assert result.returncode == 0
    assert result.stderr.startswith("could not save %s: " % bad), result.stderr
    assert not os.path.exists(bad)


def case_version_and_help(run):
    result = run.trovik("-V")
    assert (result.returncode, result.stdout) == (0, "trovik 0.1.0\n"), result
    result = run.trovik("--version", "--demo")
    assert result.stdout == "trovik 0.1.0\n"
    result = run.trovik("--help")
    lines = result.stdout.split("\n")
    assert result.returncode == 0 and len(lines) == 4 and lines[3] == "", lines
    assert lines[0].startswith("trovik 0.1.0: ") and len(lines[0]) > len("trovik 0.1.0: ")
    assert lines[1] == ""
    assert lines[2] == ("usage: trovik [--demo] [--skin FILE.wsz] [--phone] [--phone-bind ADDR:PORT] "
                        "[--link RELAY] [--open] [--dev]")


def case_dev_mode(run):
    out = os.path.join(run.home, "bar.png")
    result = run.trovik("--demo", "--dev", "--shot", out)
    log = os.path.join(run.home, "state", "trovik", "dev.jsonl")
    assert result.stderr == "trovik: dev log at %s\n" % log, result.stderr
    first = open(log).readline()
    assert '"ev":"launch"' in first and '"demo":true' in first and '"os":"linux"' in first, first


def start_against_mux(run, mux):
    run.env["TAVRO_SOCKET_PATH"] = mux.socket
    proc = subprocess.Popen([run.args.trovik], env=run.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)
    win = wait_for("the window", window_id, timeout=15)
    # The blocked agent's screen must have been read before a key can answer.
    wait_for("a screen read of w1:p2", lambda: any('"w1:p2"' in c for c in mux.calls("agent.read")), timeout=15)
    time.sleep(0.3)
    return proc, win


def case_key_answers_blocked_agent(run):
    mux = Mux(run.args.mux, run.env)
    proc = None
    try:
        proc, win = start_against_mux(run, mux)
        pressed = time.monotonic()
        press(win, "1")
        sent = wait_for("agent.send_keys", lambda: mux.calls("agent.send_keys"), timeout=10)
        waited = time.monotonic() - pressed
        assert waited >= 1.9, "the answer must wait out its undo window (%.2f s)" % waited
        assert '"target":"w1:p2"' in sent[0] and '"keys":["1"]' in sent[0], sent[0]
    finally:
        if proc:
            proc.kill()
        mux.close()


def case_escape_takes_the_answer_back(run):
    mux = Mux(run.args.mux, run.env)
    proc = None
    try:
        proc, win = start_against_mux(run, mux)
        press(win, "1")
        time.sleep(0.3)
        press(win, "Escape")
        time.sleep(3.0)
        assert mux.calls("agent.send_keys") == [], "Esc within two seconds sends nothing"
    finally:
        if proc:
            proc.kill()
        mux.close()


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trovik", required=True)
    parser.add_argument("--mux", required=True)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        print("no DISPLAY: run under xvfb-run")
        return 77
    CASES[args.case](Run(args))
    print("ok:", args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
