#!/usr/bin/env python3
"""End-to-end checks of the bar and its panel: "--shot" pictures whose colours
are read at positions worked out from the layout's numbers, window sizes read
with xwininfo, and clicks with xdotool against the test multiplexer. Run under
xvfb-run; one case per invocation. Waits are for dev-log lines, window sizes
and the multiplexer's recorded requests, never fixed sleeps before a check."""

import json
import os
import subprocess
import sys
import time

from window_test import (SKIP, cases_of, run_cases, Mux, fixture_skins, hex_colour, pixel, read_bmp, read_png, skin_member,
                         wait_for, wait_window)
from menu_test import click as held_click, find, move

LOOKS = {
    "classic": dict(bg="#16181b", panel="#2a2d32", btn="#3a3e45", edge="#5b6068", btnedge="#7b828c",
                    fg="#c9ced6", dim="#8a919b", hi="#eef1f6", well="#0b120c", well_dark="#05080a",
                    lcd="#7cff4a", lcd_dim="#3f7a26", alert="#c43c28", amber="#e0a020"),
    "amber": dict(bg="#16181b", panel="#2a2d32", btn="#3a3e45", edge="#5b6068", btnedge="#7b828c",
                  fg="#c9ced6", dim="#8a919b", hi="#eef1f6", well="#120d05", well_dark="#08050a",
                  lcd="#ffb000", lcd_dim="#7a5400", alert="#c43c28", amber="#ff6a3d"),
    "ice": dict(bg="#141a21", panel="#27313c", btn="#36424f", edge="#586877", btnedge="#7a8c9c",
                fg="#c9ced6", dim="#8a919b", hi="#eef1f6", well="#071017", well_dark="#03080c",
                lcd="#7fe7ff", lcd_dim="#2f6f80", alert="#c43c28", amber="#ffb34d"),
}
C = LOOKS["classic"]

# Sizes in points; with the zoom setting 1.25 the GUI zoom is 1, so a point is a pixel.
ONE_TO_ONE = 1.25
BAR, FOOTER, HEADER, BUTTONS, MAIN, TALL, SCREEN = 30, 22, 26, 28, 150, 440, 80


def settings(run, **values):
    folder = os.path.join(run.home, "config", "trovik")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "shade.json"), "w") as f:
        json.dump(values, f)


def stored_settings(run):
    try:
        return json.load(open(os.path.join(run.home, "config", "trovik", "shade.json")))
    except (OSError, ValueError):
        return {}


def shot(run, *argv):
    out = os.path.join(run.home, "shot.png")
    result = run.trovik(*argv, "--shot", out)
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith("saved %s (" % out), result.stdout
    return read_png(out)


def expect(rows, x, y, colour, what):
    got = pixel(rows, x, y)
    assert got == colour, "%s at (%d, %d): %s, expected %s" % (what, x, y, got, colour)


def count_in_row(rows, y, x0, x1, colour):
    return sum(1 for x in range(x0, x1) if pixel(rows, x, y) == colour)


def rgb(colour):
    return tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))


def strongest_blend(rows, ys, x0, x1, background, colour):
    """Text is anti-aliased: the largest t for which a pixel in the area is
    background + t (colour - background), within a few steps a channel."""
    bg, fg = rgb(background), rgb(colour)
    span = [f - b for f, b in zip(fg, bg)]
    norm = sum(d * d for d in span)
    best = 0.0
    for y in ys:
        for x in range(x0, x1):
            p = tuple(rows[y][x * 4:x * 4 + 3])
            t = sum((c - b) * d for c, b, d in zip(p, bg, span)) / norm
            if all(abs(b + t * d - c) <= 6 for c, b, d in zip(p, bg, span)):
                best = max(best, t)
    return best


