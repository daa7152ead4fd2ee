#!/usr/bin/env python3
"""Black-box checks of the phone server in the real executable: every route
and its texts, the limits, and what each POST does to the inbox phones read
next, with the demo herd and against the test multiplexer. The server is bound
to 127.0.0.1 ("--phone-bind 127.0.0.1:0") and only ever reached there, which
is also where the phone URL it prints points. Run under xvfb-run; one case per
invocation."""

import argparse
import json
import os
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

TOKEN_RE = re.compile(r"^phone: serving on 127\.0\.0\.1:(\d+) \u2192 (http://127\.0\.0\.1:(\d+)/\?t=([0-9a-f]{32}))$")


def wait_for(what, check, timeout=30.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


class Trovik:
    """The program with its phone server on 127.0.0.1, in a home of its own."""

    def __init__(self, args, *extra, env_extra=None):
        self.home = tempfile.mkdtemp(prefix="trovik-phone-")
        env = dict(os.environ)
        for name in ("TROVIK_DEV", "TAVRO_SESSION", "APPDATA", "LOCALAPPDATA", "USERPROFILE"):
            env.pop(name, None)
        env.update(HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                   XDG_DATA_HOME=os.path.join(self.home, "data"), XDG_STATE_HOME=os.path.join(self.home, "state"),
                   TAVRO_SOCKET_PATH=os.path.join(self.home, "no-tavro.sock"), PATH="/usr/bin:/bin",
                   SDL_VIDEODRIVER="x11")  # the display under test only
        env.update(env_extra or {})
        self.proc = subprocess.Popen([args.trovik, "--phone", "--phone-bind", "127.0.0.1:0", *extra], env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=self.home)
        line = self.read_line(60)
        m = TOKEN_RE.match(line)
        assert m, "the serving line: %r" % line
        assert m.group(1) == m.group(3), "the URL names the port actually bound"
        self.port, self.url, self.token = int(m.group(1)), m.group(2), m.group(4)

    def read_line(self, timeout):
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        assert ready, "no line on standard output"
        return self.proc.stdout.readline().rstrip("\n")

    def herd(self):
        status, body = request(self.port, get("/api/herd?t=" + self.token))
        assert status == "200 OK", status
        return json.loads(body) if body != "{}" else None

    def agent(self, pane):
        doc = self.herd()
        return next((a for a in (doc or {}).get("agents", []) if a["pane"] == pane), None)

    def post(self, path, members):
        body = json.dumps(dict(members, t=self.token))
        return request(self.port, post(path, body))

    def stop(self):
        self.proc.kill()
        self.proc.wait(timeout=10)


def connect(port):
    return socket.create_connection(("127.0.0.1", port), timeout=30)


def read_all(sock, timeout=30):
    sock.settimeout(timeout)
    data = b""
    try:
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                break
            data += chunk
    except ConnectionResetError:
        pass
    return data


def split(raw):
    head, _, body = raw.partition(b"\r\n\r\n")
    lines = head.decode().split("\r\n")
    headers = dict(line.split(": ", 1) for line in lines[1:])
    assert int(headers["Content-Length"]) == len(body), "a whole body"
    return lines[0][len("HTTP/1.1 "):], headers, body.decode()


def request(port, data, with_headers=False):
    with connect(port) as s:
        s.sendall(data)
        raw = read_all(s)
    assert raw, "an answer"
    status, headers, body = split(raw)
    return (status, headers, body) if with_headers else (status, body)


def get(target, headers=""):
    return ("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n%s\r\n" % (target, headers)).encode()


def post(target, body, headers=""):
    data = body.encode()
    return ("POST %s HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n%sContent-Length: %d\r\n\r\n"
            % (target, headers, len(data))).encode() + data


NOT_FOUND = ("404 Not Found", "no such thing")
WRONG = ("401 Unauthorized", "wrong or missing token")
OK = ("200 OK", '{"ok":true}')
BAD_KEY = ("400 Bad Request", "not a key the phone may press, or no question with it")


def case_routes(args):
    app = Trovik(args, "--demo")
    try:
        t = app.token
        # The link as a phone opens it (straight, never through a proxy).
        direct = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        with direct.open(app.url, timeout=30) as page:
            assert page.status == 200 and b"<title>TROVIK</title>" in page.read(), page.status
        status, headers, body = request(app.port, get("/?t=anything"), with_headers=True)
        assert status == "200 OK" and headers["Content-Type"] == "text/html; charset=utf-8", status
        assert "<title>TROVIK</title>" in body and "http://" not in body and "https://" not in body
        for name in ("Referrer-Policy", "X-Content-Type-Options", "X-Frame-Options", "Content-Security-Policy"):
            assert name in headers, name
        assert headers["Cache-Control"] == "no-store" and headers["Connection"] == "close"
        cases = [
            (get("/index.html"), NOT_FOUND),
            (get("/api"), NOT_FOUND),
            (get("/api/herd"), WRONG),
            (get("/api/herd?t=" + t[:-1] + "x"), WRONG),
            (get("/api/keys?t=" + t), NOT_FOUND),
            (post("/api/herd", json.dumps({"t": t})), NOT_FOUND),
            (post("/api/nothing", json.dumps({"t": t})), NOT_FOUND),
            (b"DELETE /api/herd?t=" + t.encode() + b" HTTP/1.1\r\n\r\n", NOT_FOUND),
            (post("/api/keys", json.dumps({"t": t, "pane": "w2:p1", "key": "0", "ask": "0" * 16})), BAD_KEY),
            (post("/api/keys", json.dumps({"t": t, "pane": "w2:p1", "key": "Enter", "ask": "0" * 16})), BAD_KEY),
            (post("/api/keys", json.dumps({"t": t, "pane": "w2:p1", "key": "1", "ask": "A" * 16})), BAD_KEY),
            (post("/api/prompt", json.dumps({"t": t, "pane": "p" * 65, "text": "hi"})),
             ("400 Bad Request", "no pane, or the prompt is too long")),
            (post("/api/prompt", json.dumps({"t": t, "pane": "w9:p9", "text": "x" * 4001})),
             ("400 Bad Request", "no pane, or the prompt is too long")),
            (post("/api/close", json.dumps({"t": t, "pane": "w9:p9", "confirm": "true"})),
             ("400 Bad Request", "no pane, or not confirmed")),
            (post("/api/start", json.dumps({"t": t, "kind": "claude", "folder": "/x", "prompt": 5})),
             ("400 Bad Request", "not an agent kind, a folder or a prompt the phone may send")),
            (post("/api/undo", json.dumps({"t": t})), ("400 Bad Request", "no pane")),
            (post("/api/stop", json.dumps({"t": t})), ("400 Bad Request", "no pane")),
            (post("/api/seen?t=" + t, ""), OK),
            (post("/api/seen", json.dumps({"pane": "w9:p9"}), "X-Token: %s\r\n" % t), OK),
            (post("/api/start", json.dumps({"t": t, "kind": "claude", "folder": "/nowhere/known"})), OK),
        ]
        for data, expected in cases:
            got = request(app.port, data)
            assert got == expected, "%r: %r" % (data[:60], got)
        # Until the first frame publishes it, a new server answers "{}".
        doc = wait_for("the first inbox", app.herd)
        assert doc["link"] == "DEMO HERD" and doc["link_live"] is False
        assert [a["pane"] for a in doc["agents"]] == ["w2:p1", "w4:p1", "w1:p1", "w3:p1"], doc["agents"]
        assert doc["skin"]["bg"] == "#16181b", doc["skin"]
    finally:
        app.stop()


def headers(n):
    return "".join("X-Filler-%d: a\r\n" % i for i in range(n))


def case_limits(args):
    app = Trovik(args, "--demo")
    try:
        t = app.token
        # Host and X-Token make 63 lines, then 64.
        assert request(app.port, get("/api/herd", headers(61) + "X-Token: %s\r\n" % t))[0] == "200 OK"
        assert request(app.port, get("/api/herd", headers(62) + "X-Token: %s\r\n" % t)) == \
            ("431 Request Header Fields Too Large", "too much")
        # Only the first 65536 bytes of a larger body are read.
        body = json.dumps({"t": t, "pane": "w9:p9", "text": "hi"}).ljust(65536) + "!" * 34464
        assert request(app.port, post("/api/prompt", body)) == OK

        # 32 held connections with their requests still arriving: a 33rd takes
        # the place of the oldest, which is closed without an answer.
        held = []
        for _ in range(32):
            s = connect(app.port)
            s.sendall(b"GET /api/herd HTTP/1.1\r\n")
            held.append(s)
        wait_for("a served connection", lambda: request(app.port, get("/api/herd?t=" + t))[0] == "200 OK")
        cut, _, _ = select.select(held, [], [], 10)
        assert cut and all(read_all(s) == b"" for s in cut), "the oldest unfinished request gets no answer"
        # The others are served once they finish.
        rest = [s for s in held if s not in cut]
        rest[-1].sendall(("X-Token: %s\r\n\r\n" % t).encode())
        assert split(read_all(rest[-1]))[0] == "200 OK"
        for s in held:
            s.close()

        # A client that trickles its headers is cut at 10 s. The server's clock
        # may start before connect() returns here, so this one starts before it.
        start = time.monotonic()
        s = connect(app.port)
        s.sendall(b"GET /api/herd HTTP/1.1\r\n")
        answer = b""
        for i in range(40):
            try:
                s.sendall(b"X-Slow: %d\r\n" % i)
            except OSError:
                break
            ready, _, _ = select.select([s], [], [], 0.5)
            if ready:
                answer = read_all(s)
                break
        took = time.monotonic() - start
        assert 10 <= took < 25, took
        assert answer == b"" or answer.startswith(b"HTTP/1.1 431 "), answer
        s.close()
    finally:
        app.stop()


def case_posts_change_the_inbox(args):
    app = Trovik(args, "--demo", "--quiet")
    try:
        api = wait_for("the blocked agent", lambda: app.agent("w2:p1"))
        ask = api["ask"]
        assert re.fullmatch(r"[0-9a-f]{16}", ask) and api["state"] == "blocked"
        assert app.post("/api/keys", {"pane": "w2:p1", "key": "1", "ask": ask}) == OK
        pending = wait_for("the pending answer", lambda: (app.agent("w2:p1") or {}).get("pending"))
        assert pending["key"] == "1" and pending["label"] == "Yes" and 0 <= pending["left_ms"] <= 2000, pending
        assert app.post("/api/undo", {"pane": "w2:p1"}) == OK
        doc = wait_for("the undo", lambda: (lambda d: d if d and d["agents"][0]["pending"] is None else None)(app.herd()))
        assert doc["agents"][0]["state"] == "blocked"
        assert doc["last_note"]["text"] == "CODEX \u2190 1 \u00b7 Yes taken back, nothing sent", doc["last_note"]
        # Answered for good: after its two seconds the demo agent goes to work.
        start = time.monotonic()  # before the post: the program cannot have had the answer earlier
        assert app.post("/api/keys", {"pane": "w2:p1", "key": "1", "ask": ask}) == OK
        wait_for("the answer sent", lambda: (app.agent("w2:p1") or {}).get("state") == "working")
        assert time.monotonic() - start >= 1.9, "the answer waited out its undo window"
        # An undo now is too late.
        assert app.post("/api/undo", {"pane": "w2:p1"}) == OK
        wait_for("the late undo's note", lambda: "too late" in ((app.herd() or {}).get("last_note") or {}).get("text", ""))
        # A prompt sets an idle agent to work; seen clears a done agent's need.
        assert app.post("/api/prompt", {"pane": "w3:p1", "text": "tidy the docs"}) == OK
        wait_for("the prompt", lambda: (app.agent("w3:p1") or {}).get("state") == "working")
        done = wait_for("the answered agent done", lambda: (lambda a: a if a and a["state"] == "done" else None)(
            app.agent("w2:p1")), timeout=30)
        assert done["needs"] is True
        assert app.post("/api/seen", {"pane": "w2:p1"}) == OK
        wait_for("seen", lambda: (app.agent("w2:p1") or {}).get("needs") is False)
        # Close takes the pane away.
        assert app.post("/api/close", {"pane": "w4:p1", "confirm": True}) == OK
        wait_for("the closed pane", lambda: app.agent("w4:p1") is None and app.herd() is not None)
    finally:
        app.stop()


def case_sigterm_with_stalled_readers(args):
    """Phones that asked for the inbox and stopped reading do not hold the
    program up when it is told to end."""
    mux = Mux(args.mux, dict(os.environ), "--agents", "400")
    app = None
    stalled = []
    try:
        app = Trovik(args, "--quiet", env_extra={"TAVRO_SOCKET_PATH": mux.socket})
        herd = get("/api/herd?t=" + app.token)
        # Longer than the program can queue toward such a peer.
        wait_for("the whole herd in the inbox", lambda: len(request(app.port, herd)[1]) > 64 * 1024, timeout=60)
        for _ in range(5):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            # The smallest window and small segments: with loopback's large
            # segments the program would queue megabytes toward this peer.
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1)
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, 536)
            s.connect(("127.0.0.1", app.port))
            s.sendall(herd)
            stalled.append(s)
        for s in stalled:
            ready, _, _ = select.select([s], [], [], 30)
            assert ready, "the answer has begun"
        start = time.monotonic()
        app.proc.send_signal(signal.SIGTERM)
        app.proc.wait(timeout=30)
        took = time.monotonic() - start
        print("the program ended %.3f s after SIGTERM" % took)
        assert took < 1.0, "too late"
        assert app.proc.returncode == 0, app.proc.returncode
    finally:
        for s in stalled:
            s.close()
        if app and app.proc.poll() is None:
            app.stop()
        mux.close()


