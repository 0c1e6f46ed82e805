#!/usr/bin/python3
"""Kana and kanji runs answered through ibus and Mozc the way a person types
them: romaji, space to convert where the item has kanji, Return to commit.
An item whose composition is still open when its time runs out is graded
wrong, and nothing of it reaches the next item; also when ibus keeps the
preedit to itself instead of showing it in the program.

The checks are shared with test_input_method_fcitx5.py (run_checks)."""
import os
import sys
import time

# The harness (drive, session, sound and the rest) lives in harness/.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
import drive
from drive import ANSWER
from ibus_preedit import embed_preedit
from romaji import READINGS, SPACES, romaji

MAX_SPACES = 7
# The program reports preedits and commits on this category; the checks read
# that log to make sure a set-up is what it claims to be.
INPUT_LOG = {"QT_LOGGING_RULES": "porumin.input.debug=true"}


def is_kana(text):
    return bool(text) and all("ぁ" <= ch <= "ゖ" or ch == "ー" for ch in text)


def clear_box(s, text):
    """BackSpace over committed text (Mozc passes it on when nothing is composed)."""
    if text:
        s.key(*["BackSpace"] * len(text), delay=5)
    t, got = drive.poll(s, ANSWER, lambda x: x == "", 1.0)
    assert t, "the box still shows %r after BackSpace" % got


def check_ime_ready(s, inst):
    s.program = drive.start_program(s, inst, env_extra=INPUT_LOG)
    return wait_until_composing(s)


def wait_until_composing(s):
    # The input context is set up a moment after the window gets focus; a key
    # typed before that arrives as plain ASCII.  Type until Mozc has it.
    for attempt in range(1, 21):
        s.type_romaji("a")
        t, got = drive.poll(s, ANSWER, lambda x: x != "", 1.0)
        clear_box(s, got)
        if got == "あ":
            return "Mozc composes from attempt %d" % attempt
        time.sleep(0.1)
    raise AssertionError("typing a + Return never gave あ (last %r)" % got)


def type_kana(s, index, item):
    assert is_kana(item), "item %d %r is not hiragana" % (index + 1, item)
    s.type_romaji(romaji(item))
    t, got = drive.poll(s, ANSWER, lambda x: x != "", 1.0)
    assert got == item, "item %d %r typed as %r: the box shows %r" % (
        index + 1, item, romaji(item), got)
    return romaji(item)


def check_kana_run(s):
    drive.set_captions(s, "F7", "かな", 3)
    drive.set_captions(s, "F5", "2秒", 1)
    run = drive.drive_run(s, lambda i, item: type_kana(s, i, item), seconds=2, count=10)
    assert run.score == "100点", "score %r" % run.score
    drive.check_timing(run.item_steps(), 2.0, 0.15, "items")
    return run.summary() + "\ntyped: " + " ".join(how for _, _, how in run.items)


class KanjiTyping:
    """Type an item's reading, press space as often as the installed Mozc
    needs for it (the session's Mozc learns nothing, so the count never
    changes), commit with Return.  If the box then holds another candidate,
    delete it and count the spaces again from one, and say so: the counts are
    wrong for this Mozc."""

    def __init__(self, s):
        self.s = s
        self.retries = []

    def __call__(self, index, item):
        s = self.s
        assert item in READINGS, "item %d %r has no reading" % (index + 1, item)
        reading = READINGS[item]
        first = SPACES.get(item, 1)
        order = [first] + [k for k in range(1, MAX_SPACES + 1) if k != first]
        wrong = []
        for spaces in order:
            s.type_romaji(romaji(reading), commit=False)
            s.key(*["space"] * spaces)
            s.key("Return")
            t, got = drive.poll(s, ANSWER, lambda x: x != "", 1.0)
            if got == item:
                if wrong:
                    self.retries.append("%s: %s, then %d spaces" % (
                        item, ", ".join(wrong), spaces))
                return "%s+%d" % (reading, spaces)
            assert t, "item %d %r: nothing committed for %s" % (index + 1, item, reading)
            wrong.append("%d spaces gave %s" % (spaces, got))
            clear_box(s, got)
        raise AssertionError("item %d %r not among the first %d candidates of %s: %s" % (
            index + 1, item, MAX_SPACES, reading, "; ".join(wrong)))


