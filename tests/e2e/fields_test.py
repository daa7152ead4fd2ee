#!/usr/bin/env python3
"""End-to-end checks that nothing typed or set is lost: Esc in a text field
keeps the text, an unreadable shade.json (or a folder or FIFO in its place) is
moved aside under a name of its own before a save could replace it, and a
save that fails is told on the bar. Run under xvfb-run; one
case per invocation. Waits are for dev-log lines, files and window sizes."""

import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_test import Mux, cases_of, run_cases, wait_for, wait_window  # noqa: E402
from menu_test import CLASSIC_WELL, click as held_click, count, find, geometry as placed, hold_keys, move  # noqa: E402
from bar_test import (App, BAR, BUTTONS, FOOTER, HEADER, MAIN, click, dev_events, geometry, key,  # noqa: E402
                      open_card_app, start_through_form, wait_height)

BASE = BAR + HEADER + MAIN + 4 + BUTTONS + 2 * HEADER + FOOTER  # the blocked card open, two closed


def config_file(run, name):
    return os.path.join(run.home, "config", "trovik", name)


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "30", text], check=True, timeout=30)


def drafts(run):
    return [e for e in dev_events(run, "draft") if e.get("pane") == "w1:p1"]


def case_prompt_keeps_text_on_escape(run):
    """The working agent's prompt: "hello world", Esc, then one more
    character typed after clicking back in makes a draft of 12."""
    mux = Mux(run.args.mux, run.env)
    app = None
    try:
        app = open_card_app(run, mux)
        wait_height(app.win, BASE)
        working = BAR + HEADER + MAIN + 4 + BUTTONS  # ada's header, under the blocked card
        click(app.win, 300, working + 13)
        wait_height(app.win, BASE + MAIN + 4 + BUTTONS)
        field = (100, working + HEADER + MAIN + 4 + 14)
        click(app.win, *field)
        wait_for("the field focused", lambda: any(e.get("focused") for e in dev_events(run, "focus")))
        type_text("hello world")
        wait_for("a draft of 11", lambda: any(e.get("len") == 11 for e in drafts(run)))
        hold_keys("Escape")
        wait_for("the field left", lambda: [e.get("focused") for e in dev_events(run, "focus")][-1] is False)
        click(app.win, *field)
        wait_for("the field focused again", lambda: [e.get("focused") for e in dev_events(run, "focus")][-1])
        type_text("!")
        wait_for("a draft of 12", lambda: any(e.get("len") == 12 for e in drafts(run)))
        assert all(e.get("len") != 0 for e in drafts(run)), drafts(run)
    finally:
        if app:
            app.close()
        mux.close()


def case_folder_keeps_text_on_escape(run):
    """The new-agent form's folder: typed, Esc, and START still starts there."""
    start_through_form(run, lambda: hold_keys("Escape"))


def case_model_field_keeps_text_on_escape(run):
    """The voice menu's model field: a path typed, then Esc, which also closes
    the menu; leaving the field stores the typed path."""
    app = None
    try:
        app = App(run, None, "--demo")
        # Input before the first frames is lost: wait until the bar shows.
        wait_for("the bar drawn", lambda: count(app.win, CLASSIC_WELL) > 100, timeout=30)
        held_click(app.win, 200, 15, 3)
        main = wait_for("the window 'trovik menu'", lambda: find("trovik menu"), timeout=30)
        move(main, 40, 4 + 4 * 20 + 10)  # "voice", the fifth row (one point a pixel)
        section = wait_for("the window 'trovik menu voice'", lambda: find("trovik menu voice"), timeout=30)
        height = placed(section)[3]
        held_click(section, 200, height - 4 - 20 - 10, 1)  # the field, above the last row
        hold_keys("ctrl", "a")
        type_text("/tmp/trovik-e2e/esc.bin")
        hold_keys("Escape")
        wait_for("voice.json with the typed model",
                 lambda: b'"model":"/tmp/trovik-e2e/esc.bin"' in (read(config_file(run, "voice.json")) or b""),
                 timeout=30)
    finally:
        if app:
            app.close()


