#!/usr/bin/python3
"""The installed program driven from real X key events under Xvfb, as a person
uses it: function keys for the settings, whole runs typed key by key, the
about window beside a running drill, and F10 to quit."""
import os
import re
import sys
import time

# The harness (drive, session, sound and the rest) lives in harness/.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
import drive
from drive import ABOUT, ABOUT_TITLE, ANSWER, MAIN, MAIN_TITLE, QUESTION

INITIAL = ["スタート", "2秒", "10問", "英", "OFF", "バージョン", "終了"]

# Each selector stepped through a whole cycle; the keys take turns with a
# modifier held, which the program ignores.
CYCLES = [
    (1, "F5", ["3秒", "4秒", "5秒", "1秒", "2秒"]),
    (2, "F6", ["20問", "30問", "40問", "50問", "10問"]),
    (3, "F7", ["英数", "英単", "かな", "漢字", "英"]),
    (4, "F8", ["ON1", "ON2", "OFF"]),
]
MODIFIERS = ["", "shift+", "ctrl+", "alt+"]


def check_start(s, inst):
    s.program = drive.start_program(s, inst)
    x, y, w, h = s.window_geometry(MAIN_TITLE)
    assert (w, h) == (205, 100), "window is %d×%d" % (w, h)
    got = drive.captions(s)
    assert got == INITIAL, "captions %r" % got
    assert drive.read(s, QUESTION) == "" and drive.read(s, ANSWER) == ""
    return "window %d×%d at (%d, %d), captions %s" % (w, h, x, y, " ".join(got))


def check_selectors(s):
    pressed = []
    for button, key, expected in CYCLES:
        for step, want in enumerate(expected):
            combo = MODIFIERS[step % len(MODIFIERS)] + key
            before = drive.captions(s)
            s.key(combo)
            pressed.append(combo)
            drive.wait_for(lambda: drive.captions(s)[button] != before[button], 1.0,
                           "%s to change button %d from %r" % (combo, button + 1,
                                                               before[button]))
            after = drive.captions(s)
            assert after[button] == want, "%s: %r → %r, want %r" % (
                combo, before[button], after[button], want)
            others = [c for i, c in enumerate(after) if i != button]
            assert others == [c for i, c in enumerate(before) if i != button], \
                "%s changed other buttons: %r → %r" % (combo, before, after)
    assert drive.captions(s) == INITIAL
    return "%d presses: %s" % (len(pressed), " ".join(pressed))


def check_perfect_run(s):
    for _ in range(4):              # 2秒 → 1秒
        s.key("F5")
    drive.wait_for(lambda: drive.captions(s)[1] == "1秒", 1.0, "1秒")

    def answer(index, item):
        s.type_text(item, delay=15)
        t, got = drive.poll(s, ANSWER, lambda x: x == item, 0.5)
        assert t, "item %d %r: the box shows %r" % (index + 1, item, got)
        return item

    run = drive.drive_run(s, answer, seconds=1, count=10, start_key="F1")
    assert run.caption_during == "ストップ", "caption during the run %r" % run.caption_during
    first = run.countdown[0][0] - run.t_key
    assert 0 <= first <= 1.15, "first countdown text %.3f s after F1" % first
    drive.check_timing(run.countdown_steps(), 1.0, 0.15, "countdown")
    drive.check_timing(run.item_steps(), 1.0, 0.15, "items")
    assert all(len(text) == 1 and "a" <= text <= "z" for _, text, _ in run.items), \
        "英 items %r" % [text for _, text, _ in run.items]
    assert run.score == "100点", "score %r" % run.score
    assert run.caption_after == "スタート"
    assert drive.read(s, QUESTION) == "" and drive.read(s, ANSWER) == ""
    return run.summary()


# Wrong answers, each a different way of being almost right.
WRONG = {
    1: ("capitalised", lambda w: w[0].upper() + w[1:]),
    4: ("trailing space", lambda w: w + " "),
    7: ("last letter missing", lambda w: w[:-1]),
}


