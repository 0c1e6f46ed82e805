#!/usr/bin/python3
"""Typing while the input method is in trouble: the ibus daemon stalled, killed
in the middle of typing (a crash), started again, and restarted with `ibus
restart` in the middle of typing, also after its address file was deleted and
written anew.  Letters and function keys keep arriving as direct input, none
lost, the program lives through Qt's reconnection, and kana come through Mozc
again once the daemon is back.

`--restarts N` sets how many `ibus restart`s the loop at the end types through
(3 by default); `--restarts 200` is long enough to see a fault that strikes one
restart in a hundred.  A crash there is counted, the program started again and
the loop goes on; the check fails if any crash was seen or any letter lost."""
import glob
import os
import sys
import threading
import time

# The harness (drive, session, sound and the rest) lives in harness/.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
import drive
from drive import ABOUT, ABOUT_TITLE, ANSWER, MAIN
from session import E2EError
from ibus_faults import IbusFaults
from test_input_method import check_ime_ready, clear_box

LETTERS = "abcdefghijklmnopqrstuvwxyzabcdefghijklmn"
FAULT_AFTER = 1.2   # s into the typing: about the tenth letter

# Each selector's whole cycle, so the captions end where they started.
CYCLES = [
    (1, "F5", ["3秒", "4秒", "5秒", "1秒", "2秒"]),
    (2, "F6", ["20問", "30問", "40問", "50問", "10問"]),
    (3, "F7", ["英数", "英単", "かな", "漢字", "英"]),
    (4, "F8", ["ON1", "ON2", "OFF"]),
]


def step_selectors(s, cycles):
    """Press each key through its cycle; each press must show within 0.5 s."""
    for button, key, expected in cycles:
        for want in expected:
            before = drive.captions(s)[button]
            s.key(key)
            drive.wait_for(lambda: drive.captions(s)[button] != before, 0.5,
                           "%s to change button %d from %r" % (key, button + 1, before))
            got = drive.captions(s)[button]
            assert got == want, "%s: %r → %r, want %r" % (key, before, got, want)
    return sum(len(expected) for _, _, expected in cycles)


def check_stalled(s, ime):
    ime.stop()
    try:
        presses = step_selectors(s, CYCLES[:2])
    finally:
        ime.cont()
    return "%d presses of F5 and F6 acted while the daemon was stopped" % presses


def type_across(s, fault, letters=LETTERS, fault_after=FAULT_AFTER):
    """Type ASCII letters through the input method (so the same letters arrive
    before and after) with fault() run fault_after seconds in; all must arrive."""
    s.set_engine("xkb:us::eng")
    clear_box(s, drive.read(s, ANSWER))
    times = {}

    def run_fault():
        times["fault"] = time.monotonic()
        fault()
        times["done"] = time.monotonic()

    timer = threading.Timer(fault_after, run_fault)
    t0 = time.monotonic()
    timer.start()
    try:
        s.type_text(letters, delay=100)
    finally:
        timer.join()
    typed = time.monotonic() - t0
    assert s.program.poll() is None, "the program ended (status %s)" % s.program.poll()
    t, got = drive.poll(s, ANSWER, lambda x: x == letters, 1.0)
    assert times["fault"] - t0 < typed, "the fault came after the typing"
    assert t, "typed %d letters across the fault, the box holds %d: %r" % (
        len(letters), len(got), got)
    clear_box(s, got)
    return "%d letters in %.1f s, the fault %.2f s in, over %.0f ms later" % (
        len(letters), typed, times["fault"] - t0, (times["done"] - times["fault"]) * 1000)


def check_letters_across_kill(s, ime):
    return type_across(s, ime.kill)


def check_letters_across_ibus_restart(s):
    return type_across(s, lambda: s.run(["ibus", "restart"]))


def address_file(s):
    """The file the daemon writes its address to, where Qt's ibus input context
    reads it (XDG_CONFIG_HOME/ibus/bus/MACHINE-ID-unix-DISPLAY)."""
    files = glob.glob(os.path.join(s.env["XDG_CONFIG_HOME"], "ibus", "bus", "*"))
    assert len(files) == 1, "want one ibus address file, found %r" % files
    return files[0]


def rewrite_address_file(s):
    """Delete the address file and write it back 50 ms later, as a daemon does
    when it rewrites it; wait until Qt has connected to the same daemon again."""
    path = address_file(s)
    info = os.stat(path)
    with open(path, "rb") as f:
        content = f.read()
    os.unlink(path)
    time.sleep(0.05)
    with open(path, "wb") as f:
        f.write(content)
    os.chown(path, info.st_uid, info.st_gid)
    os.chmod(path, info.st_mode & 0o7777)
    time.sleep(0.8)


def check_restart_after_rewrite(s):
    rewrite_address_file(s)
    assert s.program.poll() is None, "the program ended (status %s) after the address file " \
        "was written anew" % s.program.poll()
    return type_across(s, lambda: s.run(["ibus", "restart"]))


def relaunch(s, inst):
    s.set_engine("mozc-jp", timeout=20)
    check_ime_ready(s, inst)


