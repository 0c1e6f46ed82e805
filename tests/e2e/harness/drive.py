"""Shared pieces of the end-to-end tests: installing the program, reading its
window through AT-SPI, driving a whole run from real keys, and reporting.

Each test script is run by CTest as

    /usr/bin/python3 tests/e2e/test_X.py --build-dir BUILD --source-dir SOURCE

and prints one PASS/FAIL line per check, then a summary; it exits non-zero
when any check failed.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

# The scripts take the session class from here too.
from session import E2EError, E2ESession, wait_until  # noqa: F401

MAIN_TITLE = "^ポルミン$"
ABOUT_TITLE = "^ポルミン - バージョン情報$"

QUESTION = {"role": "label", "description": "問題"}
ANSWER = {"role": "text", "name": "入力"}
SCORE = {"role": "label", "description": "得点"}
ABOUT = {"role": "dialog", "name": "ポルミン - バージョン情報"}
MAIN = {"role": "filler", "name": "ポルミン"}

COUNTDOWN = ("(3秒前)", "(2秒前)", "(1秒前)")
# Push buttons that are not among the seven: the about window's OK, and the buttons of the title
# bar the main window draws itself where the desktop draws none.
TITLE_BAR_BUTTONS = ("最小化", "閉じる")
NOT_CAPTIONS = ("OK",) + TITLE_BAR_BUTTONS


SKIPPED = 77   # CTest reports the script as skipped (SKIP_RETURN_CODE), not passed


def skip(why):
    """Ends a script that cannot prove anything on this system: CTest shows it
    as skipped, with why."""
    print("SKIP the whole script: " + why, flush=True)
    sys.exit(SKIPPED)


def version_of(argv):
    """The first dotted number a command prints (a package's version), as a
    tuple of ints, or None when it cannot run."""
    try:
        out = subprocess.run(argv, capture_output=True, text=True, timeout=20).stdout
    except (OSError, subprocess.TimeoutExpired):
        return None
    m = re.search(r"(\d+(?:\.\d+)+)", out)
    return tuple(int(n) for n in m.group(1).split(".")) if m else None


def with_engine(engine, fn):
    """fn with the session's input method switched to engine first (ibus:
    "xkb:us::eng" keeps typed letters ASCII, "mozc-jp" composes kana; fcitx5:
    "keyboard-us" and "mozc"). Each call makes a new check function."""
    def switched(s, *args):
        s.set_engine(engine)
        return fn(s, *args)
    return switched


def package_version(package):
    """The installed Debian package's version as a tuple of ints, or None."""
    return version_of(["dpkg-query", "-W", "-f", "${Version}", package])


def parse_args(extra=None):
    """The options every script takes; extra(parser) adds a script's own."""
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("-v", "--verbose", action="store_true")
    if extra:
        extra(parser)
    return parser.parse_args()


class Installed:
    """`cmake --install BUILD --prefix TMP` into a fresh folder that the
    unprivileged session user may enter; removed again on exit."""

    def __init__(self, build_dir):
        self.build_dir = build_dir
        self.prefix = None

    def __enter__(self):
        self.prefix = tempfile.mkdtemp(prefix="porumin-e2e-install-", dir="/tmp")
        os.chmod(self.prefix, 0o755)
        res = subprocess.run(["cmake", "--install", self.build_dir, "--prefix", self.prefix],
                             capture_output=True, text=True, stdin=subprocess.DEVNULL)
        if res.returncode != 0:
            shutil.rmtree(self.prefix, ignore_errors=True)
            raise E2EError("cmake --install failed:\n%s%s" % (res.stdout, res.stderr))
        self.program = os.path.join(self.prefix, "bin", "porumin")
        if not os.access(self.program, os.X_OK):
            self.__exit__()
            raise E2EError("cmake --install left no executable bin/porumin")
        return self

    def __exit__(self, *exc):
        if self.prefix:
            shutil.rmtree(self.prefix, ignore_errors=True)
        return False


