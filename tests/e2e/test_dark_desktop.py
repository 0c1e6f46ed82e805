#!/usr/bin/python3
"""The program on a dark desktop: qt6ct's "darker" colour scheme with the
Fusion style, on a real X server with ibus and Mozc.  Screenshots of the
answer box holding committed kana and an open composition, and of the about
window, are measured by their pixels: in each text's area the strongest ink
must stand at least 4.5 : 1 (WCAG contrast) against the background there.
The about window's tag line keeps its own green, below 4.5 by design, and is
left out."""
import os
import sys
import time
from collections import Counter

from PIL import Image

# The harness (drive, session, sound and the rest) lives in harness/.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
import drive
import qt6ct
from drive import ABOUT_TITLE, ANSWER, MAIN_TITLE

READABLE = 4.5
BOX = (255, 255, 205)
# The answer box in client pixels, and its inside within the frame and focus ring.
BOX_RECT = (47, 25, 79, 20)
INSET = 3
# The about window's panel, in client pixels, and its bevel's width.
PANEL = (3, 48, 214, 30)
BEVEL = 2


def luminance(rgb):
    def linear(c):
        c /= 255.0
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in rgb[:3])
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)))
    return (lb + 0.05) / (la + 0.05)


def pixels(image, box):
    left, top, right, bottom = box
    return [image.getpixel((x, y)) for y in range(top, bottom) for x in range(left, right)]


def commonest(colours):
    return Counter(colours).most_common(1)[0][0]


def strongest_ink(image, box, background, skip=()):
    """(ink pixel count, strongest contrast, its colour) of the pixels in box
    that differ from background and are not in skip."""
    count, best, colour = 0, 1.0, None
    for p in pixels(image, box):
        if p == background or p in skip:
            continue
        count += 1
        c = contrast(p, background)
        if c > best:
            best, colour = c, p
    return count, best, colour


def describe(colour, background, ratio):
    return "#%02x%02x%02x on #%02x%02x%02x: %.2f : 1" % (*colour[:3], *background[:3], ratio)


def shoot(s, out_dir, name, title):
    path = os.path.join(out_dir, "dark-%s.png" % name)
    s.screenshot(path, window=title)
    return Image.open(path).convert("RGB"), path


def answer_inside():
    x, y, w, h = BOX_RECT
    return (x + INSET, y + INSET, x + w - INSET, y + h - INSET)


def box_ink(image):
    """The answer box's text measured against the box.  The caret inverts the
    box beneath it whatever the palette, so its colour is no text."""
    inside = answer_inside()
    background = commonest(pixels(image, inside))
    assert background == BOX, "the answer box shows #%02x%02x%02x, not its light yellow" % (
        background)
    left, top, right, bottom = inside
    for y in range(top, bottom):
        # The input method's own windows may open below the box; none may cover it.
        assert any(image.getpixel((x, y)) != (0, 0, 0) for x in range(left, right)), (
            "a black window covers the answer box at row %d" % y)
    caret = tuple(255 - c for c in BOX)
    return strongest_ink(image, inside, BOX, skip={caret})


def wait_for_ink(s, out_dir, name, what):
    """Screenshots until the answer box shows text; returns the last measure."""
    deadline = time.monotonic() + 3
    while True:
        image, path = shoot(s, out_dir, name, MAIN_TITLE)
        count, best, colour = box_ink(image)
        if count > 20 or time.monotonic() > deadline:
            assert count > 20, "no %s drawn in the answer box (%s)" % (what, path)
            return count, best, colour, path
        time.sleep(0.1)


def check_scheme_in_effect(s, inst):
    """The program runs on the dark desktop: qt6ct's theme and style, which
    hand it the darker scheme's palette, are loaded in it.  (Every widget of
    the program pins its own colours, so none shows the scheme itself.)"""
    s.program = drive.start_program(s, inst, env_extra=qt6ct.configure(s, "darker", "Fusion"))
    wanted = ["platformthemes/libqt6ct.so"]
    loaded = drive.mapped_plugins(s.program, wanted)
    assert loaded == set(wanted), "qt6ct's theme is not loaded in the program: %s" % (
        sorted(loaded))
    return ", ".join(sorted(loaded))


