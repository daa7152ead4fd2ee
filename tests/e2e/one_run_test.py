#!/usr/bin/env python3
"""One trovik per folder it writes: while one runs, a second start on its
configuration or state folder ends at once with the first one's pid, having
saved nothing and served nothing; after a kill -9 of the first a new start
runs. Whatever stands where trovik.lock goes, two starts never both run, and
each one refused says why; a folder in which no lock file can be made lets
the run go on and says so on the bar. Those cases run as an unprivileged user,
since root may write any file. Run under xvfb-run; waits are for the window,
process exits and dev-log lines."""

import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_test import SKIP, DevLog, cases_of, run_cases, wait_for, wait_window, window_id  # noqa: E402
from bar_test import key  # noqa: E402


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


# "nobody" on Debian.
NOBODY = 65534
STALE = "4194304\n"  # an earlier run's id


class Unprivileged:
    """Starts trovik as a user who may not write every file: as "nobody" when
    the test runs as root (as on CI), else as the test's own user. Root's
    temporary home, the program's folder and xvfb-run's cookie are out of
    nobody's reach, so the program and the cookie are copied into the home
    and the home is given to nobody."""

    def __init__(self, run):
        self.run = run
        self.root = os.geteuid() == 0
        self.trovik = os.path.join(run.home, "trovik")
        shutil.copy2(run.args.trovik, self.trovik)
        cookie = os.environ.get("XAUTHORITY")
        if cookie and os.path.exists(cookie):
            run.env["XAUTHORITY"] = os.path.join(run.home, "Xauthority")
            shutil.copy2(cookie, run.env["XAUTHORITY"])
        self.give(run.home)

    def give(self, top):
        """Gives `top` and all under it to the user the program runs as."""
        if not self.root:
            return
        for folder, dirs, files in os.walk(top):
            for name in [folder] + [os.path.join(folder, n) for n in dirs + files]:
                os.lchown(name, NOBODY, NOBODY)

    def start(self, env=None):
        who = dict(user=NOBODY, group=NOBODY, extra_groups=[]) if self.root else {}
        return subprocess.Popen([self.trovik, "--dev", "--demo"], env=env or self.run.env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, cwd=self.run.cwd, **who)


def stale(path, mode):
    with open(path, "w") as f:
        f.write(STALE)
    os.chmod(path, mode)


def linked_file(link):
    """Makes trovik.lock in a folder another name, made by `link`, for an earlier run's file beside it."""
    return lambda folder: (stale(os.path.join(folder, "target"), 0o600),
                           link(os.path.join(folder, "target"), os.path.join(folder, "trovik.lock")))


# What can stand where trovik.lock goes: how to make it in a folder, and what
# a refused start says about it ("held": it can be locked).
KINDS = {
    "plain": (lambda folder: None, "held"),
    "dangling link": (lambda folder: os.symlink(os.path.join(folder, "gone"), os.path.join(folder, "trovik.lock")),
                      "is a symbolic link: remove it"),
    "link to a file": (linked_file(os.symlink), "is a symbolic link: remove it"),
    "hard link to a file": (linked_file(os.link), "has another name too (a hard link): remove it"),
    "directory": (lambda folder: os.mkdir(os.path.join(folder, "trovik.lock")), "is a directory: remove it"),
    "read-only file": (lambda folder: stale(os.path.join(folder, "trovik.lock"), 0o400), "held"),
    # Made after the folder is given away, so it stays root's.
    "file of another user": (lambda folder: stale(os.path.join(folder, "trovik.lock"), 0o600),
                             "belongs to another user and cannot be read: remove it"),
}

# (configuration folder's lock, state folder's lock)
ODD_LOCKS = {
    "lock_plain": ("plain", "plain"),
    "lock_dangling_links": ("dangling link", "dangling link"),
    "lock_links_to_files": ("link to a file", "link to a file"),
    "lock_directories": ("directory", "directory"),
    "lock_read_only": ("read-only file", "read-only file"),
    "lock_of_another_user": ("file of another user", "file of another user"),
    "lock_read_only_then_directory": ("read-only file", "directory"),
    "lock_plain_then_link": ("plain", "dangling link"),
    "lock_plain_then_hard_link": ("plain", "hard link to a file"),
}


def expected(kinds, folders, first_pid):
    """What each of the two starts says: None for the one that runs."""
    for kind, folder in zip(kinds, folders):
        said = KINDS[kind][1]
        if said != "held":
            refused = "trovik.lock in %s %s\n" % (folder, said)
            return [refused, refused]
    # Only a holder that could write its id is named.
    if kinds[0] == "plain":
        return [None, "trovik already runs (pid %d) \u00b7 %s\n" % (first_pid, folders[0])]
    return [None, "trovik already runs \u00b7 %s\n" % folders[0]]