def check_restart_loop(s, inst, restarts):
    """Type through `ibus restart` again and again; a crash is counted and the
    program started anew, so one run gives the whole figure."""
    crashes, lost = [], []
    if s.program.poll() is not None:
        # An earlier check ended it; the loop makes its own count.
        relaunch(s, inst)
    t0 = time.monotonic()
    for i in range(restarts):
        if i % 3 == 2:
            rewrite_address_file(s)
        try:
            # Qt makes its new connection about a second after the restart begins: the
            # typing goes on for two.
            type_across(s, lambda: s.run(["ibus", "restart"]), LETTERS[:25], 0.4)
        except (AssertionError, E2EError) as exc:
            if s.program.poll() is None:
                lost.append("%d: %s" % (i + 1, exc))
                try:
                    clear_box(s, drive.read(s, ANSWER))
                except (AssertionError, E2EError):
                    pass
        if s.program.poll() is not None:
            crashes.append("%d (status %s)" % (i + 1, s.program.poll()))
            relaunch(s, inst)
        if restarts > 1 and i % 10 == 9:
            print("     %d of %d restarts, %d crashes, %.0f s" % (
                i + 1, restarts, len(crashes), time.monotonic() - t0), flush=True)
    s.set_engine("mozc-jp", timeout=20)
    detail = "%d restarts while typing in %.0f s: %d crashes%s, %d with letters lost%s" % (
        restarts, time.monotonic() - t0, len(crashes),
        (" (" + ", ".join(crashes) + ")") if crashes else "", len(lost),
        (": " + "; ".join(lost[:3])) if lost else "")
    assert not crashes and not lost, detail
    return detail


def check_function_keys_gone(s):
    assert not IbusFaults(s).has_name()
    presses = step_selectors(s, CYCLES)
    s.key("F1")
    drive.wait_for(lambda: drive.captions(s)[0] == "ストップ", 1.5, "F1 to start a run")
    s.key("F1")
    drive.wait_for(lambda: drive.captions(s)[0] == "スタート", 0.5, "F1 to stop the run")
    s.key("F9")
    drive.wait_for(lambda: drive.window_visible(s, ABOUT_TITLE), 1.0, "F9 to open the about window")
    drive.wait_for(lambda: drive.is_active(s, ABOUT), 1.0, "the about window to be active")
    s.key("Return")
    drive.wait_for(lambda: not drive.window_visible(s, ABOUT_TITLE), 1.0, "OK to close it")
    drive.wait_for(lambda: drive.is_active(s, MAIN), 1.0, "the main window to be active")
    s.key("a")
    t, got = drive.poll(s, ANSWER, lambda x: x == "a", 1.0)
    assert t, "after the about window a typed 'a' shows %r" % got
    clear_box(s, got)
    return "%d selector presses, F1 twice, F9 and OK; typing goes on after" % presses


def check_kana_back(s, restart):
    t0 = time.monotonic()
    restart()
    restarted = time.monotonic() - t0
    # Qt connects to the new daemon about 100 ms after it has written its address.
    for attempt in range(1, 11):
        s.type_romaji("neko")
        t, got = drive.poll(s, ANSWER, lambda x: x != "", 1.0)
        clear_box(s, got)
        if got == "ねこ":
            return "daemon up in %.2f s; ねこ from attempt %d, %.2f s after the restart began" % (
                restarted, attempt, time.monotonic() - t0)
        time.sleep(0.2)
    raise AssertionError("neko + Return never gave ねこ after the restart (last %r)" % got)


def check_f10_gone(s, ime):
    ime.kill()
    dt = drive.expect_exit(s, "F10 with the daemon gone", lambda: s.key("F10"))
    return "ended %.0f ms after F10" % (dt * 1000)


def main():
    args = drive.parse_args(extra=lambda p: p.add_argument(
        "--restarts", type=int, default=3, metavar="N",
        help="`ibus restart`s to type through in the loop (default 3)"))
    checks = drive.Checks("e2e input method gone")
    with drive.Installed(args.build_dir) as inst, \
            drive.E2ESession(ime=True, verbose=args.verbose) as s:
        ime = IbusFaults(s)
        checks.run("installed program composes with Mozc", check_ime_ready, s, inst)
        ready = [check_ime_ready]
        checks.run("F5 and F6 act while the daemon is stopped", check_stalled, s, ime,
                   needs=ready)
        checks.run("40 letters typed across the daemon's death all arrive",
                   check_letters_across_kill, s, ime, needs=ready)
        # The daemon is dead after that check even when letters were lost.
        checks.run("F1 and F5 to F9 act while the daemon is gone", check_function_keys_gone, s,
                   needs=ready)
        checks.run("kana come through Mozc again once a new daemon is up", check_kana_back, s,
                   ime.restart, needs=ready)
        checks.run("40 letters typed through `ibus restart` all arrive",
                   check_letters_across_ibus_restart, s, needs=[check_kana_back])
        checks.run("kana come through Mozc again after `ibus restart`", check_kana_back, s,
                   lambda: s.set_engine("mozc-jp", timeout=20),
                   needs=[check_letters_across_ibus_restart])
        checks.run("40 letters typed through `ibus restart` after the address file was "
                   "written anew all arrive", check_restart_after_rewrite, s,
                   needs=[check_kana_back])
        checks.run("%d restarts while typing, no crash" % args.restarts, check_restart_loop, s,
                   inst, args.restarts, needs=ready)
        checks.run("F10 ends the program after the daemon died again", check_f10_gone, s, ime,
                   needs=[check_kana_back])
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
