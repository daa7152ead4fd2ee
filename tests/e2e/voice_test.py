#!/usr/bin/env python3
"""End-to-end check of voice: the real window under Xvfb, SDL's disk audio
driver standing in for a microphone (spoken words made with espeak-ng and
sox), the tiny random-weight model as the speech model, and V held for two
seconds with xdotool. Waits are for dev-log events and for what the window
shows, never fixed sleeps before a check. Run under xvfb-run."""

import os
import shutil
import struct
import subprocess
import sys
import time

from window_test import SKIP, run_cases, wait_for, wait_window


def capture(win):
    """The window's pixels through xwd, as a function (x, y) -> (r, g, b)."""
    data = subprocess.run(["xwd", "-id", win, "-silent"], capture_output=True, timeout=20, check=True).stdout
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks, ncolors = fields[14:17], fields[19]
    assert bits_per_pixel == 32, "expected a 32-bit TrueColor window"
    pixels = data[header_size + 12 * ncolors:]

    def channel(value, mask):
        shift = (mask & -mask).bit_length() - 1
        return (value & mask) >> shift

    def at(x, y):
        if not (0 <= x < width and 0 <= y < height):
            return (0, 0, 0)
        raw = pixels[y * bytes_per_line + 4 * x:y * bytes_per_line + 4 * x + 4]
        value = struct.unpack("<I" if byte_order == 0 else ">I", raw)[0]
        return tuple(channel(value, m) for m in masks)

    return at


# The classic look's alert (#c43c28) and amber (#e0a020), each pulsing
# between 0.7 (0.5) and 1 of its strength; the bar's face is #3a3e45.
def reddish(c):
    return c[0] > 110 and c[1] < 80 and c[2] < 70


def amberish(c):
    return c[0] > 100 and c[1] > 60 and c[2] < 50 and c[0] > c[1]


def marks(win, test):
    """Whether the dot beside the bar's left end and the outline's top edge
    both pass the colour test (a point is a pixel at this zoom)."""
    try:
        at = capture(win)
    except (subprocess.SubprocessError, AssertionError):
        return False
    return test(at(4, 15)) and test(at(300, 1))


def prepare(run):
    """The settings, the tiny model as the default speech model and the disk
    microphone's recording; SKIP when a tool is missing."""
    for tool in ("espeak-ng", "sox", "xdotool", "xwd"):
        if not shutil.which(tool):
            print("skipped: %s is not installed" % tool)
            return SKIP
    # The zoom setting 1.25 makes the GUI zoom 1: a point is a pixel.
    os.makedirs(os.path.join(run.home, "config", "trovik"))
    with open(os.path.join(run.home, "config", "trovik", "shade.json"), "w") as f:
        f.write('{"zoom":1.25}')
    # The default speech model is the tiny one.
    models = os.path.join(run.home, "data", "trovik", "models")
    os.makedirs(models)
    subprocess.run([run.args.tiny_model, os.path.join(models, "ggml-base.en.bin")], check=True, timeout=60)
    # The microphone: spoken words as 48 kHz mono f32 (what the listener asks
    # the disk driver for), then silence. Every recording reads it anew.
    words, mic = os.path.join(run.home, "words.wav"), os.path.join(run.home, "mic.raw")
    subprocess.run(["espeak-ng", "-w", words, "tell the api agent to run the tests"], check=True, timeout=60)
    subprocess.run(["sox", words, "-t", "raw", "-r", "48000", "-c", "1", "-e", "floating-point", "-b", "32", mic,
                    "pad", "0", "5"], check=True, timeout=60)
    run.env.update(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILEIN=mic)
    return None


def pinned(cpus, argv):
    """The command run on the given processors only (all of them when None)."""
    if cpus is None:
        return argv
    return ["taskset", "-c", ",".join(str(c) for c in cpus)] + argv


def start(run, cpus=None):
    proc = subprocess.Popen(pinned(cpus, [run.args.trovik, "--demo", "--dev"]), env=run.env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, cwd=run.cwd)
    return proc


def count(log, match):
    return len([e for e in log.events() if match(e)])


def is_outcome(e):
    """What was heard reached the herd's side: a command, or "heard nothing"."""
    return e.get("ev") == "heard" or (e.get("ev") == "note" and e.get("text") == "heard nothing")