def odd_locks(run, kinds):
    if "file of another user" in kinds and os.geteuid() != 0:
        print("skipped: only root can make a lock file of another user here")
        return SKIP
    folders = [os.path.join(run.home, "config", "trovik"), os.path.join(run.home, "state", "trovik")]
    for folder in folders:
        os.makedirs(folder)
    for kind, folder in zip(kinds, folders):
        if kind != "file of another user":
            KINDS[kind][0](folder)
    user = Unprivileged(run)
    for kind, folder in zip(kinds, folders):
        if kind == "file of another user":
            KINDS[kind][0](folder)
    starts = []
    try:
        starts.append(user.start())
        # The second start comes once the first has settled: its window shows
        # (it holds its locks by then) or it has ended.
        wait_for("the first start to run or end", lambda: starts[0].poll() is not None or window_id(), timeout=60)
        starts.append(user.start())
        said = expected(kinds, folders, starts[0].pid)
        ending = [p for p, s in zip(starts, said) if s is not None]
        wait_for("the refused starts to end", lambda: all(p.poll() is not None for p in ending), timeout=10)
        assert sum(p.poll() is None for p in starts) <= 1, "two starts run"
        for n, (proc, says) in enumerate(zip(starts, said)):
            if says is None:
                assert proc.poll() is None, "start %d ended: %s" % (n + 1, proc.stderr.read())
                wait_window(proc)
            else:
                assert (proc.returncode, proc.stderr.read(), proc.stdout.read()) == (1, says, ""), (n + 1, says)
        launches = [e for e in run.dev_log().events() if e.get("ev") == "launch"]
        assert len(launches) == said.count(None), "a refused start wrote to the dev log"
        assert not os.path.exists(os.path.join(folders[0], "shade.json")), "a refused start saved"
        for kind, folder in zip(kinds, folders):
            if kind != "plain":
                assert os.path.lexists(os.path.join(folder, "trovik.lock")), "the odd lock file was removed"
            if kind in ("read-only file", "hard link to a file"):
                assert open(os.path.join(folder, "trovik.lock")).read() == STALE, "a start wrote into " + kind
    finally:
        for proc in starts:
            if proc.poll() is None:
                proc.kill()
            proc.wait(timeout=30)
    run.assert_cwd_untouched()


def odd_lock_case(kinds):
    return lambda run: odd_locks(run, kinds)


globals().update({"case_" + name: odd_lock_case(kinds) for name, kinds in ODD_LOCKS.items()})


def lock_notes(log):
    return [e["text"] for e in log.events() if e.get("ev") == "note" and "could not lock the folder: " in e["text"]]


def case_no_lock_file_can_be_made(run):
    """A configuration folder in which no trovik.lock can be made: the run
    goes on and says so once; the state folder's lock still keeps a second
    start out."""
    root = os.geteuid() == 0
    # (name, what the configuration folder is, the path the note names under it)
    variants = [
        ("a read-only folder", "read-only", os.path.join("trovik", "trovik.lock")),
        ("a folder that cannot be made", "unmakeable", "trovik"),
    ]
    if root:
        variants.append(("a folder of another user", "root's", os.path.join("trovik", "trovik.lock")))
    else:
        print("a folder of another user: skipped, only root can make one here")
    for name, _, _ in variants:
        os.makedirs(os.path.join(run.home, name, "state"))
        os.makedirs(os.path.join(run.home, name, "config"))
    user = Unprivileged(run)
    for name, what, named in variants:
        config = os.path.join(run.home, name, "config")
        if what == "read-only":
            os.mkdir(os.path.join(config, "trovik"))
            user.give(os.path.join(config, "trovik"))
            os.chmod(os.path.join(config, "trovik"), 0o500)
        elif what == "unmakeable":
            os.chmod(config, 0o500)
        else:
            os.mkdir(os.path.join(config, "trovik"), 0o755)
        env = dict(run.env, XDG_CONFIG_HOME=config, XDG_STATE_HOME=os.path.join(run.home, name, "state"))
        log = DevLog(os.path.join(run.home, name, "state", "trovik", "dev.jsonl"))
        told = "could not lock the folder: Permission denied (os error 13) (%s)" % os.path.join(config, named)
        first = None
        try:
            first = user.start(env)
            win = wait_window(first)
            log.wait("the note", lambda e: e.get("ev") == "note" and told in e.get("text", ""))
            # A failed save is told in a later frame: by then the first note had its chance to come again.
            key(win, "ctrl+plus")
            log.wait("the failed save", lambda e: e.get("ev") == "note" and "settings could not be saved" in e["text"])
            assert len(lock_notes(log)) == 1, (name, lock_notes(log))
            second = user.start(env)
            second.wait(timeout=30)
            state = os.path.join(run.home, name, "state", "trovik")
            assert (second.returncode, second.stderr.read()) == (
                1, "trovik already runs (pid %d) \u00b7 %s\n" % (first.pid, state)), name
            assert first.poll() is None, "the first run ended"
        finally:
            if first:
                first.kill()
                first.wait(timeout=30)
                # The next variant looks for its own window by the same name.
                wait_for("the window gone", lambda: window_id() is None, timeout=30)
            # So that the home can be removed by a user other than root.
            for folder in (config, os.path.join(config, "trovik")):
                if os.path.isdir(folder):
                    os.chmod(folder, 0o700)
        assert first.stderr.read().startswith("trovik: %s\n" % told), name
    run.assert_cwd_untouched()


if __name__ == "__main__":
    sys.exit(run_cases(cases_of(globals()), ["--trovik"]))
