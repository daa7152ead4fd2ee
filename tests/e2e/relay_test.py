#!/usr/bin/env python3
"""End-to-end check of the relay link: the trovik executable started with
"--link" to the test relay and against the test multiplexer, under Xvfb. A
phone's sealed "keys" command, sent through the relay, answers the blocked
agent once its undo window is over; the same command replayed changes
nothing. Run under xvfb-run."""

import json
import os
import subprocess
import sys
import time

from window_test import Mux, cases_of, is_note, run_cases, wait_for, wait_window

REPLAY_REFUSED = "link: a phone's answer was refused: already taken (a replay)"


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



if __name__ == "__main__":
    sys.exit(run_cases(cases_of(globals()), ["--trovik", "--mux", "--relay"]))
