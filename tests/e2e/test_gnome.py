#!/usr/bin/python3
"""The installed program under GNOME: gnome-shell on its headless backend, the
program first natively on Wayland and then through Xwayland, keys and the
pointer through mutter's remote-desktop interface, ibus driven by the shell,
with Mozc.  One shell session serves every check: the shared checks of
test_desktops.py's table on gnome-wayland and gnome-xwayland (the window, the
function keys, runs typed to their scores, the about window beside a run and
from behind, kana and kanji through Mozc, F10), then GNOME's own: the title
bars (on Wayland mutter draws none, so the program draws its own: minimise and
close on the main window, the whole caption and no buttons on the about
window; on Xwayland mutter draws them from the windows' hints, and the about
window's must show its whole caption and no buttons), a kana run with a
composition open at time-up, kana with QT_IM_MODULE unset; and, once the shell
has gone, the table's check that nothing was left behind.

    tests/e2e/test_gnome.py --build-dir build/ci --list
    tests/e2e/test_gnome.py --build-dir build/ci --desktop gnome-xwayland --check "title bar"
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
import desktop
import drive
import test_desktops
import test_input_method
import test_keys
from drive import ABOUT, ABOUT_TITLE, MAIN, MAIN_TITLE
from gnome import GnomeSession

MAIN_CAPTION = "ポルミン"
ABOUT_CAPTION = "ポルミン - バージョン情報"
# The title bar the windows draw themselves (TitleBar.h).
OWN_BAR = 18
# The left end of the title bar's gradient: navy while its window is active, grey while not.
NAVY = (0, 0, 128)
GREY = (128, 128, 128)


def near(colour, want, tolerance=4):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, want))


def program_env(s):
    with open("/proc/%d/environ" % s.program.pid, "rb") as f:
        return dict(v.split(b"=", 1) for v in f.read().split(b"\0") if b"=" in v)


def push_buttons(s, window):
    """Names of the showing push buttons of one window (criteria as drive.MAIN)."""
    top = s.find_one(**window)["path"]
    return [b["name"] for b in s.find(role="push button", app="porumin")
            if "showing" in b["states"] and b["path"][:len(top)] == top]


def widget_on_screen(s, title, node):
    """(x, y, w, h) of an accessible object on the monitor."""
    window = s.window(title)
    x, y, w, h = node["extents"]
    if not window.x11:
        x, y = x + window.frame[0], y + window.frame[1]
    return x, y, w, h


def bar_colour(s, title, path):
    """The colour at the left of the window's own title bar (screenshot)."""
    from PIL import Image
    s.screenshot(path, window=title)
    return Image.open(path).convert("RGB").getpixel((1, 3))


def check_own_main_title_bar(s, out_dir):
    """On Wayland mutter draws no title bar; Qt's own would show maximise. The
    window draws its own: the caption, minimise and close, nothing else."""
    w = s.window(MAIN_TITLE)
    size = w.frame[2:]
    assert size == (205, 100 + OWN_BAR), "the window is %d×%d, want 205×%d (Qt's own " \
        "decorations would make it larger)" % (size + (100 + OWN_BAR,))
    assert tuple(w.raw["buffer"][2:]) == size, "buffer %s larger than the window %s: Qt " \
        "draws decorations around it" % (w.raw["buffer"], w.frame)
    buttons = push_buttons(s, MAIN)
    extra = [b for b in buttons if b not in test_keys.INITIAL]
    assert sorted(extra) == sorted(drive.TITLE_BAR_BUTTONS), "title-bar buttons %r" % extra
    captions = [n for n in s.find(role="label", name=MAIN_CAPTION) if "showing" in n["states"]]
    assert captions, "no caption %r in the window" % MAIN_CAPTION
    bars = s.find(role="filler", name="タイトルバー")
    assert bars, "the title bar has no accessible name"
    colour = bar_colour(s, MAIN_TITLE, os.path.join(out_dir, "main-title-bar.png"))
    assert near(colour, NAVY), "the active title bar starts %r, not navy" % (colour,)
    return "205×%d, no decorations from Qt; title bar: caption %r, buttons %s" % (
        100 + OWN_BAR, MAIN_CAPTION, " and ".join(extra))