def start(run, *argv):
    proc = subprocess.Popen([run.args.trovik, "--dev", "--demo", *argv], env=run.env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    return proc, wait_window(proc)


def notes(run, head):
    return [e["text"] for e in dev_events(run, "note") if e.get("text", "").startswith(head)]


def stop(proc):
    if proc:
        proc.kill()
        proc.wait()


KEPT = "unreadable settings kept as "


def kept_note(run, kept, problem):
    return "%s%s (%s) in %s" % (KEPT, kept, problem, os.path.dirname(config_file(run, kept)))


def case_unreadable_settings_moved_aside(run):
    """A shade.json cut short (a pairing key, zoom 1.5 and a token in it) is
    moved aside and told; the next save writes a fresh file beside it. Cut
    short again, it is kept under a second name and the first stays whole."""
    cut = b'{"link_pair":{"key":"AAAA","pair":"p1"},"link_url":"https://relay.example","phone":false,"zoom":1.5,"tok'
    again = b'{"zoom":2.0,"tok'
    os.makedirs(os.path.dirname(config_file(run, "shade.json")))
    with open(config_file(run, "shade.json"), "wb") as f:
        f.write(cut)
    proc = None
    try:
        proc, win = start(run)
        told = wait_for("the note", lambda: notes(run, KEPT), timeout=30)
        assert told == [kept_note(run, "shade.json.unreadable", "not JSON")], told
        assert read(config_file(run, "shade.json.unreadable")) == cut
        key(win, "ctrl+plus")
        stored = wait_for("a fresh shade.json", lambda: read(config_file(run, "shade.json")), timeout=30)
        assert json.loads(stored)["zoom"] == 1.125, stored
        assert read(config_file(run, "shade.json.unreadable")) == cut, "the old file is kept"
        assert len(notes(run, KEPT)) == 1
        stop(proc)
        proc = None

        with open(config_file(run, "shade.json"), "wb") as f:
            f.write(again)
        proc, win = start(run)
        told = wait_for("the second note", lambda: notes(run, KEPT)[1:], timeout=30)
        assert told == [kept_note(run, "shade.json.unreadable.1", "not JSON")], told
        assert read(config_file(run, "shade.json.unreadable.1")) == again
        assert read(config_file(run, "shade.json.unreadable")) == cut, "the first copy is kept"
    finally:
        stop(proc)


def case_folder_and_fifo_moved_aside(run):
    """A folder where shade.json goes and a FIFO where voice.json goes: the bar
    starts, both are moved aside and told in one note, and the phone token
    saved in this run is the one the next run reads."""
    os.makedirs(os.path.join(config_file(run, "shade.json"), "inside"))
    os.mkfifo(config_file(run, "voice.json"))
    proc = None
    try:
        proc, win = start(run)
        told = wait_for("the note", lambda: notes(run, KEPT), timeout=30)
        assert told == [kept_note(run, "shade.json.unreadable", "a folder") + "   \u00b7   " +
                        kept_note(run, "voice.json.unreadable", "not a regular file")], told
        assert os.path.isdir(os.path.join(config_file(run, "shade.json.unreadable"), "inside"))
        key(win, "ctrl+plus")
        stored = wait_for("shade.json saved", lambda: read(config_file(run, "shade.json")), timeout=30)
        token = json.loads(stored)["token"]
        stop(proc)
        proc = None

        proc, win = start(run)
        wait_for("the bar 612 wide", lambda: geometry(win)[0] == 612, timeout=30)  # zoom 1.125, read back
        key(win, "ctrl+plus")
        wait_for("shade.json saved again", lambda: json.loads(read(config_file(run, "shade.json")))["zoom"] == 1.25,
                 timeout=30)
        assert json.loads(read(config_file(run, "shade.json")))["token"] == token
        assert len(notes(run, KEPT)) == 1, notes(run, KEPT)
    finally:
        stop(proc)


def case_failed_save_told_once(run):
    """A file where the configuration folder goes: the first failed save is
    told with its reason, the second is not told again."""
    os.makedirs(os.path.join(run.home, "config"))
    with open(os.path.join(run.home, "config", "trovik"), "w") as f:
        f.write("a file")
    proc = None
    try:
        proc, win = start(run)
        wait_for("the bar 544 wide", lambda: geometry(win)[0] == 544, timeout=30)
        key(win, "ctrl+plus")  # zoom 1.125: 680 × 1.125 × 0.8 = 612 pixels
        told = wait_for("the note", lambda: notes(run, "settings could not be saved: "), timeout=30)
        assert "Not a directory" in told[0], told
        wait_for("the bar 612 wide", lambda: geometry(win)[0] == 612, timeout=30)
        key(win, "ctrl+plus")  # 1.25: 680 pixels
        wait_for("the bar 680 wide", lambda: geometry(win)[0] == 680, timeout=30)
        assert len(notes(run, "settings could not be saved: ")) == 1, notes(run, "settings")
        assert os.path.isfile(os.path.join(run.home, "config", "trovik"))
    finally:
        stop(proc)


if __name__ == "__main__":
    sys.exit(run_cases(cases_of(globals()), ["--trovik", "--mux"]))