class Checks:
    """Named checks, run in order; each failure is reported and the next check
    still runs.  A check given needs= (the check functions it depends on) is
    skipped unless every run of each of those so far passed."""

    def __init__(self, title):
        self.title = title
        self.results = []   # (name, status, seconds, detail)
        self.passed = {}    # check function: whether every run of it so far passed
        self.names = {}     # check function: the name it last ran under
        self.t0 = time.monotonic()

    def run(self, name, fn, *args, needs=()):
        if any(isinstance(f, str) for f in needs):
            raise TypeError("needs= takes the check functions, not their names: %r" % (needs,))
        missing = [self.names.get(f, f.__name__) for f in needs if not self.passed.get(f)]
        self.names[fn] = name
        if missing:
            self.passed[fn] = False
            self.results.append((name, "SKIP", 0.0, "needs " + ", ".join(missing)))
            print("SKIP %s (needs %s)" % (name, ", ".join(missing)), flush=True)
            return None
        t0 = time.monotonic()
        try:
            detail = fn(*args)
        except Exception as exc:  # reported, then the next check runs
            self.passed[fn] = False
            dt = time.monotonic() - t0
            text = "".join(traceback.format_exception_only(type(exc), exc)).strip()
            self.results.append((name, "FAIL", dt, text))
            print("FAIL %s (%.2f s)\n     %s" % (name, dt, text.replace("\n", "\n     ")),
                  flush=True)
            if not isinstance(exc, (AssertionError, E2EError)):
                traceback.print_exc()
            return None
        self.passed.setdefault(fn, True)
        dt = time.monotonic() - t0
        self.results.append((name, "PASS", dt, detail or ""))
        print("PASS %s (%.2f s)%s" % (name, dt, ("\n     " + str(detail).replace(
            "\n", "\n     ")) if detail else ""), flush=True)
        return detail

    def skip(self, name, why):
        """Reports a check that cannot run here, and why."""
        self.results.append((name, "SKIP", 0.0, why))
        print("SKIP %s (%s)" % (name, why), flush=True)

    def finish(self):
        failed = [r for r in self.results if r[1] != "PASS"]
        print("%s: %d passed, %d failed or skipped, %.1f s" % (
            self.title, len(self.results) - len(failed), len(failed),
            time.monotonic() - self.t0), flush=True)
        return 1 if failed or not self.results else 0


# ------------------------------------------------------------------ reading
def read(s, crit):
    """The widget's text now: one re-read of the object found before, about
    5 ms (a full lookup only the first time)."""
    return s.wait_text(lambda _t: True, timeout=2.0, **crit)


def poll(s, crit, predicate, timeout):
    """(time, text) as soon as predicate(text) holds, or (None, last text)."""
    deadline = time.monotonic() + timeout
    while True:
        text = read(s, crit)
        now = time.monotonic()
        if predicate(text):
            return now, text
        if now > deadline:
            return None, text
        time.sleep(0.002)


def captions(s):
    """The seven button captions (accessible names), left to right."""
    buttons = s.find(role="push button", app="porumin")
    buttons = [b for b in buttons if "showing" in b["states"] and b["name"] not in NOT_CAPTIONS]
    buttons.sort(key=lambda b: b["extents"][0])
    return [b["name"] for b in buttons]


def window_visible(s, title):
    if hasattr(s, "window_visible"):    # a session that finds windows without X
        return s.window_visible(title)
    return bool(s.xdotool("search", "--onlyvisible", "--name", title, check=False).split())


def is_active(s, crit):
    return any("active" in n["states"] for n in s.find(**crit))


def wait_for(pred, timeout, what, interval=0.01):
    return wait_until(pred, timeout, what, interval)


# What the program says to a screen reader for each text it shows, from the drill's own table.
SPOKEN = {}


