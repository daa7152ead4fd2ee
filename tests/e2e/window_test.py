#!/usr/bin/env python3
"""End-to-end checks of the trovik executable: a real window under Xvfb, the
screenshot option, and answers that travel from a key press in the window to
the test multiplexer. Run under xvfb-run; one case per invocation."""

import argparse
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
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


# Only the X display under test: when SDL cannot reach it (seen on a loaded
# machine), the program ends with the reason instead of drawing into a window
# of another video driver that nobody can see.
X11_ONLY = "x11"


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
                        PATH="/usr/bin:/bin", SDL_VIDEODRIVER=X11_ONLY)

        # The working folder the program starts in: it must write nothing there.
        self.cwd = os.path.join(self.home, "cwd")
        os.makedirs(self.cwd)

    def trovik(self, *argv, timeout=120):
        return subprocess.run([self.args.trovik, *argv], env=self.env, capture_output=True, text=True,
                              timeout=timeout, cwd=self.cwd)

    def assert_cwd_untouched(self):
        left = os.listdir(self.cwd)
        assert left == [], "the program wrote into its working folder: %s" % left

    def dev_log(self):
        return DevLog(os.path.join(self.home, "state", "trovik", "dev.jsonl"))


def wait_for(what, check, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


class DevLog:
    """The developer log ("--dev") as a list of events, read as it grows."""

    def __init__(self, path):
        self.path = path

    def events(self):
        try:
            with open(self.path) as f:
                lines = f.read().split("\n")
        except FileNotFoundError:
            return []
        events = []
        for line in lines:
            try:
                events.append(json.loads(line))
            except ValueError:
                pass  # empty, or still being written
        return events

    def wait(self, what, match, after=0, timeout=30.0):
        """The first event past the first `after` events that matches."""
        return wait_for(what, lambda: next((e for e in self.events()[after:] if match(e)), None), timeout)


class Mux:
    """The test multiplexer program, driven through its standard input."""

    def __init__(self, path, env, *argv):
        self.proc = subprocess.Popen([path, *argv], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True)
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


def wait_window(proc, timeout=60.0):
    """The main window's id once it exists. Fails at once when the program has
    ended, and says what the display holds when the window never shows."""
    def found():
        if proc.poll() is not None:
            err = proc.stderr.read() if proc.stderr else ""
            raise AssertionError("the program ended (exit %s) before its window showed: %s" % (
                proc.returncode, (err or "")[-2000:]))
        return window_id()
    try:
        return wait_for("the window", found, timeout)
    except AssertionError as e:
        if proc.poll() is not None:
            raise
        tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, timeout=30)
        raise AssertionError("%s; the display's windows:\n%s" % (e, tree.stdout[-3000:] + tree.stderr[-500:]))


def press(win, key):
    subprocess.run(["xdotool", "windowfocus", "--sync", win], check=True, timeout=10)
    subprocess.run(["xdotool", "key", "--window", win, key], check=True, timeout=10)


def case_shot(run):
    out = os.path.join(run.home, "bar.png")
    result = run.trovik("--demo", "--shot", out)
    assert result.returncode == 0, result.stderr
    # 680 x 30 points at the default GUI zoom of 0.8.
    assert result.stdout == "saved %s (544x24)\n" % out, result.stdout
    assert result.stderr == "", "nothing on standard error without dev mode: " + result.stderr
    width, height, rows = read_png(out)
    assert (width, height) == (544, 24)
    assert pixel(rows, 2, 2) == "#3a3e45", pixel(rows, 2, 2)      # classic btn: the bar's face
    assert pixel(rows, 300, 5) == "#0b120c", pixel(rows, 300, 5)  # classic well
    lit = sum(1 for x in range(100, 400) for y in range(8, 17) if pixel(rows, x, y) != "#0b120c")
    assert lit > 200, "the status line should be drawn in the well"
    run.assert_cwd_untouched()  # no imgui.ini, nothing else


def case_shot_look_and_errors(run):
    os.makedirs(os.path.join(run.home, "config", "trovik"))
    with open(os.path.join(run.home, "config", "trovik", "shade.json"), "w") as f:
        f.write('{"skin":"amber"}')
    out = os.path.join(run.home, "amber.png")
    # "-V" after another argument is no version request.
    result = run.trovik("--demo", "-V", "--shot", out)
    assert result.returncode == 0 and result.stdout.startswith("saved "), result.stdout + result.stderr
    _, _, rows = read_png(out)
    assert pixel(rows, 300, 5) == "#120d05", pixel(rows, 300, 5)  # amber well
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
    proc = subprocess.Popen([run.args.trovik, "--dev"], env=run.env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, cwd=run.cwd)
    win = wait_window(proc)
    # The blocked agent's screen is read before a key can answer.
    wait_for("a screen read of w1:p2", lambda: any('"w1:p2"' in c for c in mux.calls("agent.read")), timeout=60)
    return proc, win