def check_kanji_run(s):
    drive.set_captions(s, "F7", "漢字", 3)
    drive.set_captions(s, "F5", "3秒", 1)
    typing = KanjiTyping(s)
    run = drive.drive_run(s, typing, seconds=3, count=10)
    assert run.score == "100点", "score %r" % run.score
    drive.check_timing(run.item_steps(), 3.0, 0.15, "items")
    return "%s\ntyped (reading+spaces): %s\nretries: %s" % (
        run.summary(), " ".join(how for _, _, how in run.items),
        "; ".join(typing.retries) or "none")


OPEN_AT = 2   # the item left composing
# How long a person takes to read an item before typing it.
REACTION = 0.3


def check_open_composition(s, reaction=0.0):
    """reaction: seconds from seeing an item to the first key of its answer."""
    drive.set_captions(s, "F7", "かな", 3)
    drive.set_captions(s, "F5", "2秒", 1)
    seen = {}

    def answer(index, item):
        if index != OPEN_AT + 1:   # there, watching the box takes the reaction time
            time.sleep(reaction)
        if index == OPEN_AT:
            assert is_kana(item)
            s.type_text(romaji(item), delay=30)   # no Return: still composing
            time.sleep(0.2)
            seen["open box"] = drive.read(s, ANSWER)
            seen["open item"] = item
            return None
        if index == OPEN_AT + 1:
            # The box was emptied with the composition in it: it must stay
            # empty, with no late commit of the dropped text.
            samples = []
            for _ in range(6):
                samples.append(drive.read(s, ANSWER))
                time.sleep(0.05)
            seen["next box"] = samples
            assert samples == [""] * len(samples), \
                "after the open item the box showed %r" % samples
        return type_kana(s, index, item)

    run = drive.drive_run(s, answer, seconds=2, count=10)
    assert seen["open box"] == "", "the composition was committed: %r" % seen["open box"]
    assert run.score == "90点", "score %r, want exactly one miss" % run.score
    drive.check_timing(run.item_steps(), 2.0, 0.15, "items")
    return "%s\nitem %d %r left as %r uncommitted; next item's box empty for 300 ms" % (
        run.summary(), OPEN_AT + 1, seen["open item"], romaji(seen["open item"]))


def program_log(s, start=0):
    """What the program has written to its log since offset start."""
    with open(os.path.join(s.tmp, "porumin.log"), encoding="utf-8", errors="replace") as f:
        f.seek(start)
        return f.read()


def log_size(s):
    return os.path.getsize(os.path.join(s.tmp, "porumin.log"))


def check_preedit_kept_outside(s, keep_outside):
    """keep_outside() makes the input method keep its preedit to itself.  The
    program then cannot see a composition open at time-up; still nothing of it
    may reach the next item, and answers typed the way a person does (after
    reading the item) must all count."""
    start = log_size(s)
    keep_outside()
    detail = check_open_composition(s, reaction=REACTION)
    log = program_log(s, start)
    preedits = [line for line in log.splitlines() if "porumin.input: preedit" in line]
    assert not preedits, "the program still saw preedits: %s" % preedits[:3]
    assert "porumin.input: commit" in log, "the program logged no commit:\n%s" % log[-800:]
    return "%s\nno preedit reached the program; each answer begun %.1f s after its item" % (
        detail, REACTION)


def quit_program(s):
    s.key("F10")
    try:
        s.program.wait(timeout=2)
    except Exception:
        pass


def run_checks(checks, s, inst, keep_outside, where):
    """The input-method checks, in one session; where names the set-up in which
    keep_outside() keeps the preedit in the input method."""
    checks.run("installed program composes with Mozc", check_ime_ready, s, inst)
    ready = [check_ime_ready]
    checks.run("kana run typed as romaji scores 100点", check_kana_run, s, needs=ready)
    checks.run("kanji run converted with space scores 100点", check_kanji_run, s, needs=ready)
    checks.run("composition open at time-up is graded wrong and dropped (90点)",
               check_open_composition, s, needs=ready)
    checks.run("preedit kept %s: open composition dropped, answers count (90点)" % where,
               check_preedit_kept_outside, s, keep_outside, needs=ready)
    quit_program(s)


def main():
    args = drive.parse_args()
    checks = drive.Checks("e2e input method")
    with drive.Installed(args.build_dir) as inst, \
            drive.E2ESession(ime=True, verbose=args.verbose) as s:
        run_checks(checks, s, inst, lambda: embed_preedit(s, False),
                   "in ibus (EmbedPreeditText off)")
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
