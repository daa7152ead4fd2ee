#!/usr/bin/env python3
"""End-to-end checks of the bar's menu windows: a right click on the bar opens
them (found by title), hovering a section row opens its window after the
delay, and a click on a look changes what the bar shows and what shade.json
stores. Run under xvfb-run; one case per invocation."""

import os
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_test import cases_of, run_cases, wait_for, wait_window  # noqa: E402

ZOOM = 0.8  # the GUI zoom at the default zoom setting: pixels per point
CLASSIC_WELL, AMBER_WELL = "#0b120c", "#120d05"


def find(title):
    """The visible window with exactly this title, or None."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                         capture_output=True, text=True).stdout.split()
    return out[0] if out else None


def gone(title):
    return find(title) is None


def geometry(win):
    """(x, y, width, height) of the window on the screen, in pixels."""
    out = subprocess.run(["xwininfo", "-id", win], capture_output=True, text=True, check=True).stdout
    fields = {}
    for line in out.split("\n"):
        if ":" in line:
            key, value = line.strip().split(":", 1)
            fields[key.strip()] = value.strip()
    return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
            int(fields["Width"]), int(fields["Height"]))


def capture(win):
    """The window's pixels through xwd: (width, height, pixel(x, y) -> "#rrggbb")."""
    data = subprocess.run(["xwd", "-silent", "-id", win], capture_output=True, check=True).stdout
    header = struct.unpack(">25I", data[:100])
    header_size, width, height = header[0], header[4], header[5]
    byte_order, bits_per_pixel, bytes_per_line = header[7], header[11], header[12]
    masks, ncolours = header[14:17], header[19]
    assert bits_per_pixel in (24, 32), "expected 24 or 32 bits a pixel, got %d" % bits_per_pixel
    start = header_size + 12 * ncolours
    size = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"

    def channel(value, mask):
        shift = (mask & -mask).bit_length() - 1
        return (value & mask) >> shift

    def pixel(x, y):
        at = start + y * bytes_per_line + size * x
        value = int.from_bytes(data[at:at + size], order)
        return "#%02x%02x%02x" % tuple(channel(value, m) for m in masks)

    return width, height, pixel


def count(win, colour):
    width, height, pixel = capture(win)
    return sum(1 for y in range(height) for x in range(width) if pixel(x, y) == colour)


def move(win, x, y):
    subprocess.run(["xdotool", "mousemove", "--window", win, str(x), str(y)], check=True, timeout=10)


def click(win, x, y, button):
    """A click held as long as a person's: the bar pairs the button's release
    event with the toolkit's click, which comes a frame after the press."""
    subprocess.run(["xdotool", "mousemove", "--window", win, str(x), str(y), "mousedown", str(button)], check=True,
                   timeout=10)
    time.sleep(0.15)
    subprocess.run(["xdotool", "mouseup", str(button)], check=True, timeout=10)