def check_minimise_and_move(s):
    bar = s.find_one(role="filler", name="タイトルバー")
    x, y, w, h = widget_on_screen(s, MAIN_TITLE, bar)
    before = s.window(MAIN_TITLE).frame
    # Dragged by its title bar: the compositor moves it.
    s.drag(x + 40, y + h // 2, x + 90, y + h // 2 + 30, steps=5)
    drive.wait_for(lambda: s.window(MAIN_TITLE).frame[:2] != before[:2], 2.0,
                   "the window to move with the title bar")
    after = s.window(MAIN_TITLE).frame
    moved = (after[0] - before[0], after[1] - before[1])
    assert moved == (50, 30), "moved by %r, the pointer by (50, 30)" % (moved,)
    # Minimise, then back as from the dash: activated, running, unchanged.
    minimise = [b for b in s.find(role="push button", name="最小化") if "showing" in b["states"]]
    assert minimise, "no minimise button showing"
    bx, by, bw, bh = widget_on_screen(s, MAIN_TITLE, minimise[0])
    s.click_at(bx + bw // 2, by + bh // 2)
    drive.wait_for(lambda: s.windows() and [wd for wd in s.windows()
                                            if wd.title == MAIN_CAPTION][0].minimized,
                   2.0, "the window to be minimised")
    wid = [wd for wd in s.windows() if wd.title == MAIN_CAPTION][0].id
    s.focus(wid)
    drive.wait_for(lambda: drive.is_active(s, MAIN), 2.0, "the main window to be active again")
    assert drive.captions(s) == test_keys.INITIAL
    return "dragged by (50, 30) through the compositor; minimised by its button, back when " \
        "activated"


def check_own_about_title_bar(s, out_dir):
    s.key("F9")
    drive.wait_for(lambda: drive.window_visible(s, ABOUT_TITLE), 2.0, "the about window")
    try:
        drive.wait_for(lambda: drive.is_active(s, ABOUT), 1.0, "the about window to be active")
        w = s.window(ABOUT_TITLE)
        size = w.frame[2:]
        assert size == (221, 107 + OWN_BAR), "the about window is %d×%d" % size
        assert tuple(w.raw["buffer"][2:]) == size, "Qt draws decorations: buffer %s" % (
            w.raw["buffer"],)
        assert w.active, "mutter did not focus the about window"
        extra = [b for b in push_buttons(s, ABOUT) if b != "OK"]
        assert not extra, "the about window shows buttons %r" % extra
        labels = [n for n in s.find(role="label", name=ABOUT_CAPTION) if "showing" in n["states"]]
        assert labels, "no caption %r in the about window" % ABOUT_CAPTION
        lx, ly, lw, lh = widget_on_screen(s, ABOUT_TITLE, labels[0])
        fx, fy, fw, fh = w.frame
        assert fx <= lx and lx + lw <= fx + fw and fy <= ly and ly + lh <= fy + OWN_BAR, \
            "the caption %s runs outside the title bar of %s" % ((lx, ly, lw, lh), w.frame)
        colour = bar_colour(s, ABOUT_TITLE, os.path.join(out_dir, "about-title-bar.png"))
        assert near(colour, NAVY), "the active title bar starts %r, not navy" % (colour,)
        # mutter 48 centres both windows, so the larger about window hides the main window's
        # bar: it is moved below the main window first, as a user would drag it.
        mx, my, mw, mh = s.window(MAIN_TITLE).frame
        if fy <= my + OWN_BAR and my < fy + fh and fx < mx + mw and mx < fx + fw:
            s.move_window(ABOUT_TITLE, fx, my + mh + 10)
            drive.wait_for(lambda: s.window(ABOUT_TITLE).frame[1] == my + mh + 10, 2.0,
                           "the about window to move below the main window")
        main_colour = bar_colour(s, MAIN_TITLE, os.path.join(out_dir, "main-inactive.png"))
        assert near(main_colour, GREY), "the inactive main window's title bar starts %r, " \
        "not grey" % (main_colour,)
    finally:
        s.key("Return")
        drive.wait_for(lambda: not drive.window_visible(s, ABOUT_TITLE), 1.0, "OK")
    drive.wait_for(lambda: drive.is_active(s, MAIN), 1.0, "the main window to be active")
    return "221×%d, caption %r whole in its title bar, no buttons; the main window's bar " \
        "inactive meanwhile" % (107 + OWN_BAR, ABOUT_CAPTION)


# From this mutter on, its bar on X11 shows a minimise button whatever the hints say, so the about
# window draws its own bar there (TitleBarChoice).
FIRST_MUTTER_WITH_MINIMISE = 44


def check_mutter_title_bars(s, out_dir):
    """On Xwayland mutter draws the title bars, from the windows' hints; the
    about window's only where mutter follows them."""
    own_about_bar = int(s.version().split(".")[0]) >= FIRST_MUTTER_WITH_MINIMISE
    w = s.window(MAIN_TITLE)
    assert not push_buttons(s, MAIN) or \
        not set(push_buttons(s, MAIN)) & set(drive.TITLE_BAR_BUTTONS), \
        "the window draws a title bar of its own under mutter's"
    assert w.decorated, "mutter draws no title bar for the main window"
    allowed = {k: w.raw[k] for k in ("can_minimize", "can_maximize", "can_close")}
    assert allowed == {"can_minimize": True, "can_maximize": False, "can_close": True}, \
        "main window: %r" % allowed
    s.key("F9")
    drive.wait_for(lambda: drive.window_visible(s, ABOUT_TITLE), 2.0, "the about window")
    try:
        drive.wait_for(lambda: drive.is_active(s, ABOUT), 1.0, "the about window to be active")
        a = s.window(ABOUT_TITLE)
        s.screenshot(os.path.join(out_dir, "about-x11.png"), window=ABOUT_TITLE)
        if own_about_bar:
            assert not a.decorated, "mutter draws a title bar over the about window's own"
        else:
            assert a.decorated, "mutter draws no title bar for the about window"
            about = {k: a.raw[k] for k in ("can_minimize", "can_maximize", "can_close")}
            assert not any(about.values()), "about window: %r" % about
        assert not [b for b in push_buttons(s, ABOUT) if b != "OK"], \
            "the about window shows buttons of its own"
    finally:
        s.key("Return")
        drive.wait_for(lambda: not drive.window_visible(s, ABOUT_TITLE), 1.0, "OK")
    drive.wait_for(lambda: drive.is_active(s, MAIN), 1.0, "the main window to be active")
    about_bar = "its own bar" if own_about_bar else "no buttons (mutter follows the hints)"
    return "main window frame %s: minimise and close, no maximise; about window frame %s: %s" % (
        w.frame, a.frame, about_bar)


# Share of the caption's ink allowed to differ where it is found in mutter's title bar, as for
# KWin's: anti-aliasing at another sub-pixel offset differs by a few per cent, a cut caption by
# far more.
CAPTION_MISMATCH = 0.25
# Columns of ink in the title bar beyond the caption's ends (a gap and a button's glyph, say).
STRAY_INK = 2


def ink_columns(image, box, threshold=60, inset=4):
    """The columns of a title-bar strip that hold ink (pixels far from its commonest grey),
    its edges left out (the frame's border and rounded corners), counted from the box's left."""
    left, top, right, bottom = box
    strip = image.crop((left + inset, top + inset, right - inset, bottom - inset)).convert("L")
    histogram = strip.histogram()
    background = histogram.index(max(histogram))
    pixels = strip.load()
    width, height = strip.size
    return [x + inset for x in range(width)
            if any(abs(pixels[x, y] - background) > threshold for y in range(height))]


def check_about_bar_on_x11(s, out_dir):
    """As on KWin: the whole caption, no buttons, in whichever bar the about window shows,
    mutter's (its caption compared with mutter's drawing of it in a wide window) or the
    window's own."""
    from kwin import find_template
    reference = s.caption_reference(ABOUT_CAPTION, os.path.join(out_dir, "about-caption-x11.png"))
    s.focus(MAIN_TITLE)
    drive.wait_for(lambda: drive.is_active(s, MAIN), 2.0, "the main window to be active")
    s.key("F9")
    drive.wait_for(lambda: drive.window_visible(s, ABOUT_TITLE), 2.0, "the about window")
    try:
        drive.wait_for(lambda: drive.is_active(s, ABOUT), 1.0, "the about window to be active")
        w, image, box = s.title_bar(ABOUT_TITLE, os.path.join(out_dir, "about-bar-x11.png"))
        own = [b for b in push_buttons(s, ABOUT) if b != "OK"]
        if box is None:
            labels = [n for n in s.find(role="label", name=ABOUT_CAPTION)
                      if "showing" in n["states"]]
            assert labels, "mutter draws no bar and the window no caption %r" % ABOUT_CAPTION
            assert not own, "the about window's own bar shows buttons %r" % own
            return "the window's own bar: caption %r, no buttons" % ABOUT_CAPTION
        assert not own, "the about window shows buttons of its own under mutter's bar"
        mismatch, x = find_template(image, box, reference)
        whole = mismatch <= CAPTION_MISMATCH
        report = "mutter's bar %d px high; caption %s (%.0f %% of %r differs at best)" % (
            box[3] - box[1], "whole" if whole else "cut", 100 * mismatch, ABOUT_CAPTION)
        stray = []
        if x is not None:
            stray = [c for c in ink_columns(image, box)
                     if c < x - STRAY_INK or c > x + reference.size[0] + STRAY_INK]
            if stray:
                report += "; ink beside it in columns %d–%d (a button)" % (stray[0], stray[-1])
        assert whole and not stray, report
        return report
    finally:
        if drive.window_visible(s, ABOUT_TITLE):
            s.focus(ABOUT_TITLE)
            s.key("Return")
            drive.wait_for(lambda: not drive.window_visible(s, ABOUT_TITLE), 1.0, "OK")
        drive.wait_for(lambda: drive.is_active(s, MAIN), 1.0, "the main window to be active")


def check_kana_without_im_module(s, inst):
    """As many GNOME sessions start programs: no QT_IM_MODULE, no QT_QPA_PLATFORM."""
    saved = {k: s.env.pop(k) for k in ("QT_IM_MODULE", "QT_QPA_PLATFORM") if k in s.env}
    try:
        s.program = s.launch([inst.program], wait_window=MAIN_TITLE, env_extra=dict(
            s.x_env, QT_LOGGING_RULES="porumin.workaround.wayland-input-method.debug=true"))
    finally:
        s.env.update(saved)
    drive.wait_for(lambda: drive.is_active(s, MAIN), 2.0, "the main window to be active")
    platform = "Xwayland" if s.window(MAIN_TITLE).x11 else "Wayland"
    for attempt in range(1, 21):
        s.type_romaji("neko")
        t, got = drive.poll(s, drive.ANSWER, lambda x: x != "", 1.0)
        test_input_method.clear_box(s, got)
        if got == "ねこ":
            break
        time.sleep(0.1)
    else:
        raise AssertionError("neko + Return never gave ねこ (last %r)" % got)
    env = program_env(s)
    assert b"QT_IM_MODULE" not in env, "the program was started with QT_IM_MODULE"
    with open(os.path.join(s.tmp, "porumin.log"), encoding="utf-8", errors="replace") as f:
        said = [line for line in f if "wayland-input-method" in line]
    return "on %s, ねこ from attempt %d; %s" % (platform, attempt,
                                              said[-1].strip() if said else "(no log line)")


def with_out(fn):
    """fn(s, the pictures' folder) as a check of the table."""
    def check(s, ctx):
        return fn(s, ctx.shared["gnome_out"])
    return check


def f10(s, ctx):
    return test_keys.check_f10(s)


# GNOME's own checks, after the shared ones on each of its platforms; the program is started
# again for them.  Wayland: mutter draws no title bars, the windows draw their own.  Xwayland:
# mutter draws them from the windows' hints.
WAYLAND, XWAYLAND, BOTH = {"gnome-wayland": {}}, {"gnome-xwayland": {}}, {"gnome": {}}
START = "GNOME: started again for mutter's title bars"
READY = "GNOME: started again, composes with the shell's ibus and Mozc"
UNSET = "GNOME: kana with QT_IM_MODULE and QT_QPA_PLATFORM unset"
TABLE = test_desktops.TABLE
TABLE.add(START, test_desktops.check_start, rows=BOTH)
TABLE.add("GNOME: the main window's own title bar: caption, minimise, close",
          with_out(check_own_main_title_bar), rows=WAYLAND, needs=[START])
TABLE.add("GNOME: dragged by its own title bar, minimised by its button",
          lambda s, ctx: check_minimise_and_move(s), rows=WAYLAND, needs=[START])
TABLE.add("GNOME: the about window's own title bar: whole caption, no buttons",
          with_out(check_own_about_title_bar), rows=WAYLAND, needs=[START])
TABLE.add("GNOME: mutter's title bars follow the windows' hints",
          with_out(check_mutter_title_bars), rows=XWAYLAND, needs=[START])
TABLE.add("GNOME: mutter's title bar of the about window: whole caption, no buttons",
          with_out(check_about_bar_on_x11), rows=XWAYLAND, needs=[START])
TABLE.add("GNOME: F10 after the title bars", f10, rows=BOTH, needs=[START])
TABLE.add(READY, test_desktops.check_ime_ready, rows=BOTH)
TABLE.add("GNOME: kana run with a composition open at time-up scores 90点",
          lambda s, ctx: test_input_method.check_open_composition(s), rows=BOTH, needs=[READY])
TABLE.add("GNOME: F10 after the open composition", f10, rows=BOTH, needs=[READY])
TABLE.add(UNSET, lambda s, ctx: s.set_engine(s.im.kana) or check_kana_without_im_module(
    s, ctx.shared["inst"]), rows=WAYLAND)
TABLE.add("GNOME: F10 after kana without QT_IM_MODULE", f10, rows=WAYLAND, needs=[UNSET])


def main():
    args = TABLE.parse_args()
    entries = TABLE.selected(args.check)
    cases = [c for c in TABLE.cases(args.desktop or ["gnome"]) if c.desktop == "gnome"]
    if args.list:
        print(TABLE.listing(entries, cases))
        return 0
    if not drive.package_version("gnome-shell"):
        drive.skip("gnome-shell is not installed")
    out_dir = os.path.abspath(os.path.join("e2e-pictures", "gnome"))
    os.makedirs(out_dir, exist_ok=True)
    checks = drive.Checks("e2e gnome")
    with drive.Installed(args.build_dir) as inst, GnomeSession(verbose=args.verbose) as s:
        print("gnome-shell %s up in %.2f s, Xwayland on %s" % (
            s.version(), s.timings["gnome-shell"], s.x_display), flush=True)
        shared = {"inst": inst, "out": out_dir, "gnome_out": out_dir}
        for case in cases:
            TABLE.run_case(checks, s, case, entries, shared)
    # Once the shell has gone, the table's after-session checks (nothing left behind).
    for name, fn in TABLE.after if not args.check and cases else []:
        checks.run("[gnome] " + name, lambda: fn(s, desktop.Context(cases[0], {}, shared)))
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
