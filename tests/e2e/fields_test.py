#!/usr/bin/env python3
"""End-to-end checks that nothing typed or set is lost: Esc in a text field
keeps the text, keys tapped faster than frames each count, the menu's field
is kept however it is left, an unreadable shade.json (or a folder or FIFO in
its place) is moved aside under a name of its own before a save could replace
it, and a save that fails is told on the bar. Run under xvfb-run; one case per
invocation. Waits are for dev-log lines, files, recorded requests and window
sizes."""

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


def focus_events(run):
    return [e.get("focused") for e in dev_events(run, "focus")]


def focus_working_prompt(run, app):
    """Unfolds the working agent's card and clicks into its prompt; where the
    prompt is."""
    wait_height(app.win, BASE)
    working = BAR + HEADER + MAIN + 4 + BUTTONS  # ada's header, under the blocked card
    click(app.win, 300, working + 13)
    wait_height(app.win, BASE + MAIN + 4 + BUTTONS)
    field = (100, working + HEADER + MAIN + 4 + 14)
    click(app.win, *field)
    wait_for("the field focused", lambda: focus_events(run)[-1:] == [True])
    return field


def case_prompt_keeps_text_on_escape(run):
    """The working agent's prompt: "hello world", Esc, then one more
    character typed after clicking back in makes a draft of 12."""
    mux = Mux(run.args.mux, run.env)
    app = None
    try:
        app = open_card_app(run, mux)
        field = focus_working_prompt(run, app)
        type_text("hello world")
        wait_for("a draft of 11", lambda: any(e.get("len") == 11 for e in drafts(run)))
        hold_keys("Escape")
        wait_for("the field left", lambda: focus_events(run)[-1] is False)
        click(app.win, *field)
        wait_for("the field focused again", lambda: focus_events(run)[-1])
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


def model_field_left(run, path, leave):
    """Types `path` into the voice menu's model field, leaves the field with
    `leave`(app) and waits for voice.json to hold the typed path."""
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
        type_text(path)
        leave(app)
        wait_for("voice.json with the typed model",
                 lambda: f'"model":"{path}"'.encode() in (read(config_file(run, "voice.json")) or b""),
                 timeout=30)
    finally:
        if app:
            app.close()


def case_model_field_keeps_text_on_escape(run):
    """The voice menu's model field: a path typed, then Esc, which also closes
    the menu; leaving the field stores the typed path."""
    model_field_left(run, "/tmp/trovik-e2e/esc.bin", lambda app: hold_keys("Escape"))


KEYSYMS = {"/": "slash", "-": "minus", "_": "underscore", ".": "period"}


def quick(*keys):
    """Keys tapped at a dictation tool's pace, 5 ms apart, several within one
    of the bar's frames; characters are tapped as their keys."""
    subprocess.run(["xdotool", "key", "--delay", "5", *keys], check=True, timeout=30)


def chars(text):
    return [KEYSYMS.get(c, c) for c in text]




def case_prompt_counts_quick_keys(run):
    """The working agent's prompt, keys 5 ms apart: three BackSpaces each take
    a character, the text typed just before an Esc stays, and the text typed
    just before an Enter is sent whole."""
    mux = Mux(run.args.mux, run.env)
    app = None
    try:
        app = open_card_app(run, mux)
        field = focus_working_prompt(run, app)
        quick(*chars("helloxyz"))
        wait_for("a draft of 8", lambda: any(e.get("len") == 8 for e in drafts(run)))
        quick("BackSpace", "BackSpace", "BackSpace")
        wait_for("a draft of 5 after three BackSpaces (drafts %s)" % [e.get("len") for e in drafts(run)],
                 lambda: drafts(run)[-1].get("len") == 5)
        for round in range(3):
            quick(*chars("ab"), "Escape")
            wait_for("Esc to leave the field (round %d)" % round, lambda: focus_events(run)[-1:] == [False])
            assert drafts(run)[-1].get("len") == 7 + 2 * round, [e.get("len") for e in drafts(run)]
            # Back in, past the end of the text; a little further each time,
            # or two quick clicks would be a double click, selecting the word.
            click(app.win, 250 + 40 * round, field[1])
            wait_for("the field focused again", lambda: focus_events(run)[-1:] == [True])
        quick(*chars("done"), "Return")
        sent = wait_for("the prompt sent", lambda: mux.calls("agent.prompt"), timeout=30)
        assert '"hello' + "ab" * 3 + 'done"' in sent[0], sent
    finally:
        if app:
            app.close()
        mux.close()


