#!/usr/bin/python3
"""Self-test of the e2e harness against the probe program in probe/.

Runs, each --repeat times in a row (default 1):
  x-typing      ASCII typed with real X key events, read back through AT-SPI
                (as root and as the unprivileged user)
  ime           ibus+Mozc as the unprivileged user: romaji to kana and kanji,
                and the input method switched off for ASCII
  sound         PulseAudio null sink: a played tone, silence, the X bell
  screenshot    window size in pixels at scale 1 and 2
Each check also verifies that the session left no process and no files behind.
Exits non-zero if any check failed; the last line is "N passed, N failed".
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import session  # noqa: E402
from session import (E2ESession, _pids_with_marker, _proc_alive, _session_token,  # noqa: E402
                     wait_until)
from sound import sound_span  # noqa: E402

TITLE = "^e2e-probe$"
WINDOW = (400, 200)  # the probe's fixed size in device-independent pixels
ANSWER = {"role": "text", "name": "入力"}
QUESTION = {"role": "label", "description": "問題"}
RESULT = {"role": "label", "description": "結果"}
NAMED = {"role": "label", "description": "named"}


def build_probe(build_dir):
    subprocess.run(["cmake", "-S", os.path.join(HERE, "probe"), "-B", build_dir,
                    "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j4"], check=True, stdout=subprocess.DEVNULL)
    os.chmod(build_dir, 0o755)  # the unprivileged user runs it too
    return os.path.join(build_dir, "e2e_probe")


class CheckFailed(AssertionError):
    pass


def expect(cond, msg):
    if not cond:
        raise CheckFailed(msg)


def unmarked_or_ours(uid, token, settle=0.5):
    """Live processes of uid that carry no session marker or this one; those
    of other sessions, running as the same user at the same time, carry theirs.
    A process another session is starting has the user's uid a moment before it
    has its marker (between the uid change and exec): one without a marker counts
    only when it still has none settle seconds later."""
    def scan():
        found = []
        for entry in os.listdir("/proc"):
            try:
                if not entry.isdigit() or os.stat("/proc/" + entry).st_uid != uid:
                    continue
            except OSError:
                continue
            if _session_token(int(entry)) in (None, token) and _proc_alive(int(entry)):
                found.append(int(entry))
        return found
    first = scan()
    if not first:
        return first
    time.sleep(settle)
    return [pid for pid in scan() if pid in first]


def expect_cleaned(s):
    """Nothing of the session may survive its with-block."""
    left = _pids_with_marker(s.token)
    expect(not left, "processes of the session still running: %s" % left)
    if s.user:
        left = unmarked_or_ours(s._uid, s.token)
        expect(not left, "processes of the e2e user still running: %s" % left)
    expect(not os.path.exists(s.tmp), "session folder %s not removed" % s.tmp)
    sock = "/tmp/.X11-unix/X" + s.display.lstrip(":")
    expect(not os.path.exists(sock), "X socket %s not removed" % sock)


def timed_text(s, action, predicate, **crit):
    """Run action, wait for the text; return (text, ms from action end to text)."""
    action()
    t0 = time.monotonic()
    text = s.wait_text(predicate, **crit)
    return text, (time.monotonic() - t0) * 1000


def check_x_typing(probe, log):
    for user in (False, True):
        with E2ESession(user=user) as s:
            s.launch([probe], wait_window=TITLE)
            expect(s.read_text(**ANSWER) == "", "answer box not empty at start")
            expect(s.read_text(**QUESTION) == "a", "question label: %r" % s.read_text(**QUESTION))
            # With an accessible name, Qt 6.4 hides a label's text from AT-SPI.
            expect(s.read_text(**NAMED) == "固定名", "named label: %r" % s.read_text(**NAMED))
            typed = "Hello, World! ~{|}@#$ 0123"
            text, ms_type = timed_text(s, lambda: s.type_text(typed), typed, **ANSWER)
            _, ms_ret = timed_text(s, lambda: s.key("Return"), typed, **RESULT)
            steps = [("F1", "F1 pressed 1"), ("shift+F1", "Shift+F1 pressed 1"),
                     ("F1", "F1 pressed 2")]
            worst = 0.0
            for key, want in steps:
                got, ms = timed_text(s, lambda: s.key(key), want, **RESULT)
                worst = max(worst, ms)
            log("user=%s session start %.2fs; text visible after: type %.1f ms, "
                "Return %.1f ms, worst key %.1f ms" % (user, s.timings["start"], ms_type,
                                                       ms_ret, worst))
        expect_cleaned(s)


FIRST_CANDIDATE = object()


def check_ime(probe, log):
    # (ibus engine, keys typed, how the input ends: "commit", "plain" or the spaces that
    # convert it, expected box content).  してん converted with one space, two (支店, its
    # second candidate in every Mozc dictionary here), and one again: Mozc learns nothing in
    # a session, so the candidate committed in between does not move up.
    table = [("mozc-jp", "neko", "commit", "ねこ"),
             ("mozc-jp", "toukyou", 1, "東京"),
             ("xkb:us::eng", "apple", "plain", "apple"),
             ("mozc-jp", "sushi", "commit", "すし"),
             ("mozc-jp", "sitenn", 1, FIRST_CANDIDATE),
             ("mozc-jp", "sitenn", 2, "支店"),
             ("mozc-jp", "sitenn", 1, FIRST_CANDIDATE)]
    first = {}
    with E2ESession(ime=True) as s:
        s.launch([probe], wait_window=TITLE)
        s.find_one(**ANSWER)
        for engine, keys, how, want in table:
            s.set_engine(engine)
            before = s.read_text(**RESULT)
            t0 = time.monotonic()
            if how == "plain":
                s.type_text(keys)
            else:
                s.type_romaji(keys, commit=how == "commit")
                if how != "commit":
                    s.key(*["space"] * how, "Return")
            if want is FIRST_CANDIDATE:
                # The same candidate each time: whatever comes first but 支店.
                got = s.wait_text(lambda x: x not in ("", "し", "して", "してん"), **ANSWER)
                want = first.setdefault(keys, got)
                expect(want != "支店" and got == want,
                       "%s + 1 space gave %r, first %r: Mozc learned" % (keys, got, want))
            s.wait_text(want, **ANSWER)
            log("%s %s -> %s in %.2f s" % (engine, keys, want, time.monotonic() - t0))
            if how != "plain":
                # The committing Return belongs to Mozc: the program must not see it.
                time.sleep(0.1)
                expect(s.read_text(**RESULT) == before,
                       "commit Return reached the program: %r" % s.read_text(**RESULT))
            s.key("Return")
            s.wait_text(want, **RESULT)
            s.key("ctrl+a", "BackSpace")
            s.wait_text("", **ANSWER)
        # Keys Mozc has no use for pass through to the program.
        s.key("F1")
        s.wait_text("F1 pressed 1", **RESULT)
        log("ibus+mozc start %.2f s, session start %.2f s"
            % (s.timings["ibus+mozc"], s.timings["start"]))
    expect_cleaned(s)


def check_sound(probe, log):
    with E2ESession(user=True, sound=True) as s:
        tone = os.path.join(s.tmp, "tone.wav")
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", tone, "synth", "0.5", "sine",
                        "440", "vol", "0.5"], check=True)
        s.launch([probe], wait_window=TITLE)
        rec_dir = s.tmp
        # (what, action, expected sound length range in s, amplitude range)
        rows = [
            ("silence", None, None, (0.0, 0.001)),
            ("paplay tone", lambda: s.play(tone), (0.47, 0.53), (0.45, 0.55)),
            ("X bell", s.x_bell, (0.03, 1.5), (0.05, 1.0)),
            ("probe beep", lambda: s.click(role="push button", name="Beep"), (0.03, 1.5),
             (0.05, 1.0)),
        ]
        for what, action, length_range, amp_range in rows:
            path = os.path.join(rec_dir, "rec.wav")
            t_start = time.monotonic()
            rec = s.start_recording(path)
            wait_live = rec.live - t_start
            time.sleep(0.2)
            at = time.monotonic() - rec.live
            if action:
                action()
            time.sleep(0.8)
            rec.stop()
            onset, length, total, amp = sound_span(path)
            expect(amp_range[0] <= amp <= amp_range[1],
                   "%s: max amplitude %.4f not in %s" % (what, amp, amp_range))
            if length_range:
                expect(length_range[0] <= length <= length_range[1],
                       "%s: sound length %.3f s not in %s" % (what, length, length_range))
                expect(at <= onset <= at + 0.3,
                       "%s: onset %.3f s in the file, triggered at %.3f s" % (what, onset, at))
                log("%s: triggered %.3f s, onset %.3f s, length %.3f s, amplitude %.3f "
                    "(recorder live after %.3f s)" % (what, at, onset, length, amp, wait_live))
            else:
                log("%s: amplitude %.4f over %.2f s (recorder live after %.3f s)"
                    % (what, amp, total, wait_live))
    expect_cleaned(s)


def pixel(png, x, y):
    out = subprocess.run(["convert", png, "-format", "%%[pixel:p{%d,%d}]" % (x, y), "info:"],
                         capture_output=True, text=True, check=True).stdout
    return out.strip()


def check_screenshot(probe, log):
    for scale, via in ((1, "env"), (2, "env"), (2, "xft")):
        with E2ESession(scale=scale, scale_via=via) as s:
            s.launch([probe], wait_window=TITLE)
            x, y, w, h = s.window_geometry(TITLE)
            expect((w, h) == (WINDOW[0] * scale, WINDOW[1] * scale),
                   "scale %d: window is %dx%d" % (scale, w, h))
            png = os.path.join(s.tmp, "shot.png")
            s.screenshot(png)
            size = subprocess.run(["identify", "-format", "%w %h", png], capture_output=True,
                                  text=True, check=True).stdout.split()
            expect([int(v) for v in size] == list(s.screen), "screenshot size %s" % size)
            # Window background inside the window, the black root outside it,
            # and the white answer box where AT-SPI says it is.
            bx, by, bw, bh = s.to_screen(s.find_one(**ANSWER)["extents"])
            inside = pixel(png, x + w - 3, y + h - 3)
            outside = pixel(png, x + w + 3, y + 3)
            below = pixel(png, x + 3, y + h + 3)
            box = pixel(png, bx + bw * 3 // 4, by + bh // 2)
            expect(outside == below == "srgb(0,0,0)", "outside the window: %s %s" % (outside, below))
            expect(inside not in ("srgb(0,0,0)", box), "window background: %s" % inside)
            expect(box == "srgb(255,255,255)", "answer box at %s: %s" % ((bx, by, bw, bh), box))
            win_png = os.path.join(s.tmp, "win.png")
            s.screenshot(win_png, window=TITLE)
            size = subprocess.run(["identify", "-format", "%w %h", win_png], capture_output=True,
                                  text=True, check=True).stdout.split()
            expect([int(v) for v in size] == [w, h], "window screenshot size %s" % size)
            log("scale %d via %s: window %dx%d, answer box %s"
                % (scale, via, w, h, (bx, by, bw, bh)))
        expect_cleaned(s)


def check_leftovers(probe, log):
    """A session starting as the e2e user ends the marked processes of that
    user whose run is gone, and no other: runs of another /tmp (a Debian root)
    or still running may share the user's uid."""
    import fcntl
    pw = session.ensure_user()
    # (the state of the marking run's lock file, whether its process is a leftover)
    rows = [("free", True), ("held", False), ("missing", False)]
    procs, held = [], []
    try:
        for state, _ in rows:
            token = os.urandom(8).hex()
            if state != "missing":
                fd = os.open(session.RUN_LOCK % token, os.O_CREAT | os.O_RDWR, 0o600)
                if state == "held":
                    fcntl.flock(fd, fcntl.LOCK_EX)
                    held.append(fd)
                else:
                    os.close(fd)
            procs.append((token, subprocess.Popen(
                ["sleep", "60"], env={session.MARKER_VAR: token}, user=pw.pw_uid,
                group=pw.pw_gid, extra_groups=[])))
        for token, p in procs:
            wait_until(lambda: _session_token(p.pid) == token, 5, "the marker in sleep's env")
        pids, tokens = session._leftovers(pw.pw_uid)
        for (state, leftover), (token, p) in zip(rows, procs):
            expect((p.pid in pids) == leftover and (token in tokens) == leftover,
                   "a process of a run whose lock is %s was %staken for a leftover"
                   % (state, "" if p.pid in pids else "not "))
        log("leftovers: %s" % ", ".join("lock %s: %s" % (state, "ended" if leftover else "kept")
                                        for state, leftover in rows))
    finally:
        for _, p in procs:
            p.kill()
            p.wait()
        for fd in held:
            os.close(fd)
        for token, _ in procs:
            try:
                os.unlink(session.RUN_LOCK % token)
            except OSError:
                pass