def check_three_wrong(s):
    drive.set_captions(s, "F7", "英単", 3)
    notes = []

    def answer(index, item):
        typed = WRONG[index][1](item) if index in WRONG else item
        s.type_text(typed, delay=15)
        t, got = drive.poll(s, ANSWER, lambda x: x == typed, 0.6)
        assert t, "item %d %r: typed %r, the box shows %r" % (index + 1, item, typed, got)
        if index in WRONG:
            notes.append("%r as %r (%s)" % (item, typed, WRONG[index][0]))
        return typed

    run = drive.drive_run(s, answer, seconds=1, count=10, start_key="shift+F1")
    # An empty score label reads as its frame's title through AT-SPI.
    assert not re.fullmatch(r"\d+点", run.score_at_start), \
        "the last score stayed up: %r" % run.score_at_start
    assert run.caption_during == "ストップ"
    drive.check_timing(run.countdown_steps(), 1.0, 0.15, "countdown")
    drive.check_timing(run.item_steps(), 1.0, 0.15, "items")
    assert all(text.isascii() and text.isalpha() and text.islower() for _, text, _ in run.items), \
        "英単 items %r" % [text for _, text, _ in run.items]
    assert run.score == "70点", "score %r" % run.score
    assert run.caption_after == "スタート"
    return run.summary() + "\nwrong: " + "; ".join(notes)


def check_review_offered(s):
    # After the misses the kind selector offers 復習 between 漢字 and 英.
    seen = []
    for _ in range(4):
        s.key("F7")
        time.sleep(0.05)
        seen.append(drive.captions(s)[3])
    assert seen == ["かな", "漢字", "復習", "英"], "F7 from 英単 showed %r" % seen
    return " → ".join(["英単"] + seen)


def check_about_beside_run(s):
    notes = []
    state = {}

    def during(index, item, run):
        if index == 1:
            s.key("F9")
            drive.wait_for(lambda: drive.window_visible(s, ABOUT_TITLE), 2.0, "the about window")
            drive.wait_for(lambda: drive.is_active(s, ABOUT), 1.0, "the about window to be active")
            assert drive.window_visible(s, MAIN_TITLE), "the main window went away"
            state["opened"] = item
        if index in (2, 3):
            assert drive.is_active(s, ABOUT), "the about window lost activity at item %d" % (
                index + 1)
            notes.append("item %d %r shown while the about window is active" % (index + 1, item))
        if index == 3:
            s.key("Return")
            drive.wait_for(lambda: not drive.window_visible(s, ABOUT_TITLE), 1.0,
                           "OK to hide the about window")
            drive.wait_for(lambda: drive.is_active(s, MAIN), 1.0, "the main window to be active")

    def answer(index, item):
        if index in (1, 2):
            return None
        s.type_text(item, delay=15)
        t, got = drive.poll(s, ANSWER, lambda x: x == item, 0.5)
        assert t, "item %d %r: the box shows %r" % (index + 1, item, got)
        return item

    run = drive.drive_run(s, answer, seconds=1, count=10, during=during)
    steps = run.item_steps()
    drive.check_timing(steps, 1.0, 0.15, "items with the about window open")
    assert run.score == "80点", "score %r (two items missed behind the about window)" % run.score
    return "\n".join(notes + [run.summary()])


def check_about_keys(s):
    done = []
    for key in ("o", "space", "KP_Enter"):
        s.key("F9")
        drive.wait_for(lambda: drive.window_visible(s, ABOUT_TITLE), 2.0, "the about window")
        drive.wait_for(lambda: drive.is_active(s, ABOUT), 1.0, "the about window to be active")
        s.key(key)
        drive.wait_for(lambda: not drive.window_visible(s, ABOUT_TITLE), 1.0,
                       "%s to press OK" % key)
        drive.wait_for(lambda: drive.is_active(s, MAIN), 1.0, "the main window to be active")
        done.append(key)
    return "OK pressed with " + ", ".join(done)


def check_f10(s):
    dt = drive.expect_exit(s, "F10", lambda: s.key("F10"))
    assert dt < 0.5, "took %.3f s to end" % dt
    return "ended %.0f ms after F10, status 0" % (dt * 1000)


def main():
    args = drive.parse_args()
    checks = drive.Checks("e2e keys")
    with drive.Installed(args.build_dir) as inst, \
            drive.E2ESession(verbose=args.verbose) as s:
        checks.run("installed program starts with its window and captions",
                   check_start, s, inst)
        up = [check_start]
        checks.run("F5 F6 F7 F8 step the selectors, modifiers ignored", check_selectors, s,
                   needs=up)
        checks.run("run typed from keys at 1 s per item scores 100点", check_perfect_run, s,
                   needs=up)
        checks.run("shift+F1 run with three wrong answers scores 70点", check_three_wrong, s,
                   needs=up)
        checks.run("F7 offers 復習 after a run with misses", check_review_offered, s,
                   needs=[check_three_wrong])
        checks.run("F9 about window beside a running drill, Return presses OK",
                   check_about_beside_run, s, needs=up)
        checks.run("about window: o, space, keypad Enter press OK", check_about_keys, s,
                   needs=up)
        checks.run("F10 ends the program at once with status 0", check_f10, s, needs=up)
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