def hold_v(win, log, nth, hear_timeout, listening=None, watch=None):
    """The nth hold of V: two seconds of recording once the microphone is
    open; answers the take, the transcriber's "hear" event and the time from
    letting go of V to the outcome. `listening` runs once the microphone is
    open, `watch` again and again while the transcriber works."""
    subprocess.run(["xdotool", "windowfocus", "--sync", win], check=True, timeout=10)
    subprocess.run(["xdotool", "keydown", "v"], check=True, timeout=10)
    wait_for("the microphone opened", lambda: count(log, lambda e: e.get("ev") == "mic") >= nth, timeout=60)
    # Recording starts once the microphone is open, which takes a while on
    # a slow machine: the two seconds of the hold count from there.
    opened = time.monotonic()
    mic_event = [e for e in log.events() if e.get("ev") == "mic"][nth - 1]
    assert mic_event["host"] == "disk" and mic_event["format"] == "f32", mic_event
    if listening:
        listening()
    wait_for("two seconds of recording", lambda: time.monotonic() - opened >= 2.0, timeout=10)
    subprocess.run(["xdotool", "keyup", "v"], check=True, timeout=10)
    released = time.monotonic()

    wait_for("the take", lambda: count(log, lambda e: e.get("ev") == "take") >= nth, timeout=60)
    take = [e for e in log.events() if e.get("ev") == "take"][nth - 1]
    # At least most of the hold, and never more audio than the program
    # listened for by its own log (plus one capture buffer).
    assert take["secs"] >= 1.0, (take, mic_event)
    assert take["secs"] <= take["t"] - mic_event["t"] + 0.25, (take, mic_event)
    wait_for("the transcribing note", lambda: count(log, lambda e: e.get("ev") == "note" and
                                                    e.get("text") == "transcribing\u2026") >= nth, timeout=60)
    def heard():
        if watch:
            watch()
        return count(log, lambda e: e.get("ev") == "hear") >= nth

    wait_for("the transcriber's answer", heard, timeout=hear_timeout)
    hears = [e for e in log.events() if e.get("ev") == "hear"]
    hear = hears[nth - 1]
    assert hear["error"] is None, hear
    assert hear["model"] == "ggml-base.en.bin", hear
    assert abs(hear["secs"] - take["secs"]) < 0.01, (hear, take)  # the whole take, as 16 kHz
    wait_for("the outcome", lambda: count(log, is_outcome) >= nth, timeout=60)
    return take, hear, time.monotonic() - released


def case_hold_v(run):
    if prepare(run) == SKIP:
        return SKIP
    log = run.dev_log()
    proc = start(run)
    try:
        win = wait_window(proc)
        log.wait("the launch", lambda e: e.get("ev") == "launch", timeout=60)
        # The listening marks show while V is held (looked for once the
        # microphone is open), the amber ones as long as the transcription.
        seen_amber = []

        def red_marks():
            wait_for("the listening marks", lambda: marks(win, reddish), timeout=30)

        def watch_amber():
            if not seen_amber and marks(win, amberish):
                seen_amber.append(True)

        take, hear, _ = hold_v(win, log, 1, 600, listening=red_marks, watch=watch_amber)
        load = [e for e in log.events() if e.get("ev") == "model_load"]
        assert len(load) == 1 and load[0]["model"] == "ggml-base.en.bin", load
        # A transcription long enough to be photographed was.
        if hear["ms"] >= 1500:
            assert seen_amber, "no transcribing marks in %d ms" % hear["ms"]
        assert proc.poll() is None, "the program ended: " + proc.stderr.read()
        print("took %.2f s of audio; heard in %d ms; transcribing marks %s" % (
            take["secs"], hear["ms"], "seen" if seen_amber else "not seen"))
    finally:
        proc.kill()
        proc.wait(timeout=10)
    run.assert_cwd_untouched()


BUSY_SECS = 300  # each busy loop ends by itself after this, whatever happens


def busy_holds(run, cpus, hear_timeout):
    """Two holds while one busy loop per processor the program may use keeps
    those processors busy: both are transcribed and acted on well within the
    wait. `cpus` pins the program and the loops to those processors."""
    if prepare(run) == SKIP:
        return SKIP
    log = run.dev_log()
    loop = "import time\nend = time.monotonic() + %d\nwhile time.monotonic() < end: pass\n" % BUSY_SECS
    loops = []
    proc = start(run, cpus)
    try:
        win = wait_window(proc)
        log.wait("the launch", lambda e: e.get("ev") == "launch", timeout=60)
        busy = len(cpus) if cpus is not None else os.cpu_count() or 1
        loops = [subprocess.Popen(pinned(cpus, [sys.executable, "-c", loop])) for _ in range(busy)]
        for nth in (1, 2):
            take, hear, secs = hold_v(win, log, nth, hear_timeout)
            print("hold %d: %.2f s of audio; heard in %d ms; acted on %.1f s after V was let go" % (
                nth, take["secs"], hear["ms"], secs))
        assert proc.poll() is None, "the program ended: " + proc.stderr.read()
    finally:
        for p in loops:
            p.kill()
        for p in loops:
            p.wait(timeout=10)
        proc.kill()
        proc.wait(timeout=10)
    run.assert_cwd_untouched()
    return None


def case_hold_v_busy(run):
    return busy_holds(run, None, 240)


def case_hold_v_busy_pinned(run):
    """The program and its busy loops on two processors of a larger machine:
    the decode counts only those two, and they are busy, so it takes one
    thread and is heard within a few seconds (3 s at most on a loaded 8-core
    machine). Counting the idle processors elsewhere, its threads spun
    against the loops for 7 to 16 s, and over a minute on an idle machine."""
    usable = sorted(os.sched_getaffinity(0))
    if len(usable) < 2 or not shutil.which("taskset"):
        print("skipped: needs taskset and two processors")
        return SKIP
    return busy_holds(run, usable[:2], 10)


if __name__ == "__main__":
    sys.exit(run_cases({"hold_v": case_hold_v, "hold_v_busy": case_hold_v_busy,
                                 "hold_v_busy_pinned": case_hold_v_busy_pinned}, ["--trovik", "--tiny-model"]))