class Mux:
    """The test multiplexer program, driven through its standard input."""

    def __init__(self, path, env, *extra):
        self.proc = subprocess.Popen([path, *extra], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        assert line.startswith("TAVRO_SOCKET_PATH="), line
        self.socket = line.strip().split("=", 1)[1]

    def command(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()

    def calls(self, method):
        self.command("requests\nmark")
        lines = []
        while True:
            line = self.proc.stdout.readline()
            if not line or line.startswith("unknown command: mark"):
                break
            lines.append(line.strip())
        return [line for line in lines if '"method":"%s"' % method in line]

    def close(self):
        try:
            self.command("quit")
            self.proc.wait(timeout=5)
        except Exception:
            self.proc.kill()


def case_keys_reach_the_multiplexer(args):
    mux = Mux(args.mux, dict(os.environ))
    app = None
    try:
        app = Trovik(args, env_extra={"TAVRO_SOCKET_PATH": mux.socket})
        bob = wait_for("the blocked agent's question", lambda: (lambda a: a if a and a["ask"] else None)(
            app.agent("w1:p2")), timeout=60)
        assert bob["choices"] == [{"key": "1", "label": "Yes"}, {"key": "2", "label": "No"}], bob
        doc = app.herd()
        assert doc["link_live"] is True and doc["link"].startswith("tavro "), doc["link"]
        # Taken before the post: the program cannot have had the answer earlier.
        posted = time.monotonic()
        assert app.post("/api/keys", {"pane": "w1:p2", "key": "2", "ask": bob["ask"]}) == OK
        pending = wait_for("the pending answer", lambda: (app.agent("w1:p2") or {}).get("pending"))
        assert pending["key"] == "2" and pending["label"] == "No", pending
        # A send seen this early would have come inside the undo window (a slow
        # machine may see the pending answer late, past its two seconds).
        assert mux.calls("agent.send_keys") == [] or time.monotonic() - posted >= 1.9, \
            "nothing is sent within the undo window"
        calls = wait_for("agent.send_keys", lambda: mux.calls("agent.send_keys"), timeout=30)
        assert time.monotonic() - posted >= 1.9, "sent after its two seconds"
        assert '"target":"w1:p2"' in calls[0] and '"keys":["2"]' in calls[0], calls[0]
        # A question that changed since the phone saw it is not answered.
        # A real agent's permission screen when the fixtures are there.
        root = os.environ.get("TROVIK_FIXTURES")
        real = os.path.join(root, "screens", "claudeless_v2.1.12_permission_bash_command.txt") if root else None
        if real and os.path.isfile(real):
            mux.command("screen-file w1:p2 " + real)
            assert mux.proc.stdout.readline().startswith("screen-file w1:p2 ")
        else:
            print("no fixtures at TROVIK_FIXTURES: the changed question is a line of this test's own")
            mux.command("screen w1:p2 Overwrite the file? ❯ 1. Yes 2. No")
        new = wait_for("the new question", lambda: (lambda a: a if a and a["ask"] not in ("", bob["ask"]) else None)(
            app.agent("w1:p2")))
        if real and os.path.isfile(real):
            assert [c["label"] for c in new["choices"]] == [
                "Yes", "Yes, allow reading from etc/ from this project", "No"], new["choices"]
        assert app.post("/api/keys", {"pane": "w1:p2", "key": "1", "ask": bob["ask"]}) == OK
        # The refusal is a note on the bar only; an undo posted behind the keys is
        # handled after them, and its note does reach the phone.
        assert app.post("/api/undo", {"pane": "w1:p2"}) == OK
        wait_for("the undo behind the keys", lambda: "too late" in (
            (app.herd() or {}).get("last_note") or {}).get("text", ""))
        assert (app.agent("w1:p2") or {}).get("pending") is None
    finally:
        if app:
            app.stop()
        mux.close()


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--trovik", required=True)
    parser.add_argument("--mux", required=True)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    CASES[args.case](args)
    print("ok", args.case)