def is_note(event, part):
    return event.get("ev") == "note" and part in event.get("text", "")


def answer_until_held(win, log, key, timeout=60.0):
    """Presses the key until the answer waits in its undo window, and gives
    that note's event. A press that comes before the screen reached the herd
    is refused with a note, and pressed again."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        start = len(log.events())
        press(win, key)
        answer = log.wait("the answer's note", lambda e: is_note(e, "\u2190 " + key), after=start)
        if "esc to undo" in answer["text"]:
            return answer
    raise AssertionError("the answer was never held")


def stop(proc, run):
    if proc:
        proc.kill()
        proc.wait(timeout=10)
    run.assert_cwd_untouched()


def case_key_answers_blocked_agent(run):
    mux = Mux(run.args.mux, run.env)
    proc = None
    log = run.dev_log()
    try:
        proc, win = start_against_mux(run, mux)
        held = answer_until_held(win, log, "1")
        sent = log.wait("the key sent", lambda e: e.get("ev") == "press")
        # Both times from the program's own log, so a slow harness cannot shorten the window.
        assert sent["t"] - held["t"] >= 1.9, "the answer must wait out its undo window (%.3f s)" % (
            sent["t"] - held["t"])
        calls = wait_for("agent.send_keys", lambda: mux.calls("agent.send_keys"), timeout=30)
        assert '"target":"w1:p2"' in calls[0] and '"keys":["1"]' in calls[0], calls[0]
    finally:
        stop(proc, run)
        mux.close()


def case_escape_takes_the_answer_back(run):
    mux = Mux(run.args.mux, run.env)
    proc = None
    log = run.dev_log()
    try:
        proc, win = start_against_mux(run, mux)
        answer_until_held(win, log, "1")
        start = len(log.events())
        press(win, "Escape")
        outcome = log.wait("the undo or the send", lambda e: is_note(e, "undone") or e.get("ev") == "press",
                           after=start)
        assert is_note(outcome, "undone, nothing sent"), outcome
        # Taken back, the answer has left the program: nothing was or can be sent.
        assert not any(e.get("ev") == "press" for e in log.events()), "Esc within two seconds sends nothing"
        assert mux.calls("agent.send_keys") == [], "Esc within two seconds sends nothing"
    finally:
        stop(proc, run)
        mux.close()


# Classic skins, read here independently of the program: the archive's first
# member of a base name (any case, any folder), and BMPs uncompressed (1 to 32
# bits) or RLE8, as rows of (r, g, b).

SKIP = 77


def skin_member(path, base):
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            if info.filename.replace("\\", "/").rsplit("/", 1)[-1].lower() == base:
                return z.read(info)
    return None


def read_bmp(data):
    offset, = struct.unpack_from("<I", data, 10)
    header, width, height, _, bpp, compression = struct.unpack_from("<IiiHHI", data, 14)
    top_down, height = height < 0, abs(height)
    palette = []
    if bpp <= 8:
        count = struct.unpack_from("<I", data, 46)[0] or (1 << bpp)
        base = 14 + header
        palette = [(data[base + 4 * i + 2], data[base + 4 * i + 1], data[base + 4 * i]) for i in range(count)]
    rows = [[(0, 0, 0)] * width for _ in range(height)]

    def put(x, y, colour):
        if x < width and y < height:
            rows[height - 1 - y][x] = colour

    if compression == 1:  # RLE8, bottom-up
        pos, x, y = offset, 0, 0
        while pos + 1 < len(data):
            n, v = data[pos], data[pos + 1]
            pos += 2
            if n:
                for _ in range(n):
                    put(x, y, palette[v])
                    x += 1
            elif v == 0:
                x, y = 0, y + 1
            elif v == 1:
                break
            elif v == 2:
                x, y = x + data[pos], y + data[pos + 1]
                pos += 2
            else:
                for i in range(v):
                    put(x, y, palette[data[pos + i]])
                    x += 1
                pos += v + (v & 1)
        return width, height, rows
    assert compression in (0, 3), "BMP compression %d" % compression
    stride = (width * bpp + 31) // 32 * 4
    for j in range(height):
        line = data[offset + j * stride:offset + (j + 1) * stride]
        for x in range(width):
            if bpp in (24, 32):
                b, g, r = line[bpp // 8 * x:bpp // 8 * x + 3]
            elif bpp == 16:
                v, = struct.unpack_from("<H", line, 2 * x)
                r, g, b = ((v >> 10) & 31) * 255 // 31, ((v >> 5) & 31) * 255 // 31, (v & 31) * 255 // 31
            else:
                per = 8 // bpp
                shift = 8 - bpp * (x % per + 1)
                r, g, b = palette[(line[x // per] >> shift) & ((1 << bpp) - 1)]
            rows[j if top_down else height - 1 - j][x] = (r, g, b)
    return width, height, rows


def viscolor(text, index):
    """The index-th line of viscolor.txt that holds "r,g,b" (a // comment allowed)."""
    found = []
    for line in text.decode("latin-1").split("\n"):
        parts = [p.strip() for p in line.split("//")[0].strip().split(",")]
        if len(parts) >= 3 and all(p.isdigit() and int(p) <= 255 for p in parts[:3]):
            found.append(tuple(int(p) for p in parts[:3]))
    return found[index]


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def luma(c):
    return f32(f32(f32(0.299) * c[0] + f32(0.587) * c[1]) + f32(0.114) * c[2])


def readable(c, background):
    dark = luma(background) < 128
    for _ in range(8):
        if abs(luma(c) - luma(background)) >= 100:
            break
        if dark:
            c = tuple(int(f32(v + f32((255 - v) * f32(0.3)))) for v in c)
        else:
            c = tuple(int(f32(v * f32(0.7))) for v in c)
    return c


def hex_colour(c):
    return "#%02x%02x%02x" % c


def check_skinned_shot(run, skin):
    """The bar wears the skin: the windowshade strip's own pixels at both ends,
    the fill under it, the status line in the bitmap font and the lights."""
    out = os.path.join(run.home, "skin.png")
    result = run.trovik("--demo", "--skin", skin, "--shot", out)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "saved %s (544x24)\n" % out, result.stdout
    assert result.stderr == "", result.stderr
    width, height, shot = read_png(out)
    assert (width, height) == (544, 24)
    _, _, bar = read_bmp(skin_member(skin, "titlebar.bmp"))
    _, _, text = read_bmp(skin_member(skin, "text.bmp"))
    zoom = 0.8                      # the GUI zoom at the default zoom setting
    right = width / zoom            # the bar's right edge in points
    # The shot's pixel centre in points, and the strip cell drawn there: the
    # strip's rows are 2 points high from y 1; columns 0..60 lie in the first
    # slice from x 0 and columns 244..274 in the last, 62 points from the edge,
    # where the skin's own window buttons stand from y 7 to 25.
    cells = []
    for y in range(1, 23):
        fy = ((y + 0.5) / zoom - 1) / 2
        py = (y + 0.5) / zoom
        for x in range(width):
            px = (x + 0.5) / zoom
            if px < 120:
                fx = px / 2
            elif px >= right - 62 and 6 <= py <= 26:
                continue
            elif px >= right - 62:
                fx = 244 + (px - (right - 62)) / 2
            else:
                continue
            cells.append((x, y, int(fy), int(fx), fy % 1, fx % 1))

    def exact(strip_y, row, column, fy, fx):
        # The 4x texture is filtered linearly: within an eighth of a skin
        # pixel from its edge the neighbour's colour blends in, so near an
        # edge the neighbour must have the same colour.
        colour = bar[strip_y + row][27 + column]
        near = [(dr, dc) for dr, f in ((-1, fy < 0.2), (1, fy > 0.8), (0, True)) if f
                for dc, g in ((-1, fx < 0.2), (1, fx > 0.8), (0, True)) if g]
        return all(bar[strip_y + min(13, max(0, row + dr))][27 + min(274, max(0, column + dc))] == colour
                   for dr, dc in near)

    # The strip at y 29 for a focused window, 42 otherwise: whichever the shot shows.
    best = None
    for strip_y in (29, 42):
        checked = [(x, y, bar[strip_y + row][27 + column]) for x, y, row, column, fy, fx in cells
                   if exact(strip_y, row, column, fy, fx)]
        wrong = [(x, y) for x, y, colour in checked if pixel(shot, x, y) != hex_colour(colour)]
        fill = hex_colour(bar[strip_y][103])
        wrong += [(x, 23) for x in range(width) if pixel(shot, x, 23) != fill]
        if best is None or len(wrong) < len(best[1]):
            best = (strip_y, wrong, len(checked))
    strip_y, wrong, checked = best
    assert checked > 300, "too few strip pixels to check: %d" % checked
    assert not wrong, "%d pixels differ from the skin's strip (row %d), first %s" % (len(wrong), strip_y, wrong[:5])

    # The status line in the bitmap font: the font's colour, most frequent in
    # the "a" cell apart from the background at text.bmp (152, 2), which the
    # strip itself never shows in these skins.
    background = text[2][152]
    counts = {}
    for y in range(6):
        for x in range(5):
            if text[y][x] != background:
                counts[text[y][x]] = counts.get(text[y][x], 0) + 1
    font = hex_colour(max(counts, key=counts.get))
    assert all(hex_colour(c) != font for r in bar[29:56] for c in r[27:302]), "font colour in the strip"
    glyph_pixels = sum(1 for x in range(100, 480) for y in range(1, 23) if pixel(shot, x, y) == font)
    assert glyph_pixels > 40, "the status line should be drawn in %s: %d pixels" % (font, glyph_pixels)

    # Idle agents' lights: the skin's viscolor 17, made readable against the
    # font's background and dimmed to 60 %.
    lamp = readable(viscolor(skin_member(skin, "viscolor.txt"), 17), background)
    lamp = hex_colour(tuple(int(f32(v * f32(0.6))) for v in lamp))
    assert all(hex_colour(c) != lamp for r in bar[29:56] for c in r[27:302]), "lamp colour in the strip"
    lit = sum(1 for x in range(300, width) for y in range(1, 23) if pixel(shot, x, y) == lamp)
    assert lit >= 9, "idle lights in %s expected: %d pixels" % (lamp, lit)


def fixture_skins():
    root = os.environ.get("TROVIK_FIXTURES")
    folder = os.path.join(root, "skins") if root else None
    return folder if folder and os.path.isdir(folder) else None


def case_skin_shots(run):
    folder = fixture_skins()
    if not folder:
        print("fixtures absent: set TROVIK_FIXTURES to the folder that holds skins/")
        return SKIP
    # 8-bit with an RLE8 font (the base skin), 24-bit, and 8-bit from 1999.
    for name in ("base-2.91.wsz", "Skinner_Atlas.wsz", "TopazAmp1-2.wsz"):
        try:
            check_skinned_shot(run, os.path.join(folder, name))
        except AssertionError as e:
            raise AssertionError("%s: %s" % (name, e))


def case_skin_that_fails(run):
    folder = fixture_skins()
    if not folder:
        print("fixtures absent: set TROVIK_FIXTURES to the folder that holds skins/")
        return SKIP
    # PNG members instead of BMPs: no classic skin; the bar keeps its look.
    out = os.path.join(run.home, "bar.png")
    result = run.trovik("--demo", "--skin", os.path.join(folder, "base-2.91-png.wsz"), "--shot", out)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "saved %s (544x24)\n" % out, result.stdout
    width, height, rows = read_png(out)
    assert (width, height) == (544, 24)
    assert pixel(rows, 2, 2) == "#3a3e45", pixel(rows, 2, 2)      # classic btn: the bar's face
    assert pixel(rows, 300, 5) == "#0b120c", pixel(rows, 300, 5)  # classic well
    assert not os.path.exists(os.path.join(run.home, "config", "trovik", "shade.json")), "--skin saves nothing"



def run_cases(cases, options):
    """Runs the one case named on the command line in a fresh home folder:
    0 when it passed, SKIP when it skipped or there is no display."""
    parser = argparse.ArgumentParser()
    for option in options:
        parser.add_argument(option, required=True)
    parser.add_argument("case", choices=sorted(cases))
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        print("no DISPLAY: run under xvfb-run")
        return SKIP
    run = Run(args)
    try:
        if cases[args.case](run) == SKIP:
            return SKIP
    finally:
        shutil.rmtree(run.home, ignore_errors=True)
    print("ok:", args.case)
    return 0


def cases_of(names):
    """The case_* functions of a test module, by name without the prefix."""
    return {name[5:]: fn for name, fn in names.items() if name.startswith("case_")}


if __name__ == "__main__":
    sys.exit(run_cases(cases_of(globals()), ["--trovik", "--mux"]))