def load_spoken(build_dir):
    """Reads the spoken forms from tests/drill/spoken_texts of the build tree."""
    out = subprocess.run([os.path.join(build_dir, "tests", "drill", "spoken_texts")],
                         capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        _kind, shown, said = line.split("\t")
        SPOKEN[shown] = said


def spoken(shown):
    """The spoken form of a text the window shows (load_spoken first); a text
    not in the table (none should be) is said as it is."""
    return SPOKEN.get(shown, shown)


# Where Debian installs Qt 6's plugins; a desktop's theme and style come from here.
QT_PLUGINS = "/usr/lib/x86_64-linux-gnu/qt6/plugins"


def mapped_plugins(proc, plugins):
    """Those of plugins (paths under QT_PLUGINS) that the running program has
    loaded: proof that a desktop's theme or style is in effect in it."""
    with open("/proc/%d/maps" % proc.pid) as f:
        maps = f.read()
    return {p for p in plugins if "/plugins/" + p in maps}


def start_program(s, installed, env_extra=None):
    """Start the installed program as a user would and wait for its window
    (focused, since there is no window manager)."""
    return s.launch([installed.program], env_extra=env_extra, wait_window=MAIN_TITLE)


def expect_exit(s, what, action, within=2.0):
    """Do action (what names it) and wait for the program to end: it must end
    within `within` seconds, with status 0.  Returns the seconds from the start
    of action to the end."""
    t0 = time.monotonic()
    action()
    try:
        rc = s.program.wait(timeout=max(0.0, t0 + within - time.monotonic()))
    except subprocess.TimeoutExpired:
        raise AssertionError("still running %g s after %s" % (within, what)) from None
    assert rc == 0, "exit status %s after %s" % (rc, what)
    return time.monotonic() - t0


def set_captions(s, key, wanted, button, limit=6):
    """Press key until the button (0 … 6, left to right) shows wanted."""
    for _ in range(limit):
        if captions(s)[button] == wanted:
            return
        s.key(key)
        time.sleep(0.05)
    got = captions(s)[button]
    assert got == wanted, "button %d shows %r, not %r" % (button + 1, got, wanted)


# -------------------------------------------------------------------- runs
class Run:
    """What one run looked like from outside: when each question text
    appeared, how each item was answered, and the score."""

    def __init__(self):
        self.t_key = None
        self.countdown = []   # (t, text)
        self.items = []       # (t, text, how answered)
        self.t_end = None
        self.score = None
        self.caption_during = None
        self.caption_after = None
        self.score_at_start = None

    def countdown_steps(self):
        times = [t for t, _ in self.countdown] + [self.items[0][0]]
        return [b - a for a, b in zip(times, times[1:])]

    def item_steps(self):
        times = [t for t, _, _ in self.items] + [self.t_end]
        return [b - a for a, b in zip(times, times[1:])]

    def summary(self):
        steps = ", ".join("%.3f" % d for d in self.countdown_steps())
        return ("first tick %.3f s after the key; countdown steps %s s; items %s; score %s"
                % (self.countdown[0][0] - self.t_key, steps,
                   " ".join(text for _, text, _ in self.items), self.score))


def drive_run(s, answer, seconds, count, start_key="F1", during=None):
    """Start a run with start_key and answer every item as it appears.

    answer(index, item) types the answer (index from 0) and returns what it
    did, or None to leave the item unanswered.  during(index, item, run) is
    called right after the item appeared, before answering.  An item's end is
    seen as the question text changing, the box being emptied by the program
    (the same item drawn twice), or failing both, its time running out.
    """
    try:
        return _drive_run(s, answer, seconds, count, start_key, during)
    except BaseException:
        stop_if_running(s)
        raise


def stop_if_running(s):
    """After a failed run: F1 stops it, so the next check starts from idle."""
    try:
        if captions(s)[0] == "ストップ":
            s.key("F1")
            wait_for(lambda: captions(s)[0] == "スタート", 1.0, "the run to stop")
        if window_visible(s, ABOUT_TITLE):
            s.key("Return")
    except Exception:  # the program may be gone; the failure is reported already
        pass


def _drive_run(s, answer, seconds, count, start_key, during):
    run = Run()
    s.key(start_key)
    run.t_key = time.monotonic()
    t, text = poll(s, QUESTION, lambda x: x == COUNTDOWN[0], 2.5)
    assert t, "no %s within 2.5 s of %s; question shows %r" % (COUNTDOWN[0], start_key, text)
    run.countdown.append((t, text))
    run.score_at_start = read(s, SCORE)
    run.caption_during = captions(s)[0]
    for want in COUNTDOWN[1:]:
        t, text = poll(s, QUESTION, lambda x, w=want: x == w, 1.6)
        assert t, "countdown stopped: %r instead of %s" % (text, want)
        run.countdown.append((t, text))
    t, item = poll(s, QUESTION, lambda x: x != COUNTDOWN[-1], 1.6)
    assert t and item, "no first item after %s (question shows %r)" % (COUNTDOWN[-1], item)
    for index in range(count):
        run.items.append((t, item, None))
        if during:
            during(index, item, run)
        how = answer(index, item)
        run.items[-1] = (t, item, how)
        typed = read(s, ANSWER) if how is not None else ""
        deadline = t + seconds + 0.35
        while True:
            q = read(s, QUESTION)
            now = time.monotonic()
            if q != item:
                break
            if typed and read(s, ANSWER) == "":
                # The tick emptied the box and set the next question in one go,
                # maybe just after the read above: read the question again.
                now = time.monotonic()
                q = read(s, QUESTION)
                break
            if now > deadline:
                # Same item again with nothing typed: its start is not visible.
                now, q = t + seconds, item
                break
            time.sleep(0.002)
        t, item = now, q
        if index == count - 1:
            assert item == "", "question shows %r after the last item" % item
            run.t_end = t
        else:
            assert item and item not in COUNTDOWN, "run ended after %d items" % (index + 1)
    t, run.score = poll(s, SCORE, lambda x: x.endswith("点") and x != "得点", 1.0)
    run.caption_after = captions(s)[0]
    return run


def check_timing(steps, want, tolerance, what):
    bad = [d for d in steps if abs(d - want) > tolerance]
    assert not bad, "%s: steps %s s, want %.2f ± %.2f s" % (
        what, ", ".join("%.3f" % d for d in steps), want, tolerance)
