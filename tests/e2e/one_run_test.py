#!/usr/bin/env python3
"""One trovik per folder it writes: while one runs, a second start on its
configuration or state folder ends at once with the first one's pid, having
saved nothing and served nothing; after a kill -9 of the first a new start
runs. Run under xvfb-run; waits are for the window and dev-log lines."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_test import cases_of, run_cases, wait_for, wait_window  # noqa: E402


def launches(run):
    return [e for e in run.dev_log().events() if e.get("ev") == "launch"]


def start(run):
    proc = subprocess.Popen([run.args.trovik, "--dev", "--demo"], env=run.env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, cwd=run.cwd)
    wait_window(proc)
    return proc


def case_second_start_refused(run):
    elsewhere = os.path.join(run.home, "elsewhere")
    # (what the second start shares, the variable it points elsewhere, the folder it is told)
    variants = [
        ("both folders", None, os.path.join(run.home, "config", "trovik")),
        ("the configuration folder", "XDG_STATE_HOME", os.path.join(run.home, "config", "trovik")),
        ("the state folder", "XDG_CONFIG_HOME", os.path.join(run.home, "state", "trovik")),
    ]
    first = start(run)
    try:
        wait_for("the first launch", lambda: len(launches(run)) == 1, timeout=30)
        # Version and help still answer.
        assert run.trovik("-V").stdout == "trovik 0.1.0\n"
        for shared, moved, folder in variants:
            env = dict(run.env, **({moved: elsewhere} if moved else {}))
            # A phone server on any free port would print its address on standard output.
            second = subprocess.run([run.args.trovik, "--dev", "--demo", "--phone", "--phone-bind", "127.0.0.1:0"],
                                    env=env, capture_output=True, text=True, timeout=30, cwd=run.cwd)
            said = "trovik already runs (pid %d) \u00b7 %s\n" % (first.pid, folder)
            assert (second.returncode, second.stderr, second.stdout) == (1, said, ""), (shared, second)
            assert first.poll() is None, "the first run ended"
        assert len(launches(run)) == 1, "a refused start wrote to the dev log"
        assert not os.path.exists(os.path.join(elsewhere, "trovik", "dev.jsonl"))
        assert not os.path.exists(os.path.join(run.home, "config", "trovik", "shade.json")), "a refused start saved"

        first.kill()  # SIGKILL: the lock goes with the process
        first.wait(timeout=30)
        first = start(run)
        wait_for("the second launch", lambda: len(launches(run)) == 2, timeout=30)
    finally:
        first.kill()
        first.wait(timeout=30)
    run.assert_cwd_untouched()


if __name__ == "__main__":
    sys.exit(run_cases(cases_of(globals()), ["--trovik"]))
