#!/usr/bin/python3
"""Every kanji item of the word bank reaches the answer box from its reading:
typed as romaji, converted with the number of spaces romaji.SPACES gives for
the installed Mozc (one for most), committed with Return, in a fresh Mozc
profile.  This is what lets a kanji run of random items be typed without
guessing."""
import os
import re
import sys

# The harness (drive, session, sound and the rest) lives in harness/.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
import drive
from drive import ANSWER
from romaji import MOZC, READINGS, SPACES, SPACES_BY_MOZC, SPACES_FOR, romaji
from test_input_method import check_ime_ready, clear_box

KANJI_COUNT = 100


def bank_kanji(source_dir):
    path = os.path.join(source_dir, "src", "drill", "WordBank.cpp")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    body = text[text.index("KanjiWords[] = {"):]
    body = body[:body.index("};")]
    entries = re.findall(r'"((?:[^"\\]|\\.)*)"', body)
    if len(entries) != KANJI_COUNT:
        raise SystemExit("expected %d kanji words in %s, found %d" % (KANJI_COUNT, path, len(entries)))
    return entries


def convert(s, reading, spaces):
    s.type_romaji(romaji(reading), commit=False)
    s.key(*["space"] * spaces)
    s.key("Return")
    t, got = drive.poll(s, ANSWER, lambda x: x != "", 1.0)
    clear_box(s, got)
    return got


def check_table(words):
    assert len(words) == KANJI_COUNT, "found %d kanji items" % len(words)
    missing = [w for w in words if w not in READINGS]
    extra = sorted(set(READINGS) - set(words))
    assert not missing and not extra, "no reading for %r; readings for no item: %r" % (
        missing, extra)
    for version, spaces in SPACES_BY_MOZC.items():
        assert set(spaces) <= set(words), "Mozc %s: counts for no item: %r" % (
            version, sorted(set(spaces) - set(words)))
    return "%d items, %d need more than one space with Mozc %s%s" % (
        len(words), len(SPACES), SPACES_FOR,
        "" if MOZC == SPACES_FOR else " (the installed Mozc is %s)" % MOZC)


def check_all_convert(s, words):
    wrong = []
    for word in words:
        spaces = SPACES.get(word, 1)
        got = convert(s, READINGS[word], spaces)
        if got != word:
            # Where is it now?  (Told in the failure, for updating SPACES.)
            found = next((k for k in range(1, 8)
                          if convert(s, READINGS[word], k) == word), None)
            wrong.append("%s (%s): %d spaces gave %s; %s" % (
                word, READINGS[word], spaces, got,
                "found at %d spaces" % found if found else "not in the first 7"))
    assert not wrong, "%d items off:\n%s" % (len(wrong), "\n".join(wrong))
    return "all %d items committed exactly" % len(words)


def main():
    args = drive.parse_args()
    checks = drive.Checks("e2e kanji readings")
    words = bank_kanji(args.source_dir)
    checks.run("a reading for every kanji item of the word bank", check_table, words)
    with drive.Installed(args.build_dir) as inst, \
            drive.E2ESession(ime=True, verbose=args.verbose) as s:
        checks.run("installed program composes with Mozc", check_ime_ready, s, inst)
        checks.run("each kanji item converts from its reading with the listed spaces",
                   check_all_convert, s, words, needs=[check_table, check_ime_ready])
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
