#!/usr/bin/python3
"""Pasting into the answer box, on X11 and on native Wayland (sway): from a
clipboard owner that answers, each way of pasting (Ctrl+V, Shift+Insert, the
middle button's selection paste on X11, Ctrl+Shift+Insert's on Wayland, the
context menu's Paste) puts the text in; from an owner that has stopped
answering, a 1-second run keeps its seconds through all of them and keys
typed after a paste show at once; from an owner that answers late, the text
comes in when it arrives, but not into the next item once the one it was
asked for has ended; and on Wayland F10 right after such a paste ends the
program at once."""
import os
import sys
import threading
import time

# The harness (drive, session, sound and the rest) lives in harness/.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
import drive
from drive import ANSWER
from selection_owner import SlowOwner, StalledOwner, WaylandOwner, serve_text
from wayland import WaylandSession

LATE = 1.5   # s the slow owner takes to answer


def click_box(s, button):
    # xdotool's --sync waits for the pointer to move, for 15 s when it is there already.
    s.xdotool("mousemove", "0", "0")
    s.click(button=button, **ANSWER)


def ctrl_v(s):
    s.key("ctrl+v")


def shift_insert(s):
    s.key("shift+Insert")


def middle_button(s):
    click_box(s, 2)


def windows_shown(s):
    return len(s.xdotool("search", "--onlyvisible", "--pid", str(s.program.pid),
                         check=False).split())


def context_menu(s):
    before = windows_shown(s)
    click_box(s, 3)
    drive.wait_for(lambda: windows_shown(s) > before, 2.0, "the context menu")
    # The menu has taken the keyboard; p is Paste's mnemonic.
    s.key("p")


# (name, how, selection it reads)
WAYS = [
    ("Ctrl+V", ctrl_v, "clipboard"),
    ("Shift+Insert", shift_insert, "clipboard"),
    ("middle button", middle_button, "primary"),
    ("context menu Paste", context_menu, "clipboard"),
]


def clear_box(s):
    s.key("ctrl+a", "BackSpace")
    t, got = drive.poll(s, ANSWER, lambda x: x == "", 1.0)
    assert t, "the box still shows %r" % got


def check_answering_owner(s, inst):
    s.program = drive.start_program(s, inst)
    done = []
    for name, how, selection in WAYS:
        word = "apple" if selection == "clipboard" else "melon"
        # Before the owner starts: selecting the old text makes the program own PRIMARY.
        clear_box(s)
        owner = serve_text(s, word, selection)
        try:
            how(s)
            t, got = drive.poll(s, ANSWER, lambda x: x == word, 2.0)
            assert t, "%s: the box shows %r, not %r" % (name, got, word)
        finally:
            owner.terminate()
            owner.wait(2)
        done.append("%s gave %s" % (name, word))
    clear_box(s)
    return "; ".join(done)