def wait_ime_ready(s):
    # The input context is set up a moment after the window gets focus; a key
    # typed before that arrives as plain ASCII.
    for _ in range(20):
        s.type_romaji("a")
        _, got = drive.poll(s, ANSWER, lambda x: x != "", 1.0)
        if got:
            s.key(*["BackSpace"] * len(got), delay=5)
            drive.poll(s, ANSWER, lambda x: x == "", 1.0)
        if got == "あ":
            return
        time.sleep(0.1)
    raise AssertionError("typing a + Return never gave あ")


def check_committed_kana(s, out_dir):
    wait_ime_ready(s)
    s.type_romaji("neko")
    s.wait_text("ねこ", **ANSWER)
    count, best, colour, path = wait_for_ink(s, out_dir, "typed", "typed text")
    assert best >= READABLE, "typed ねこ: %s (%s)" % (describe(colour, BOX, best), path)
    return "ねこ, %d ink pixels, strongest %s" % (count, describe(colour, BOX, best))


def check_composition(s, out_dir):
    s.key("BackSpace", "BackSpace", delay=5)
    s.wait_text("", **ANSWER)
    s.type_romaji("inu", commit=False)
    try:
        count, best, colour, path = wait_for_ink(s, out_dir, "composing", "composition")
    finally:
        s.key("Escape", "Escape")
    assert best >= READABLE, "composing いぬ: %s (%s)" % (describe(colour, BOX, best), path)
    return "いぬ open, %d ink pixels, strongest %s" % (count, describe(colour, BOX, best))


def check_about_window(s, out_dir):
    s.key("F9")
    drive.wait_for(lambda: drive.window_visible(s, ABOUT_TITLE), 2.0, "the about window")
    ox, oy, width, height = s.window_geometry(ABOUT_TITLE)
    image, path = shoot(s, out_dir, "about", ABOUT_TITLE)
    px, py, pw, ph = PANEL
    in_panel = (px + BEVEL, py + BEVEL, px + pw - BEVEL, py + ph - BEVEL)
    dialog = s.find_one(**drive.ABOUT)["path"]
    texts = [n for n in s.find(role="label", app="porumin") + s.find(role="push button", name="OK")
             if n["path"][:len(dialog)] == dialog and not n["name"].startswith("-")]
    report, bad = [], []
    for node in texts:
        x, y, w, h = s.to_screen(node["extents"])
        box = [x - ox, y - oy, x - ox + w, y - oy + h]
        if node["role"] == "push button":
            box = [box[0] + INSET, box[1] + INSET, box[2] - INSET, box[3] - INSET]
        elif box[1] >= py:
            # A label on the panel: inside its bevel.
            box = [max(box[0], in_panel[0]), max(box[1], in_panel[1]),
                   min(box[2], in_panel[2]), min(box[3], in_panel[3])]
        box = [max(box[0], 0), max(box[1], 0), min(box[2], width), min(box[3], height)]
        background = commonest(pixels(image, box))
        count, best, colour = strongest_ink(image, box, background)
        line = "%s: %d ink pixels, %s" % (node["name"], count, describe(
            colour or background, background, best))
        report.append(line)
        if count < 10 or best < READABLE:
            bad.append(line)
    assert len(texts) >= 5, "found only %r" % [n["name"] for n in texts]
    assert not bad, "in %s:\n%s" % (path, "\n".join(bad))
    return "\n".join(report)


def main():
    args = drive.parse_args()
    out_dir = os.path.abspath("e2e-pictures")
    os.makedirs(out_dir, exist_ok=True)
    checks = drive.Checks("e2e dark desktop")
    with drive.Installed(args.build_dir) as inst, \
            drive.E2ESession(ime=True, verbose=args.verbose) as s:
        checks.run("the darker scheme is in effect", check_scheme_in_effect, s, inst)
        needs = [check_scheme_in_effect]
        checks.run("committed kana stand out in the answer box", check_committed_kana, s,
                   out_dir, needs=needs)
        checks.run("an open composition stands out in the answer box", check_composition, s,
                   out_dir, needs=needs)
        checks.run("the about window's texts stand out", check_about_window, s, out_dir,
                   needs=needs)
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