def rolled_over(modifier, key):
    """A shortcut typed faster than a frame: the modifier let go before its
    key, all four changes sent at once."""
    subprocess.run(["xdotool", "keydown", "--delay", "0", modifier, key, "keyup", "--delay", "0", modifier, key],
                   check=True, timeout=30)


def prompt_after_rollover(run, modifier, key, wanted):
    """The working agent's prompt: "hello", the shortcut rolled over, then x
    and Enter send `wanted`."""
    mux = Mux(run.args.mux, run.env)
    app = None
    try:
        app = open_card_app(run, mux)
        focus_working_prompt(run, app)
        quick(*chars("hello"))
        wait_for("a draft of 5", lambda: any(e.get("len") == 5 for e in drafts(run)))
        rolled_over(modifier, key)
        quick("x", "Return")
        sent = wait_for("the prompt sent", lambda: mux.calls("agent.prompt"), timeout=30)
        assert '"%s"' % wanted in sent[0], sent
    finally:
        if app:
            app.close()
        mux.close()


def case_prompt_ctrl_a_rolled_over(run):
    """Ctrl+A with Ctrl let go before A still selects the whole prompt."""
    prompt_after_rollover(run, "ctrl", "a", "x")


def case_prompt_shift_left_rolled_over(run):
    """Shift+Left with Shift let go before Left still selects the last letter."""
    prompt_after_rollover(run, "shift", "Left", "hellx")


def case_folder_counts_quick_keys(run):
    """The new-agent form's folder, keys 5 ms apart: BackSpaces, text then Esc
    (the keys after it reach the field no more), text then Enter, which starts
    the agent in exactly the folder typed."""
    mux = Mux(run.args.mux, run.env)
    app = None
    try:
        project = os.path.join(run.home, "project")
        os.makedirs(os.path.join(project, "sub", "deep"))
        app = open_card_app(run, mux)
        wait_height(app.win, BASE)
        click(app.win, 680 - 68 + 32, BASE - FOOTER + 11)  # + AGENT
        wait_height(app.win, BASE + 60)
        field = (680 - 200, BAR + 14)
        click(app.win, *field)
        quick(*chars(project + "xyz"), "BackSpace", "BackSpace", "BackSpace")
        quick(*chars("/sub"), "Escape")
        # Left already: these two reach the bar, which does nothing with them.
        quick("BackSpace", "BackSpace")
        click(app.win, 680 - 100, field[1])  # back in, at the end of the text
        quick(*chars("/deep"), "Return")
        wait_for("the start action", lambda: any(e.get("act") == "start" for e in dev_events(run, "act")), timeout=30)
        wait_for("agent.start", lambda: mux.calls("agent.start"), timeout=30)
        wanted = json.dumps(os.path.join(project, "sub", "deep"))
        assert wanted in "".join(mux.requests()), (wanted, mux.requests())
    finally:
        if app:
            app.close()
        mux.close()


def case_model_field_kept_when_the_bar_is_clicked(run):
    """The voice menu's model field: a path typed, then a click on the bar,
    which closes the menu; leaving the field that way stores the path too."""
    def click_the_bar(app):
        held_click(app.win, 100, 15, 1)  # left of the menu, which opened at x 200
        wait_for("the menu closed", lambda: find("trovik menu") is None, timeout=30)

    model_field_left(run, "/tmp/trovik-e2e/bar.bin", click_the_bar)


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