def check_stalled_owner(s):
    drive.set_captions(s, "F5", "1秒", 1)
    used = {}
    with StalledOwner(s.display):
        def answer(index, item):
            s.type_text(item, delay=15)
            if index % 2 == 1 and index // 2 < len(WAYS):
                name, how, _ = WAYS[index // 2]
                t0 = time.monotonic()
                how(s)
                used[name] = time.monotonic() - t0
            return item

        run = drive.drive_run(s, answer, seconds=1, count=10)
    drive.check_timing(run.countdown_steps(), 1.0, 0.15, "countdown")
    drive.check_timing(run.item_steps(), 1.0, 0.15, "items with pastes from a stalled owner")
    assert run.score == "100点", "score %r: a paste got into an answer" % run.score
    return "%s\npasted with %s, each returning within %.0f ms" % (
        run.summary(), ", ".join(used), max(used.values()) * 1000)


def check_slow_owner(s):
    with SlowOwner(s.display, "zzz", LATE) as owner:
        clear_box(s)
        t0 = time.monotonic()
        ctrl_v(s)
        waited = time.monotonic() - t0
        t, got = drive.poll(s, ANSWER, lambda x: x == "zzz", LATE + 1.0)
        assert t, "idle: the late answer never came in (the box shows %r)" % got
        assert waited < 0.5, "Ctrl+V held the program for %.2f s" % waited
        arrived = t - t0
        clear_box(s)

        def answer(index, item):
            s.type_text(item, delay=15)
            if index == 1:
                ctrl_v(s)
            return item

        run = drive.drive_run(s, answer, seconds=1, count=10)
        assert len(owner.answered) == 2, "the owner answered %d requests" % len(owner.answered)
    drive.check_timing(run.item_steps(), 1.0, 0.15, "items with a late paste")
    assert run.score == "100点", "score %r: the late text went into a later item" % run.score
    return "idle: zzz in the box %.2f s after Ctrl+V; in a run the late answer was dropped (%s)" % (
        arrived, run.score)


# ------------------------------------------------------------------ Wayland
# Words with kana, so that the text's encoding is checked too.
CLIPBOARD_WORD, PRIMARY_WORD = "りんごpie", "melon"
# A letter typed right after a paste shows no later than this after one typed
# with no paste before it: within a frame, give or take the AT-SPI reads.
# (A paste from a stalled owner through Qt holds the program up for 1 s.)
KEY_HELD_UP = 0.03


def ctrl_shift_insert(s):
    s.key("ctrl+shift+Insert")


# (name, how, primary selection?); sway's headless seat has no pointer, and
# Qt 6.4 opens no context menu from the Menu key on Wayland.
WAYLAND_WAYS = [
    ("Ctrl+V", ctrl_v, False),
    ("Shift+Insert", shift_insert, False),
    ("Ctrl+Shift+Insert", ctrl_shift_insert, True),
]


def check_wayland_answering_owner(s, inst):
    s.program = drive.start_program(s, inst)
    done = []
    for name, how, primary in WAYLAND_WAYS:
        word = PRIMARY_WORD if primary else CLIPBOARD_WORD
        clear_box(s)
        with WaylandOwner(s, word, primary=primary):
            how(s)
            t, got = drive.poll(s, ANSWER, lambda x: x == word, 2.0)
            assert t, "%s: the box shows %r, not %r" % (name, got, word)
        done.append("%s gave %s" % (name, word))
    clear_box(s)
    return "; ".join(done)


def key_shown_after(s, how):
    """Seconds from a letter's key to the letter in the box, right after how(s)."""
    before = drive.read(s, ANSWER)
    how(s)
    t0 = time.monotonic()
    s.type_text("q")
    t, got = drive.poll(s, ANSWER, lambda x: x == before + "q", 3.0)
    assert t, "the box shows %r, not %r" % (got, before + "q")
    return t - t0


def no_paste(s):
    pass


def check_wayland_stalled_owner(s):
    drive.set_captions(s, "F5", "1秒", 1)
    clear_box(s)
    alone = sorted(key_shown_after(s, no_paste) for _ in range(5))[2]
    clear_box(s)
    shown = {}
    with WaylandOwner(s, CLIPBOARD_WORD) as clipboard, \
            WaylandOwner(s, PRIMARY_WORD, primary=True) as primary:
        clipboard.stall()
        primary.stall()

        def answer(index, item):
            if index % 2 == 1 and index // 2 < len(WAYLAND_WAYS):
                name, how, _ = WAYLAND_WAYS[index // 2]
                shown[name] = key_shown_after(s, how)
                s.key("BackSpace")
            s.type_text(item, delay=15)
            return item

        run = drive.drive_run(s, answer, seconds=1, count=10)
    drive.check_timing(run.countdown_steps(), 1.0, 0.15, "countdown")
    drive.check_timing(run.item_steps(), 1.0, 0.15, "items with pastes from a stalled owner")
    assert run.score == "100点", "score %r: a paste got into an answer" % run.score
    late = {name: t for name, t in shown.items() if t > alone + KEY_HELD_UP}
    assert not late, "a letter after a paste showed late: %s, against %.0f ms alone" % (
        ", ".join("%s %.0f ms" % (name, t * 1000) for name, t in late.items()), alone * 1000)
    worst = max(abs(step - 1.0) for step in run.item_steps())
    return ("%s\nitems within %.0f ms of 1 s; a letter typed after %s showed in %s ms, "
            "one typed alone in %.0f ms" % (
                run.summary(), worst * 1000, ", ".join(shown),
                "/".join("%.0f" % (t * 1000) for t in shown.values()), alone * 1000))


def check_wayland_slow_owner(s):
    with WaylandOwner(s, "zzz") as owner:
        clear_box(s)
        owner.stall()
        ctrl_v(s)
        t0 = time.monotonic()
        threading.Timer(LATE, owner.resume).start()
        t, got = drive.poll(s, ANSWER, lambda x: x == "zzz", LATE + 1.0)
        assert t, "idle: the late answer never came in (the box shows %r)" % got
        arrived = t - t0
        clear_box(s)

        def answer(index, item):
            if index == 1:
                owner.stall()
                ctrl_v(s)
                threading.Timer(LATE, owner.resume).start()
            s.type_text(item, delay=15)
            return item

        run = drive.drive_run(s, answer, seconds=1, count=10)
    drive.check_timing(run.item_steps(), 1.0, 0.15, "items with a late paste")
    assert run.score == "100点", "score %r: the late text went into a later item" % run.score
    return "idle: zzz in the box %.2f s after Ctrl+V; in a run the late answer was dropped (%s)" % (
        arrived, run.score)


def check_wayland_quit_after_stalled_paste(s):
    with WaylandOwner(s, CLIPBOARD_WORD) as owner:
        owner.stall()
        ctrl_v(s)
        t0 = time.monotonic()
        s.key("F10")
        s.program.wait(5)
        took = time.monotonic() - t0
    assert took < 0.5, "F10 took %.2f s" % took
    assert s.program.returncode == 0, "the program exited %d" % s.program.returncode
    return "the program ended %.0f ms after F10" % (took * 1000)


def main():
    args = drive.parse_args()
    checks = drive.Checks("e2e paste")
    with drive.Installed(args.build_dir) as inst, \
            drive.E2ESession(verbose=args.verbose) as s:
        checks.run("each way of pasting puts an answering owner's text in",
                   check_answering_owner, s, inst)
        works = [check_answering_owner]
        checks.run("a 1-second run keeps its seconds through pastes from a stalled owner",
                   check_stalled_owner, s, needs=works)
        checks.run("a late answer comes in when idle, not into the next item in a run",
                   check_slow_owner, s, needs=works)
        s.key("F10")
    with drive.Installed(args.build_dir) as inst, \
            WaylandSession(verbose=args.verbose) as s:
        checks.run("Wayland: each way of pasting puts an answering owner's text in",
                   check_wayland_answering_owner, s, inst)
        works = [check_wayland_answering_owner]
        checks.run("Wayland: a 1-second run keeps its seconds and keys show at once through "
                   "pastes from a stalled owner", check_wayland_stalled_owner, s, needs=works)
        checks.run("Wayland: a late answer comes in when idle, not into the next item in a run",
                   check_wayland_slow_owner, s, needs=works)
        checks.run("Wayland: F10 right after a paste from a stalled owner ends the program at once",
                   check_wayland_quit_after_stalled_paste, s, needs=works)
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