CHECKS = [("x-typing", check_x_typing), ("ime", check_ime), ("sound", check_sound),
          ("screenshot", check_screenshot), ("leftovers", check_leftovers)]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--repeat", type=int, default=1, help="runs of each check in a row")
    ap.add_argument("--only", action="append", help="run only these checks")
    ap.add_argument("--build-dir", help="build the probe here and keep it (default: a "
                    "temporary folder, removed at the end)")
    ap.add_argument("-v", "--verbose", action="store_true")
    args = ap.parse_args()
    if os.geteuid() != 0:
        sys.exit("selftest must run as root (it creates the unprivileged e2e user)")
    t_all = time.monotonic()
    build_dir = args.build_dir or tempfile.mkdtemp(prefix="porumin-e2e-probe-", dir="/tmp")
    try:
        probe = build_probe(build_dir)
        print("probe built in %.1f s" % (time.monotonic() - t_all), flush=True)
        passed, failed = run_checks(args, probe)
    finally:
        if not args.build_dir:
            shutil.rmtree(build_dir, ignore_errors=True)
    print("total %.1f s" % (time.monotonic() - t_all))
    print("%d passed, %d failed" % (passed, failed), flush=True)
    sys.exit(1 if failed else 0)


def run_checks(args, probe):
    passed = failed = 0
    for name, fn in CHECKS:
        if args.only and name not in args.only:
            continue
        for i in range(1, args.repeat + 1):
            notes = []
            t0 = time.monotonic()
            try:
                fn(probe, notes.append)
                passed += 1
                status = "PASS"
            except Exception:
                failed += 1
                status = "FAIL"
                notes.append(traceback.format_exc())
            print("%s %s #%d (%.2f s)" % (status, name, i, time.monotonic() - t0), flush=True)
            if args.verbose or status == "FAIL":
                for n in notes:
                    print("    " + n.replace("\n", "\n    "), flush=True)
    return passed, failed


if __name__ == "__main__":
    main()