def check_plain_bar(rows, width, look, agents):
    """The built-in bar: a raised face, three buttons at the right, the lights
    left of them and the summary's well, all from the bar's numbers."""
    expect(rows, width // 2, 0, look["btnedge"], "the bar's top edge")
    expect(rows, 0, 15, look["edge"], "the bar's left edge")
    expect(rows, width // 2, 29, look["bg"], "the bar's bottom edge")
    expect(rows, 4, 15, look["btn"], "the bar's face")
    for right in (width - 6, width - 25, width - 44):  # ×, – and the fold arrow, 16 × 14 from y 8
        expect(rows, right - 8, 8, look["btnedge"], "a window button's top edge")
        expect(rows, right - 16, 15, look["edge"], "a window button's left edge")
        expect(rows, right - 8, 21, look["bg"], "a window button's bottom edge")
    s = width - 73 - 16 * min(agents, 10) - (26 if agents > 10 else 0)
    expect(rows, s - 13, 5, look["well_dark"], "the well's top edge")
    expect(rows, s - 11, 15, look["edge"], "the well's right edge")
    expect(rows, s - 13, 7, look["well"], "the well")
    expect(rows, s - 5, 15, look["btn"], "the face between the well and the lights")
    return s


def dev_log_path(run):
    return os.path.join(run.home, "state", "trovik", "dev.jsonl")


def dev_events(run, name):
    try:
        lines = open(dev_log_path(run)).read().splitlines()
    except OSError:
        return []
    out = []
    for line in lines:
        try:
            event = json.loads(line)
        except ValueError:
            continue
        if event.get("ev") == name:
            out.append(event)
    return out


def geometry(win):
    out = subprocess.run(["xwininfo", "-id", win], capture_output=True, text=True, timeout=10).stdout
    values = dict(line.strip().split(":", 1) for line in out.splitlines() if ":" in line)
    return int(values["Width"]), int(values["Height"])


def ended_or_height(proc, win, height):
    """The program has ended, or its window is `height` high."""
    if proc.poll() is not None:
        return True
    try:
        return geometry(win)[1] == height
    except KeyError:  # the window went between the two looks
        return proc.poll() is not None


def wait_height(win, height, timeout=30):
    return wait_for("the window %d high (now %s)" % (height, geometry(win)), lambda: geometry(win)[1] == height,
                    timeout=timeout)


def click(win, x, y, button=1, repeat=1):
    subprocess.run(["xdotool", "mousemove", "--window", win, str(x), str(y)], check=True, timeout=10)
    subprocess.run(["xdotool", "click", "--repeat", str(repeat), "--delay", "80", str(button)], check=True, timeout=10)


def key(win, name):
    subprocess.run(["xdotool", "windowfocus", "--sync", win], check=True, timeout=10)
    subprocess.run(["xdotool", "key", "--window", win, name], check=True, timeout=10)


class App:
    """trovik running against the test multiplexer (or none), in dev mode, at one point a pixel."""

    def __init__(self, run, mux, *argv):
        settings(run, zoom=ONE_TO_ONE)
        if mux:
            run.env["TAVRO_SOCKET_PATH"] = mux.socket
        self.proc = subprocess.Popen([run.args.trovik, "--dev", *argv], env=run.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        self.win = wait_window(self.proc)

    def close(self):
        self.proc.kill()
        self.proc.wait(timeout=10)


def later_request(mux, after):
    """Waits for the multiplexer to record a request made after `after`
    (seconds, monotonic): the bar has lived past that moment."""
    seen = len(mux.requests())
    wait_for("a request after the moment", lambda: time.monotonic() > after and len(mux.requests()) > seen + 1,
             timeout=30 + max(0.0, after - time.monotonic()))


# The cases.

def case_folded_looks(run):
    """Each built-in look, folded, with the demo herd: 680 × 30 at one point a pixel."""
    for name, look in LOOKS.items():
        settings(run, skin=name, zoom=ONE_TO_ONE)
        width, height, rows = shot(run, "--demo", "--quiet")
        assert (width, height) == (680, 30), (name, width, height)
        try:
            s = check_plain_bar(rows, width, look, 4)
            # The demo badge: amber behind black text, at least 10 wide.
            assert count_in_row(rows, 9, 60, 160, look["amber"]) >= 10, "no DEMO badge"
            # The lights in attention order: blocked, done and seen (lcd_dim), working, idle (lcd_dim).
            expect(rows, s + 16 + 8 + 1, 15, look["lcd_dim"], "the done agent's light")
            expect(rows, s + 48 + 8 + 1, 15, look["lcd_dim"], "the idle agent's light")
        except AssertionError as e:
            raise AssertionError("%s: %s" % (name, e))


def case_default_zoom_size(run):
    """At the default zoom (GUI zoom 0.8) the window is 680 × 30 points, 544 × 24 pixels."""
    width, height, _ = shot(run, "--demo")
    assert (width, height) == (544, 24), (width, height)


def case_demo_unfolded(run):
    """The open panel of the demo herd: the blocked agent open with its
    conversation and its screen; the done (already seen), working and idle
    ones closed; the footer at the bottom."""
    settings(run, zoom=ONE_TO_ONE)
    blocked = HEADER + MAIN + 4 + SCREEN + 4 + BUTTONS
    expected = BAR + blocked + 3 * HEADER + FOOTER
    width, height, rows = shot(run, "--demo", "--quiet", "--open")
    assert (width, height) == (680, expected), (width, height, expected)
    check_plain_bar(rows, width, C, 4)
    y = BAR
    expect(rows, 300, y + 1, C["btn"], "the front card's header")
    expect(rows, 300, y + HEADER - 1, C["bg"], "the header's bottom line")
    conv = y + HEADER
    expect(rows, 3, conv + 40, C["panel"], "the conversation area's margin")
    expect(rows, 8, conv + 40, C["well_dark"], "the conversation well's left edge")
    expect(rows, 671, conv + 40, C["edge"], "the conversation well's right edge")
    expect(rows, 300, conv + 2, C["well_dark"], "the conversation well's top edge")
    screen = conv + MAIN + 4
    expect(rows, 300, screen + 2, C["well_dark"], "the screen well's top edge")
    expect(rows, 300, screen + SCREEN + 4 - 3, C["edge"], "the screen well's bottom edge")
    buttons = screen + SCREEN + 4
    expect(rows, 300, buttons + BUTTONS - 1, C["bg"], "the buttons row's bottom line")
    expect(rows, 680 - 34 + 5, buttons + 4, C["btnedge"], "the × button, raised")
    expect(rows, 680 - 152 + 50, buttons + 4, C["btnedge"], "OPEN IN TAVRO, raised")
    y = BAR + blocked
    expect(rows, 300, y + 1, C["panel"], "the done card's header")
    footer = height - FOOTER
    expect(rows, 300, footer, C["btnedge"], "the footer's top edge")
    expect(rows, 300, footer + 10, C["btn"], "the footer's face")
    expect(rows, 680 - 68 + 5, footer + 1, C["btnedge"], "+ AGENT, raised")
    # The footer's label "DEMO HERD" in amber.
    assert strongest_blend(rows, range(footer + 3, footer + 19), 8, 90, C["btn"], C["amber"]) > 0.75, "DEMO HERD"


def case_setup_without_multiplexer(run):
    """No multiplexer: the panel opens with the set-up help, 156 high."""
    settings(run, zoom=ONE_TO_ONE)
    width, height, rows = shot(run)
    assert (width, height) == (680, 156), (width, height)
    check_plain_bar(rows, width, C, 0)
    # DOWN on alert in the badge.
    assert count_in_row(rows, 9, 60, 160, C["alert"]) >= 10, "no DOWN badge"
    expect(rows, 300, BAR + 90, C["panel"], "the set-up help")
    expect(rows, 300, BAR + 103, C["bg"], "the set-up help's bottom line")
    for x, w in ((14, 104), (124, 52), (182, 100)):  # INSTALL TAVRO, COPY, TRY THE DEMO at y1 − 28
        expect(rows, x + w // 2, BAR + 104 - 28, C["btnedge"], "a set-up button's top edge")
        expect(rows, x + w - 1, BAR + 104 - 20, C["bg"], "a set-up button's right edge")
    assert strongest_blend(rows, range(BAR + 9, BAR + 20), 14, 300, C["panel"], C["lcd"]) > 0.9, "the title in lcd"
    expect(rows, 300, BAR + 104, C["btnedge"], "the footer's top edge")


def case_blocked_card(run):
    """Against the multiplexer's three agents: the blocked one's card open with
    its screen (no conversation), its choices as buttons; 312 high."""
    mux = Mux(run.args.mux, run.env)
    try:
        settings(run, zoom=ONE_TO_ONE)
        run.env["TAVRO_SOCKET_PATH"] = mux.socket
        width, height, rows = shot(run, "--open")
        card = HEADER + MAIN + 4 + BUTTONS
        assert (width, height) == (680, BAR + card + 2 * HEADER + FOOTER), (width, height)
        screen = BAR + HEADER
        expect(rows, 300, screen + 2, C["well_dark"], "the screen well's top edge")
        buttons = screen + MAIN + 4
        # "1 Yes": 5 characters, 5 × 6.4 + 14 = 46 wide, from x 8; "2 No" after a gap of 4.
        expect(rows, 8 + 23, buttons + 4, C["btnedge"], "the first choice's top edge")
        expect(rows, 8, buttons + 12, C["edge"], "the first choice's left edge")
        expect(rows, 8 + 45, buttons + 12, C["bg"], "the first choice's right edge")
        expect(rows, 8 + 46 + 4, buttons + 12, C["edge"], "the second choice's left edge")
        # The screen's lines, 10.5 high from the well's inner top: "Allow the edit?",
        # "", "❯ 1. Yes", "  2. No". The prompt line in lcd; the others at 80 %
        # (premultiplied: never more than 0.8 of the way from the well to lcd).
        top = screen + 4
        bands = [range(int(top + 10.5 * i) + 1, int(top + 10.5 * (i + 1))) for i in range(4)]
        strength = [strongest_blend(rows, band, 12, 400, C["well"], C["lcd"]) for band in bands]
        assert strength[2] > 0.82, strength
        assert 0.5 < strength[0] < 0.8 and 0.5 < strength[3] < 0.8, strength
    finally:
        mux.close()


def case_tall_card(run):
    """The blocked card made tall with ▾ MORE, as "--shot" pictures it: its
    screen in the 440-point main area, ▴ LESS latched (sunken, label in lcd),
    the two closed cards and the footer below; 602 high."""
    mux = Mux(run.args.mux, run.env)
    try:
        settings(run, zoom=ONE_TO_ONE)
        run.env["TAVRO_SOCKET_PATH"] = mux.socket
        base = BAR + HEADER + MAIN + 4 + BUTTONS + 2 * HEADER + FOOTER
        tall = base + TALL - MAIN
        out = os.path.join(run.home, "tall.png")
        # The picture is taken 2.4 s into the run: a press of ▾ MORE that
        # comes later is seen in the picture's height, and the run is repeated.
        for _ in range(4):
            proc = subprocess.Popen([run.args.trovik, "--dev", "--open", "--shot", out], env=run.env,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            try:
                win = wait_window(proc)
                wait_for("the blocked card (or the end of the run)", lambda: ended_or_height(proc, win, base),
                         timeout=60)
                if proc.poll() is None:
                    try:
                        # Nothing is painted below the monitor: the tall window
                        # must fit on the screen, where a window manager would
                        # keep it. The program sees the move before the click.
                        subprocess.run(["xdotool", "windowmove", "--sync", win, "0", "0"], check=True, timeout=10)
                        click(win, 680 - 216 + 29, BAR + HEADER + MAIN + 4 + 14)  # ▾ MORE
                    except subprocess.CalledProcessError:
                        pass  # the window closed under the pointer: the picture shows it
                out_text, err_text = proc.communicate(timeout=120)
            except Exception:
                proc.kill()
                proc.wait()
                raise
            assert proc.returncode == 0 and out_text.startswith("saved %s (" % out), (out_text, err_text)
            width, height, rows = read_png(out)
            if height == tall:
                break
            assert height == base, (width, height)
        assert (width, height) == (680, tall), (width, height, tall)

        screen = BAR + HEADER
        expect(rows, 8, screen + 40, C["well_dark"], "the screen well's left edge")
        expect(rows, 671, screen + 40, C["edge"], "the screen well's right edge")
        expect(rows, 300, screen + 2, C["well_dark"], "the screen well's top edge")
        # Below the usual main area the well goes on, down to its tall bottom.
        for y in (screen + MAIN + 4 - 3, screen + MAIN + 40, screen + 300, screen + TALL - 10):
            expect(rows, 600, y, C["well"], "the tall screen well")
        expect(rows, 300, screen + TALL + 4 - 3, C["edge"], "the screen well's bottom edge")
        expect(rows, 3, screen + TALL, C["panel"], "the screen area's margin")
        buttons = screen + TALL + 4
        expect(rows, 300, buttons + BUTTONS - 1, C["bg"], "the buttons row's bottom line")
        # ▴ LESS from x1 − 216 to x1 − 158: sunken, its label in lcd.
        less = 680 - 216
        expect(rows, less + 29, buttons + 4, C["well_dark"], "▴ LESS's top edge, sunken")
        expect(rows, less, buttons + 12, C["well_dark"], "▴ LESS's left edge, sunken")
        expect(rows, less + 57, buttons + 12, C["edge"], "▴ LESS's right edge")
        expect(rows, less + 29, buttons + 23, C["edge"], "▴ LESS's bottom edge")
        assert strongest_blend(rows, range(buttons + 7, buttons + 22), less + 2, less + 56, C["panel"],
                               C["lcd"]) > 0.75, "▴ LESS in lcd"
        expect(rows, 680 - 152 + 50, buttons + 4, C["btnedge"], "OPEN IN TAVRO, raised")
        # The answer buttons stay where they were, under the taller area.
        expect(rows, 8 + 23, buttons + 4, C["btnedge"], "the first choice's top edge")
        y = buttons + BUTTONS
        expect(rows, 300, y + 1, C["panel"], "the first closed card's header")
        expect(rows, 300, y + HEADER - 1, C["bg"], "its bottom line")
        expect(rows, 300, y + 2 * HEADER - 1, C["bg"], "the second closed card's bottom line")
        expect(rows, 300, height - FOOTER, C["btnedge"], "the footer's top edge")
    finally:
        mux.close()


def open_card_app(run, mux, *argv):
    app = App(run, mux, "--open", *argv)
    wait_for("a screen read of the blocked agent", lambda: any('"w1:p2"' in c for c in mux.calls("agent.read")),
             timeout=60)
    return app


def case_choice_answers_after_undo_window(run):
    mux = Mux(run.args.mux, run.env)
    app = None
    try:
        app = open_card_app(run, mux)
        wait_height(app.win, BAR + HEADER + MAIN + 4 + BUTTONS + 2 * HEADER + FOOTER)
        buttons = BAR + HEADER + MAIN + 4
        clicked = time.monotonic()
        click(app.win, 8 + 23, buttons + 14)
        wait_for("the keys action", lambda: any(e.get("act") == "keys" for e in dev_events(run, "act")))
        act = [e for e in dev_events(run, "act") if e.get("act") == "keys"][0]
        assert act["pane"] == "w1:p2" and act["key"] == "1", act
        sent = wait_for("agent.send_keys", lambda: mux.calls("agent.send_keys"), timeout=30)
        assert time.monotonic() - clicked >= 1.9, "the answer must wait out its undo window"
        assert '"target":"w1:p2"' in sent[0] and '"keys":["1"]' in sent[0], sent[0]
    finally:
        if app:
            app.close()
        mux.close()


def case_undo_sends_nothing(run):
    mux = Mux(run.args.mux, run.env)
    app = None
    try:
        app = open_card_app(run, mux)
        wait_height(app.win, BAR + HEADER + MAIN + 4 + BUTTONS + 2 * HEADER + FOOTER)
        buttons = BAR + HEADER + MAIN + 4
        click(app.win, 8 + 23, buttons + 14)
        clicked = time.monotonic()
        wait_for("the keys action", lambda: any(e.get("act") == "keys" for e in dev_events(run, "act")))
        click(app.win, 8 + 30, buttons + 14)  # UNDO stands where the first choice stood
        wait_for("the undo action", lambda: any(e.get("act") == "undo" for e in dev_events(run, "act")))
        later_request(mux, clicked + 2.5)
        assert mux.calls("agent.send_keys") == [], "UNDO inside the window sends nothing"
    finally:
        if app:
            app.close()
        mux.close()


def close_notes(run):
    return [e for e in dev_events(run, "note") if e.get("text", "").startswith("press \u00d7 again")]


def case_close_twice(run):
    """× twice within 4 s closes the pane (the window shrinks to 78 once the
    only agent has gone); 4.1 s apart the second press arms again."""
    mux = Mux(run.args.mux, run.env)
    app = None
    try:
        app = open_card_app(run, mux)
        height = BAR + HEADER + MAIN + 4 + BUTTONS + 2 * HEADER + FOOTER
        wait_height(app.win, height)
        close = (680 - 34 + 13, BAR + HEADER + MAIN + 4 + 14)
        click(app.win, *close)
        wait_for("the first note", lambda: len(close_notes(run)) == 1)
        armed = time.monotonic()
        wait_for("4.1 s", lambda: time.monotonic() - armed >= 4.1, timeout=10)
        click(app.win, *close)
        wait_for("the second note", lambda: len(close_notes(run)) == 2)
        later_request(mux, time.monotonic() + 0.5)
        assert mux.calls("pane.close") == [], "4.1 s apart the second press only arms again"
        # Pressed again within four seconds (again, should a slow run be later).
        close_card(run, mux, app.win, close)
        assert '"pane_id":"w1:p2"' in mux.calls("pane.close")[0]
        # Two agents remain; the first in attention order is now the front one, open.
        wait_height(app.win, BAR + HEADER + MAIN + 4 + BUTTONS + HEADER + FOOTER)
    finally:
        if app:
            app.close()
        mux.close()


def case_window_sizes(run):
    """The window's height follows its content: unfolded with the blocked
    card, a tall card after ▾ MORE, and folded again by a double click."""
    mux = Mux(run.args.mux, run.env)
    app = None
    try:
        app = open_card_app(run, mux)
        base = BAR + HEADER + MAIN + 4 + BUTTONS + 2 * HEADER + FOOTER
        wait_height(app.win, base)
        assert geometry(app.win)[0] == 680
        more = (680 - 216 + 29, BAR + HEADER + MAIN + 4 + 14)
        click(app.win, *more)
        wait_height(app.win, base + TALL - MAIN)
        click(app.win, more[0], more[1] + TALL - MAIN)  # ▴ LESS, under the taller area
        wait_height(app.win, base)
        click(app.win, 300, 15, repeat=2)  # a double click on the bar folds
        wait_height(app.win, BAR)
        # Past the double-click time, so that the next press starts a new count.
        folded = time.monotonic()
        wait_for("the double-click time", lambda: time.monotonic() - folded > 0.6)
        click(app.win, 300, 15, repeat=2)  # and unfolds
        wait_height(app.win, base)
    finally:
        if app:
            app.close()
        mux.close()


def close_card(run, mux, win, at):
    """Presses a card's × until the pane is closed: the second press must come
    within four seconds of the first, which a slow machine may miss (the press
    then arms again)."""
    for _ in range(5):
        before = len(close_notes(run))
        click(win, *at)
        wait_for("a close note or pane.close", lambda: mux.calls("pane.close") or len(close_notes(run)) > before)
        if mux.calls("pane.close"):
            return
    raise AssertionError("five presses of \u00d7 never closed the pane")


def write_claude_transcript(run, folder):
    """A Claude Code session of one user turn and one answer, where Claude
    Code keeps the sessions of that working folder."""
    project = os.path.join(run.home, ".claude", "projects", "".join(c if c.isalnum() else "-" for c in folder))
    os.makedirs(project, exist_ok=True)
    lines = [
        {"type": "user", "isSidechain": False, "cwd": folder, "sessionId": "e2e-session", "uuid": "u1",
         "message": {"role": "user", "content": "run the tests"}},
        {"type": "assistant", "isSidechain": False, "cwd": folder, "sessionId": "e2e-session", "uuid": "u2",
         "message": {"role": "assistant", "content": [{"type": "text", "text": "All tests pass."}]}},
    ]
    with open(os.path.join(project, "e2e-session.jsonl"), "w") as f:
        f.write("".join(json.dumps(line) + "\n" for line in lines))


def case_sizes_one_agent(run):
    """The window's real height as the multiplexer's herd changes, at one
    point a pixel: one open blocked agent without turns (its screen takes the
    main area), the same agent once its conversation has turns (the screen
    shrinks to its own strip), and the empty herd once it is closed; at the
    zoom setting 1 the empty herd's 78 points are 62 pixels."""
    mux = Mux(run.args.mux, run.env, "--agents", "1")  # w1:p1, a blocked Claude Code agent
    app = None
    try:
        app = App(run, mux, "--open")
        no_turns = BAR + FOOTER + HEADER + BUTTONS + MAIN + 4
        assert no_turns == 260
        wait_height(app.win, no_turns)
        assert geometry(app.win) == (680, 260), geometry(app.win)

        write_claude_transcript(run, "/home/me/project-1")
        with_turns = BAR + FOOTER + HEADER + BUTTONS + MAIN + 4 + SCREEN + 4
        assert with_turns == 344
        wait_height(app.win, with_turns)
        assert geometry(app.win) == (680, 344), geometry(app.win)

        close_card(run, mux, app.win, (680 - 34 + 13, BAR + HEADER + MAIN + 4 + SCREEN + 4 + 14))
        wait_height(app.win, 78)
        assert geometry(app.win) == (680, 78), geometry(app.win)

        for _ in range(2):
            zoom = stored_settings(run).get("zoom")
            key(app.win, "ctrl+minus")
            wait_for("zoom %s saved" % (zoom - 0.125), lambda: stored_settings(run).get("zoom") == zoom - 0.125)
        # 680 x 78 points at the GUI zoom 0.8, rounded to pixels.
        wait_for("the window 544 x 62 (now %s)" % (geometry(app.win),), lambda: geometry(app.win) == (544, 62))
    finally:
        if app:
            app.close()
        mux.close()


def case_sizes_setup_pending(run):
    """No multiplexer: the open panel is 156 high whatever the rows, and 212
    once the menu's relay entry shows the relay form (no phone server, no
    link)."""
    app = None
    try:
        app = App(run, None, "--open")
        wait_height(app.win, 156)
        assert geometry(app.win) == (680, 156), geometry(app.win)
        # The menu: its third row, "phone", opens the phone section, whose
        # second row is "through a relay (Link)…" (rows of 20 from 4).
        held_click(app.win, 300, 15, 3)
        main = wait_for("the window 'trovik menu'", lambda: find("trovik menu"), timeout=30)
        move(main, 40, 4 + 2 * 20 + 10)
        phone = wait_for("the window 'trovik menu phone'", lambda: find("trovik menu phone"), timeout=30)
        held_click(phone, 60, 4 + 20 + 10, 1)
        wait_height(app.win, 156 + 56)
        assert geometry(app.win) == (680, 212), geometry(app.win)
    finally:
        if app:
            app.close()


def case_zoom_keys(run):
    mux = Mux(run.args.mux, run.env)
    app = None
    try:
        app = App(run, mux)
        wait_for("the window 680 wide", lambda: geometry(app.win) == (680, 30), timeout=30)
        key(app.win, "ctrl+plus")
        wait_for("zoom 1.375 saved", lambda: stored_settings(run).get("zoom") == 1.375)
        # 680 × 1.375 × 0.8 = 748 pixels.
        wait_for("the window 748 wide", lambda: geometry(app.win) == (748, 33), timeout=30)
        key(app.win, "ctrl+minus")
        wait_for("zoom 1.25 saved", lambda: stored_settings(run).get("zoom") == 1.25)
        wait_for("the window 680 wide again", lambda: geometry(app.win) == (680, 30), timeout=30)
    finally:
        if app:
            app.close()
        mux.close()


def start_through_form(run, after_typing=lambda: None):
    """+ AGENT, a folder typed into the form, then START: the agent starts
    there and the form closes. `after_typing` runs between the two."""
    mux = Mux(run.args.mux, run.env)
    app = None
    try:
        folder = os.path.join(run.home, "project")
        os.makedirs(folder)
        app = open_card_app(run, mux)
        base = BAR + HEADER + MAIN + 4 + BUTTONS + 2 * HEADER + FOOTER
        wait_height(app.win, base)
        click(app.win, 680 - 68 + 32, base - FOOTER + 11)  # + AGENT
        wait_height(app.win, base + 60)
        form = BAR
        click(app.win, 680 - 200, form + 14)  # the folder field
        subprocess.run(["xdotool", "type", "--delay", "20", folder], check=True, timeout=30)
        after_typing()
        click(app.win, 680 - 134 + 30, form + 42)  # START, enabled only with a folder
        wait_for("the start action", lambda: any(e.get("act") == "start" for e in dev_events(run, "act")), timeout=30)
        started = wait_for("a new pane and agent.start", lambda: mux.calls("agent.start"), timeout=30)
        assert folder in "".join(mux.requests()), "the folder goes to the multiplexer"
        assert started
        wait_height(app.win, base + HEADER)  # the form closes; the new agent's card arrives
    finally:
        if app:
            app.close()
        mux.close()


def case_new_agent_form(run):
    start_through_form(run)


def check_skinned_bar(run, skin):
    """A classic skin's bar at one point a pixel: the fill under the strip, the
    strip's first columns from the left, its last columns at the right edge
    (outside the skin's window buttons), and the buttons' own cells."""
    settings(run, zoom=ONE_TO_ONE)
    width, height, shot_rows = shot(run, "--demo", "--quiet", "--skin", skin)
    assert (width, height) == (680, 30), (width, height)
    _, _, bar = read_bmp(skin_member(skin, "titlebar.bmp"))
    best = None
    for strip_y in (29, 42):
        wrong = []
        fill = hex_colour(bar[strip_y][103])
        if pixel(shot_rows, 300, 29) != fill:
            wrong.append(("fill", 300, 29))
        # Columns 0..20 from x 0, rows 0 and 13 (y 1..2 and 27..28), two pixels a skin pixel:
        # sample pixel centres away from the skin pixels' edges (the texture is filtered).
        for column in range(0, 20):
            for row, y in ((0, 1), (13, 27)):
                colour = bar[strip_y + row][27 + column]
                neighbours = [bar[strip_y + row][27 + c] for c in (max(column - 1, 0), column + 1)]
                if any(n != colour for n in neighbours):
                    continue
                if pixel(shot_rows, 2 * column + 1, y) != hex_colour(colour):
                    wrong.append(("left", 2 * column + 1, y))
        # The minimise button: titlebar.bmp's 9 × 9 cell at (9, 0), 18 × 18 at (618, 7).
        for cy in range(9):
            for cx in range(9):
                colour = bar[cy][9 + cx]
                if any(bar[min(8, max(0, cy + dy))][9 + min(8, max(0, cx + dx))] != colour
                       for dy in (-1, 0, 1) for dx in (-1, 0, 1)):
                    continue
                if pixel(shot_rows, 618 + 2 * cx + 1, 7 + 2 * cy + 1) != hex_colour(colour):
                    wrong.append(("button", cx, cy))
        if best is None or len(wrong) < len(best[1]):
            best = (strip_y, wrong)
    strip_y, wrong = best
    assert not wrong, "%d pixels differ from the skin (strip row %d), first %s" % (len(wrong), strip_y, wrong[:5])


def case_skins(run):
    folder = fixture_skins()
    if not folder:
        print("fixtures absent: set TROVIK_FIXTURES to the folder that holds skins/")
        return SKIP
    for name in ("base-2.91.wsz", "Skinner_Atlas.wsz", "TopazAmp1-2.wsz"):
        try:
            check_skinned_bar(run, os.path.join(folder, name))
        except AssertionError as e:
            raise AssertionError("%s: %s" % (name, e))


def case_skin_question_readable(run):
    """The open demo panel in a skin whose font is white and whose normal
    background is white too: the blocked agent's question, in its screen
    area, shows in pixels that differ from the well's fill."""
    folder = fixture_skins()
    if not folder:
        print("fixtures absent: set TROVIK_FIXTURES to the folder that holds skins/")
        return SKIP
    settings(run, zoom=ONE_TO_ONE)
    width, height, rows = shot(run, "--demo", "--quiet", "--open", "--skin",
                               os.path.join(folder, "AmigaPPC-dark.wsz"))
    blocked = HEADER + MAIN + 4 + SCREEN + 4 + BUTTONS
    assert (width, height) == (680, BAR + blocked + 3 * HEADER + FOOTER), (width, height)
    # The screen's well, inside its bevel: 10 in from the sides, 4 from the
    # top; its lines are short of x 560, its scroll bar is at the right.
    top = BAR + HEADER + MAIN + 4 + 4
    fill = pixel(rows, 600, top + 2)
    assert fill == "#ffffff", "the skin's well is white: %s" % fill
    lines = [y for y in range(top, top + SCREEN - 4)
             if any(pixel(rows, x, y) != fill for x in range(12, 560))]
    # Seven lines of 10.5 points show at the bottom of the screen; each has
    # several rows of glyph pixels.
    assert len(lines) >= 30, "rows with text in the screen area: %d" % len(lines)


if __name__ == "__main__":
    sys.exit(run_cases(cases_of(globals()), ["--trovik", "--mux"]))