def start_demo(run):
    proc = subprocess.Popen([run.args.trovik, "--demo"], env=run.env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    bar = wait_window(proc)
    # Input before the first frames is lost: wait until the bar shows.
    wait_for("the bar drawn in the classic look", lambda: count(bar, CLASSIC_WELL) > 100, timeout=30)
    return proc, bar


def case_right_click_hover_and_look(run):
    proc, bar = None, None
    try:
        proc, bar = start_demo(run)
        assert count(bar, AMBER_WELL) == 0

        # A right click on the bar opens the main window at the pointer.
        bx, by, _, _ = geometry(bar)
        click(bar, 300, 15, 3)
        main = wait_for("the window 'trovik menu'", lambda: find("trovik menu"), timeout=30)
        mx, my, mw, mh = geometry(main)
        assert abs(mx - (bx + 300)) <= 1 and abs(my - (by + 15)) <= 1, ((mx, my), (bx, by))
        assert mw == round(170 * ZOOM), mw
        assert mh >= round(5 * 20 * ZOOM), mh
        assert find("trovik menu skin") is None, "no section window before a row is hovered"

        # Hovering the first row ("skin", 4 to 24 points from the top) opens
        # its window beside the main window once the delay has passed.
        hovered = time.monotonic()
        move(main, 40, round(14 * ZOOM))
        section = wait_for("the window 'trovik menu skin'", lambda: find("trovik menu skin"), timeout=30)
        assert time.monotonic() - hovered >= 0.15, "opened before the hover delay"
        sx, sy, sw, _ = geometry(section)
        assert abs(sx - (mx + (170 - 3) * ZOOM)) <= 1, (sx, mx)  # overlapping the main window by 3 points
        assert abs(sy - my) <= 1, (sy, my)
        assert sw == round(210 * ZOOM), sw

        # "amber": below the note "built in" (16 points) and "classic" (20).
        click(section, 60, round((4 + 16 + 20 + 10) * ZOOM), 1)
        wait_for("the menu to close", lambda: gone("trovik menu") and gone("trovik menu skin"), timeout=30)
        wait_for("the bar in the amber look", lambda: count(bar, AMBER_WELL) > 100, timeout=30)
        assert count(bar, CLASSIC_WELL) == 0
        settings = os.path.join(run.home, "config", "trovik", "shade.json")
        wait_for("shade.json with the look",
                 lambda: os.path.exists(settings) and '"skin":"amber"' in open(settings).read(), timeout=10)
        assert proc.poll() is None, "still running"
    finally:
        if proc:
            proc.kill()
            proc.wait()


def case_escape_and_press_in_bar_close(run):
    proc = None
    try:
        proc, bar = start_demo(run)
        click(bar, 200, 15, 3)
        main = wait_for("the window 'trovik menu'", lambda: find("trovik menu"), timeout=30)
        subprocess.run(["xdotool", "key", "--window", main, "Escape"], check=True, timeout=10)
        wait_for("Escape to close the menu", lambda: gone("trovik menu"), timeout=30)
        # Open again; a press in the bar closes it at once.
        click(bar, 200, 15, 3)
        wait_for("the window 'trovik menu'", lambda: find("trovik menu"), timeout=30)
        click(bar, 500, 15, 1)
        wait_for("a press in the bar to close the menu", lambda: gone("trovik menu"), timeout=30)
        assert proc.poll() is None, "a press in the bar does not quit"
    finally:
        if proc:
            proc.kill()
            proc.wait()


def hold_keys(*keys):
    """Keys held down together for a moment, as a person holds Ctrl + A."""
    for key in keys:
        subprocess.run(["xdotool", "keydown", key], check=True, timeout=10)
    time.sleep(0.15)
    for key in reversed(keys):
        subprocess.run(["xdotool", "keyup", key], check=True, timeout=10)


def case_voice_model_field(run):
    proc = None
    try:
        proc, bar = start_demo(run)
        click(bar, 200, 15, 3)
        main = wait_for("the window 'trovik menu'", lambda: find("trovik menu"), timeout=30)
        move(main, 40, round((4 + 4 * 20 + 10) * ZOOM))  # "voice", the fifth row
        section = wait_for("the window 'trovik menu voice'", lambda: find("trovik menu voice"), timeout=30)
        _, _, _, height = geometry(section)
        # The field is the last row but one: above "read new questions aloud"
        # and the frame's 4 points.
        field_y = round((height / ZOOM - 4 - 20 - 10) * ZOOM)
        click(section, round(200 * ZOOM), field_y, 1)
        hold_keys("ctrl", "a")
        subprocess.run(["xdotool", "type", "--delay", "30", "  /tmp/trovik-e2e/model.bin  "], check=True,
                       timeout=30)
        hold_keys("Return")
        voice = os.path.join(run.home, "config", "trovik", "voice.json")
        wait_for("voice.json with the typed model",
                 lambda: os.path.exists(voice) and '"model":"/tmp/trovik-e2e/model.bin"' in open(voice).read(),
                 timeout=30)
        assert find("trovik menu"), "leaving the field does not close the menu"
    finally:
        if proc:
            proc.kill()
            proc.wait()



if __name__ == "__main__":
    sys.exit(run_cases(cases_of(globals()), ["--trovik"]))
