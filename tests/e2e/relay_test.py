#!/usr/bin/env python3
"""End-to-end check of the relay link: the trovik executable started with
"--link" to the test relay and against the test multiplexer, under Xvfb. A
phone's sealed "keys" command, sent through the relay, answers the blocked
agent once its undo window is over; the same command replayed changes
nothing, also after a kill -9 and a restart whose record of taken commands
was lost or could not be written, whatever the phone's clock or a start that
a wrong clock stored. Run under xvfb-run."""

import contextlib
import json
import math
import os
import subprocess
import sys
import time

from window_test import Mux, cases_of, is_note, run_cases, wait_for, wait_window

REPLAY_REFUSED = "link: a phone's answer was refused: already taken (a replay)"
LOST_REFUSED = "link: a phone's answer was refused: the replay record was lost (send it again after "
RECORD_LOST = "link: the replay record was lost ("
# A start while the loss an earlier run found still refuses commands.
EARLIER_LOSS = "link: the replay record was lost in an earlier run; commands are refused until "
# How far the guard lets a phone's clock differ from this one.
WINDOW_MS = 60000
COMMANDS_REFUSED = "link: relay commands are refused: the replay record cannot be saved"


class Relay:
    """The test relay program, driven through its standard input."""

    def __init__(self, path, env):
        self.proc = subprocess.Popen([path], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        assert line.startswith("RELAY="), line
        self.address = line.strip().split("=", 1)[1]

    def ask(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().strip()

    def newest_state(self, key):
        answer = self.ask("state " + key)
        assert answer.startswith("state "), answer
        text = answer[len("state "):]
        return None if text == "none" else json.loads(text)

    def connections(self):
        """(served, open) connections so far."""
        answer = self.ask("connections").split()
        assert answer[0] == "connections", answer
        return int(answer[1]), int(answer[2])

    def close(self):
        try:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.flush()
            self.proc.wait(timeout=5)
        except Exception:
            self.proc.kill()


def stored_pairing(run):
    path = os.path.join(run.home, "config", "trovik", "shade.json")
    try:
        with open(path) as f:
            pair = json.load(f).get("link_pair")
    except (FileNotFoundError, ValueError):
        return None
    return pair if isinstance(pair, dict) else None


def blocked_ask(state, pane):
    for agent in (state or {}).get("agents", []):
        if agent.get("pane") == pane and agent.get("state") == "blocked" and agent.get("ask"):
            return agent["ask"]
    return None


def case_phone_keys_answer_blocked_agent(run):
    mux = Mux(run.args.mux, run.env)
    relay = Relay(run.args.relay, run.env)
    proc = None
    log = run.dev_log()
    try:
        run.env["TAVRO_SOCKET_PATH"] = mux.socket
        proc = subprocess.Popen([run.args.trovik, "--dev", "--link", relay.address], env=run.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=run.cwd)
        wait_window(proc)
        pair = wait_for("the stored pairing", lambda: stored_pairing(run), timeout=60)
        assert len(pair["key"]) == 43 and "=" not in pair["key"], pair
        wait_for("the relay connection", lambda: relay.ask("connections").split()[1] != "0", timeout=60)
        # The inbox reaches the relay sealed; the phone reads the ask of the question from it.
        ask = wait_for("the blocked agent's ask in the inbox",
                       lambda: blocked_ask(relay.newest_state(pair["key"]), "w1:p2"), timeout=60)
        assert "needs" in relay.ask("notifies").split(), "a blocked agent is notified"

        command = json.dumps({"type": "keys", "pane": "w1:p2", "key": "1", "ask": ask, "sid": "e2e-phone-page",
                              "n": 1, "ts": int(time.time() * 1000)})
        assert relay.ask("cmd %s %s" % (pair["key"], command)) == "sent"
        taken = log.wait("the relay's command", lambda e: e.get("ev") == "relay", timeout=30)
        assert taken.get("act", taken.get("cmd")) == "keys" and taken.get("pane") == "w1:p2", taken
        sent = log.wait("the key sent", lambda e: e.get("ev") == "press", timeout=30)
        # Both times from the program's own log, so a slow harness cannot shorten the window.
        assert sent["t"] - taken["t"] >= 1.9, "the answer must wait out its undo window (%.3f s)" % (
            sent["t"] - taken["t"])
        calls = wait_for("agent.send_keys", lambda: mux.calls("agent.send_keys"), timeout=30)
        assert '"target":"w1:p2"' in calls[0] and '"keys":["1"]' in calls[0], calls[0]

        # The same sealed command again: refused, nothing carried out.
        start = len(log.events())
        assert relay.ask("replay") == "sent"
        log.wait("the refusal", lambda e: is_note(e, REPLAY_REFUSED), after=start, timeout=30)
        later = log.events()[start:]
        assert not any(e.get("ev") in ("relay", "answer", "press") for e in later), later
        assert len(mux.calls("agent.send_keys")) == 1, "the replay sent nothing"

        # The key never reaches the developer log.
        with open(log.path) as f:
            assert pair["key"] not in f.read(), "the pairing key is in the developer log"
    finally:
        if proc:
            proc.kill()
            proc.wait(timeout=10)
        relay.close()
        mux.close()
    run.assert_cwd_untouched()


def record_path(run):
    return os.path.join(run.home, "state", "trovik", "relay_replay.json")


def kept_copies(run):
    folder = os.path.dirname(record_path(run))
    return sorted(name for name in os.listdir(folder) if name.startswith("relay_replay.json.damaged"))


def now_ms():
    return int(time.time() * 1000)


def phone_cmd(sid, n, ts=None):
    """A phone's "seen" command, sealed at `ts` on the phone's clock (now unless given)."""
    return json.dumps({"type": "seen", "pane": "w1:p2", "sid": sid, "n": n, "ts": now_ms() if ts is None else ts})


def stored_start(run):
    """The start of the run that found the record lost, as the record keeps it."""
    with open(record_path(run)) as f:
        return json.load(f)["since"]


def takeable_ts(run):
    """A phone clock the guard takes now: past the window after a lost
    record's start when there is one (commands in that minute are refused)."""
    try:
        since = stored_start(run)
    except (OSError, KeyError, ValueError):
        return now_ms()
    return max(now_ms(), since + WINDOW_MS)


def clock_text(ms):
    """A time as the program shows it: local, whole seconds rounded up."""
    return time.strftime("%H:%M:%S", time.localtime(math.ceil(ms / 1000)))


def seconds_between(earlier, later):
    """Seconds from one local "HH:MM:SS" to the next occurrence of another."""
    a, b = ([int(x) for x in text.split(":")] for text in (earlier, later))
    return ((b[0] - a[0]) * 3600 + (b[1] - a[1]) * 60 + b[2] - a[2]) % 86400


def refused_until(event):
    """The time that the refusal of a command under a lost record names."""
    text = event.get("text", "")
    assert text.startswith(LOST_REFUSED) and text.endswith(")"), "not refused for the lost record: %s" % event
    return text[len(LOST_REFUSED):-1]


class Desktop:
    """The trovik executable linked to the relay, started and killed with -9."""

    def __init__(self, run, mux, relay):
        self.run, self.relay, self.proc = run, relay, None
        self.log = run.dev_log()
        run.env["TAVRO_SOCKET_PATH"] = mux.socket

    def start(self):
        served, _ = self.relay.connections()
        self.mark = len(self.log.events())
        self.proc = subprocess.Popen([self.run.args.trovik, "--dev", "--link", self.relay.address], env=self.run.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, cwd=self.run.cwd)
        wait_window(self.proc)
        wait_for("the relay connection", lambda: self.relay.connections()[0] > served, timeout=60)
        self.pair = wait_for("the stored pairing", lambda: stored_pairing(self.run), timeout=60)

    def kill(self):
        self.proc.kill()  # SIGKILL: nothing is saved on the way out
        self.proc.wait(timeout=30)
        wait_for("the relay to see the connection end", lambda: self.relay.connections()[1] == 0, timeout=60)

    def stop(self):
        """A case's way out: kills the executable if it still runs."""
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(timeout=30)

    def events(self):
        return self.log.events()[self.mark:]

    def send(self, command):
        assert self.relay.ask("cmd %s %s" % (self.pair["key"], command)) == "sent"

    def wait_note(self, text):
        return self.log.wait(text, lambda e: is_note(e, text), after=self.mark, timeout=30)

    def wait_outcome(self, start):
        """The first command carried out or refused past event `start`."""
        return self.log.wait("a relay command's outcome",
                             lambda e: e.get("ev") == "relay" or is_note(e, "link: a phone's answer was refused"),
                             after=start, timeout=30)

    def wait_taken(self, count):
        """Waits until `count` relay commands of this run were carried out."""
        wait_for("%d relay commands carried out" % count,
                 lambda: len([e for e in self.events() if e.get("ev") == "relay"]) >= count, timeout=30)

    def notes(self, text):
        return [e for e in self.events() if is_note(e, text)]


@contextlib.contextmanager
def linked_desktop(run):
    """The test multiplexer, the test relay and the program linked to it, all
    three ended on the way out; a case that passed wrote nothing into the
    program's working folder."""
    mux = Mux(run.args.mux, run.env)
    relay = Relay(run.args.relay, run.env)
    desktop = Desktop(run, mux, relay)
    try:
        yield desktop
    finally:
        desktop.stop()
        relay.close()
        mux.close()
    run.assert_cwd_untouched()


def restart_refuses_the_replay(desktop, sid):
    """After a kill -9: the command replayed from before is refused, one
    sealed after the guard's window is carried out, and the lost record is
    told once, with the time commands are taken again."""
    desktop.start()
    until = stored_start(desktop.run) + WINDOW_MS
    start = len(desktop.log.events())
    assert desktop.relay.ask("replay") == "sent"
    refused_until(desktop.wait_outcome(start))
    # Standing for a command after the window: this clock need not wait for it.
    desktop.send(phone_cmd(sid, 2, until))
    desktop.wait_taken(1)
    assert len([e for e in desktop.events() if e.get("ev") == "relay"]) == 1, "the replay was carried out"
    lost = desktop.notes(RECORD_LOST)
    assert len(lost) == 1, [e for e in desktop.events() if e.get("ev") == "note"]
    assert lost[0]["text"].endswith("; commands are refused until " + clock_text(until)), lost[0]


def case_replay_record_damaged_between_runs(run):
    with linked_desktop(run) as desktop:
        padded = lambda p: open(p, "a").write(" " * (64 * 1024))
        damages = [
            ("deleted", os.remove, False),
            ("emptied", lambda p: open(p, "w").close(), True),
            ("garbage", lambda p: open(p, "w").write("\x00not a record{"), True),
            ("padded past 64 KiB", padded, True),
            ("replaced by a folder", lambda p: (os.remove(p), os.makedirs(os.path.join(p, "inside"))), True),
        ]
        kept = 0
        for index, (name, damage, keeps) in enumerate(damages):
            sid = "e2e-page-%d" % index
            desktop.start()
            desktop.send(phone_cmd(sid, 1, takeable_ts(run)))
            desktop.wait_taken(1)
            assert not desktop.notes(RECORD_LOST), "a whole record was told lost"
            desktop.kill()
            damage(record_path(run))
            try:
                restart_refuses_the_replay(desktop, sid)
            except AssertionError as e:
                raise AssertionError("record %s: %s" % (name, e))
            desktop.kill()
            # What was damaged is kept under a name of its own, beside every earlier copy.
            kept += keeps
            assert len(kept_copies(run)) == kept, (name, kept_copies(run))
            assert os.path.isfile(record_path(run)), name


def start_hours_ahead(path):
    """The record as a run whose clock was two hours ahead left it after it
    found the record lost."""
    with open(path, "w") as f:
        f.write(json.dumps({"sessions": {}, "since": now_ms() + 2 * 3600 * 1000}))


def replay_after_restart(run, skew, damage):
    """A phone's command taken, the program killed, its record lost (or left
    with a start stored by a wrong clock), the program started again: the
    command replayed is refused, and the refusal names a time minutes away,
    not hours. `skew` is the phone's clock minus this one's, in ms."""
    with linked_desktop(run) as desktop:
        sid = "e2e-clock"
        desktop.start()
        # Sealed ten seconds before it reaches the bar, so that its replay and
        # the fresh command below are refused until times ten seconds apart:
        # the bar tells a refusal again only when its text changes.
        desktop.send(phone_cmd(sid, 1, now_ms() + skew - 10000))
        desktop.wait_taken(1)
        desktop.kill()
        damage(record_path(run))
        desktop.start()
        since = stored_start(run)
        assert since <= now_ms() + WINDOW_MS, "the stored start was not brought back: %d" % since
        if damage is start_hours_ahead:
            # Commands are refused for two minutes, and the bar says so from the start.
            told = desktop.wait_note(EARLIER_LOSS)
            assert told["text"] == EARLIER_LOSS + clock_text(since + WINDOW_MS), told
        start = len(desktop.log.events())
        assert desktop.relay.ask("replay") == "sent"
        replay_until = refused_until(desktop.wait_outcome(start))
        assert seconds_between(time.strftime("%H:%M:%S"), replay_until) <= 5 * 60, replay_until
        if skew <= 0:
            # The phone's fresh command in the first minute: refused until its
            # clock is past the window after the start.
            start = len(desktop.log.events())
            desktop.send(phone_cmd(sid, 2, now_ms() + skew))
            fresh_until = refused_until(desktop.wait_outcome(start))
            assert seconds_between(clock_text(since + WINDOW_MS - skew), fresh_until) <= 5, fresh_until
        if damage is not start_hours_ahead:
            # A command sealed after the window is carried out. After a start
            # brought back from hours ahead none can be yet: its window ends a
            # minute after the lowered start, and this clock does not wait.
            desktop.send(phone_cmd(sid, 3, since + WINDOW_MS))
            desktop.wait_taken(1)
        taken = [e for e in desktop.events() if e.get("ev") == "relay"]
        assert len(taken) == (0 if damage is start_hours_ahead else 1), taken


def case_replay_after_restart_phone_ahead(run):
    replay_after_restart(run, 30000, os.remove)


def case_replay_after_restart_phone_behind(run):
    replay_after_restart(run, -30000, os.remove)


def case_replay_after_restart_start_hours_ahead(run):
    replay_after_restart(run, 0, start_hours_ahead)


def case_replay_record_cannot_be_written(run):
    with linked_desktop(run) as desktop:
        sid = "e2e-unwritable"
        desktop.start()
        # A folder in the record's place: no save can replace it, even for root.
        if os.path.exists(record_path(run)):
            os.remove(record_path(run))
        os.makedirs(os.path.join(record_path(run), "inside"))
        desktop.send(phone_cmd(sid, 1))
        desktop.send(phone_cmd(sid, 2))
        # The replay's refusal shows that both commands before it were handled.
        assert desktop.relay.ask("replay") == "sent"
        desktop.wait_note(REPLAY_REFUSED)
        assert not [e for e in desktop.events() if e.get("ev") == "relay"], "a command without its record was carried out"
        assert len(desktop.notes(COMMANDS_REFUSED)) == 1, [e for e in desktop.events() if e.get("ev") == "note"]
        desktop.kill()
        restart_refuses_the_replay(desktop, sid + "-2")
        assert len(kept_copies(run)) == 1 and os.path.isfile(record_path(run)), kept_copies(run)


if __name__ == "__main__":
    sys.exit(run_cases(cases_of(globals()), ["--trovik", "--mux", "--relay"]))
