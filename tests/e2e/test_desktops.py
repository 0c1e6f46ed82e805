#!/usr/bin/python3
"""The installed program on each desktop of the harness (desktop.py's table of
checks × desktops × platforms), each desktop in one session: the window as
the desktop sees it, the function keys, a run typed to its score, the about
window beside a running drill, in front and from behind, kana and kanji runs,
and, where the desktop can tell, the title bars it draws: the main window with
minimise and close and no maximise, the about window with its whole caption
and no buttons.

    tests/e2e/test_desktops.py --build-dir build/ci --list
    tests/e2e/test_desktops.py --build-dir build/ci --desktop kwin-wayland --check "F10"

On KWin, the buttons are read from what it grants the window (its scripting
API): Breeze shows minimise and maximise only when the window may do them,
and always shows close (greyed when the window may not close).  Whether the
caption shows whole is read from a screenshot: KWin's drawing of the caption
in a window wide enough for it must appear in the window's title bar.  Where
KWin draws no title bar, the window's own caption strip must read the whole
caption, hold no buttons, and move the window when dragged."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
import desktop
import drive
import test_input_method
import test_keys
from drive import ABOUT, ABOUT_TITLE, MAIN, MAIN_TITLE
from kwin import find_template
from PIL import Image

MAIN_CAPTION = "ポルミン"
ABOUT_CAPTION = "ポルミン - バージョン情報"
# Share of the caption's ink allowed to differ where it is found in a title bar (anti-aliasing
# at another sub-pixel offset: up to 7 % seen); an elided caption differs by 65 % or more.
CAPTION_MISMATCH = 0.25


def ascii_keys(fn):
    """fn(s) with the input method typing plain ASCII."""
    def check(s, ctx):
        if s.im is not None:
            s.set_engine(s.im.ascii)
        return fn(s)
    return check


def plain(fn):
    def check(s, ctx):
        return fn(s)
    return check


def check_references(s, ctx):
    refs = ctx.shared.setdefault("refs", {})
    if refs:
        return "drawn before"
    for caption in (MAIN_CAPTION, ABOUT_CAPTION):
        name = "reference-%d" % len(refs)
        refs[caption] = s.caption_reference(caption, os.path.join(ctx.shared["out"],
                                                                   name + ".png"))
    return "; ".join("%r drawn %d×%d px" % (c, *t.size) for c, t in refs.items())


def check_start(s, ctx):
    platform = ctx.case.platform
    s.program = drive.start_program(s, ctx.shared["inst"])
    w = s.window(MAIN_TITLE)
    assert w.pid in (0, s.program.pid), "the window belongs to pid %s" % w.pid
    assert (w.x11 is not None) == (platform == "xcb"), "an X11 window: %s" % w.x11
    if platform == "wayland":
        with open("/proc/%d/environ" % s.program.pid, "rb") as f:
            env = dict(v.split(b"=", 1) for v in f.read().split(b"\0") if b"=" in v)
        assert b"DISPLAY" not in env, "the program could reach an X server"
    x, y, width, height = w.client
    # Where the desktop draws no title bar (mutter on Wayland), the window draws its own above
    # its 205×100.
    own_bar = [n["extents"][3] for n in s.find(role="filler", name="タイトルバー")
               if "showing" in n["states"]]
    if own_bar and not w.decorated:
        height -= own_bar[0]
    assert (width, height) == (205, 100), "the window is %d×%d" % (width, height)
    drive.wait_for(lambda: s.window(MAIN_TITLE).active, 2.0, "the desktop to activate the window")
    drive.wait_for(lambda: drive.is_active(s, MAIN), 1.0, "the main window to be active")
    got = drive.captions(s)
    assert got == test_keys.INITIAL, "captions %r" % got
    return "%s window, %d×%d at (%d, %d), active" % (
        "X11" if w.x11 is not None else "Wayland", width, height, x, y)


def x11_report(s, w):
    if w.x11 is None or not hasattr(s, "x_property"):
        return ""
    from window_manager import MWM_DECORATIONS, MWM_FUNCTIONS, _mwm_names
    raw = s.x_property(w.x11, "_MOTIF_WM_HINTS")
    actions = s.x_property(w.x11, "_NET_WM_ALLOWED_ACTIONS") or []
    hints = "none"
    if raw:
        flags, functions, decorations = (raw + [0, 0, 0])[:3]
        hints = "functions %s, decorations %s" % (
            " ".join(sorted(_mwm_names(flags & 1, functions, MWM_FUNCTIONS))),
            " ".join(sorted(_mwm_names(flags & 2, decorations, MWM_DECORATIONS))))
    return "; X11: Motif hints %s; the desktop allows %s" % (
        hints, " ".join(sorted(a.replace("_NET_WM_ACTION_", "") for a in actions)))


def caption_in_title_bar(s, title, caption, refs, path):
    """(share of the caption's pixels that differ, where it is best found) in the
    desktop's title bar of the window, taken while it is active."""
    drive.wait_for(lambda: s.window(title).active, 2.0, "the window to be active")
    w, image, box = s.title_bar(title, path)
    return find_template(image, box, refs[caption])


def check_main_title_bar(s, ctx):
    w = s.window(MAIN_TITLE)
    buttons = w.buttons
    report = "the desktop draws %s" % (", ".join(buttons) or "no title bar") + x11_report(s, w)
    assert w.decorated, "the desktop draws no title bar for the main window: " + report
    assert buttons == ctx.row["buttons"], "the main window's title bar shows %s, want %s" % (
        ", ".join(buttons), ", ".join(ctx.row["buttons"]))
    mismatch, _ = caption_in_title_bar(s, MAIN_TITLE, MAIN_CAPTION, ctx.shared["refs"],
                                        os.path.join(ctx.shared["out"],
                                                     "main-%s.png" % ctx.case.name))
    assert mismatch <= CAPTION_MISMATCH, "the caption %r is not whole in the title bar " \
        "(%.0f %% of it differs)" % (MAIN_CAPTION, 100 * mismatch)
    return "%s; caption %r whole (%.0f %% differs)" % (report, MAIN_CAPTION, 100 * mismatch)


def open_about(s):
    s.key("F9")
    drive.wait_for(lambda: drive.window_visible(s, ABOUT_TITLE), 2.0, "the about window")
    drive.wait_for(lambda: drive.is_active(s, ABOUT), 2.0, "the about window to be active")


def close_about(s):
    if drive.window_visible(s, ABOUT_TITLE):
        s.focus(ABOUT_TITLE)
        s.key("Return")
        drive.wait_for(lambda: not drive.window_visible(s, ABOUT_TITLE), 1.0, "OK")
    drive.wait_for(lambda: drive.is_active(s, MAIN), 1.0, "the main window to be active")


def inked_columns(strip, threshold=25):
    """The columns of a caption strip with text in them: pixels far from their
    column's commonest grey (a strip may shade from one side to the other)."""
    grey = strip.convert("L")
    width, height = grey.size
    pixels = grey.load()
    inked = []
    for c in range(width):
        column = [pixels[c, r] for r in range(height)]
        background = max(set(column), key=column.count)
        if any(abs(v - background) > threshold for v in column):
            inked.append(c)
    return inked


def own_caption(s, about):
    """The caption the about window draws itself when KWin draws none: a label
    that reads it, inside the window."""
    inside = s.find_one(**ABOUT)["path"]

    def in_about(node):
        return node["path"][:len(inside)] == inside and "showing" in node["states"]
    labels = [n for n in s.find(role="label", name=ABOUT_CAPTION) if in_about(n)]
    assert labels, "KWin draws no title bar and the window shows no caption %r" % ABOUT_CAPTION
    x, y, width, height = labels[0]["extents"]
    ax, ay, aw, ah = about.client
    if s.platform == "xcb":   # extents are on the screen there, window-relative on Wayland
        x, y = x - ax, y - ay
    assert 0 <= x and x + width <= aw and 0 <= y and y + height <= ah, \
        "the caption label at %s runs outside the %d×%d window" % (labels[0]["extents"], aw, ah)
    # A caption too long for its label is cut off at the label's right edge (the
    # caption starts at the left), leaving ink in its last column.
    image = Image.open(s.screenshot(os.path.join(s.tmp, "own-caption.png")))
    inked = inked_columns(image.crop((ax + x, ay + y, ax + x + width, ay + y + height)))
    assert inked, "the caption label shows nothing"
    assert inked[-1] < width - 1, \
        "the caption's ink reaches the label's right edge (columns %d–%d of %d): cut off" % (
            inked[0], inked[-1], width)
    others = [n["name"] for n in s.find(role="push button", app="porumin")
              if in_about(n) and n["name"] != "OK"]
    assert not others, "the about window shows buttons %s" % others
    return "the window's own caption %r, label %d×%d at (%d, %d), ink in columns %d–%d" % (
        ABOUT_CAPTION, width, height, x, y, inked[0], inked[-1])


def check_about_title_bar(s, ctx):
    open_about(s)
    try:
        about = s.window(ABOUT_TITLE)
        buttons = about.buttons
        report = "the desktop draws %s" % (", ".join(buttons) or "no title bar") + \
            x11_report(s, about)
        if not about.decorated:
            return "%s; %s" % (report, own_caption(s, about))
        mismatch, _ = caption_in_title_bar(s, ABOUT_TITLE, ABOUT_CAPTION, ctx.shared["refs"],
                                            os.path.join(ctx.shared["out"],
                                                         "about-%s.png" % ctx.case.name))
        whole = mismatch <= CAPTION_MISMATCH
        report += "; caption %s (%.0f %% of %r differs at best)" % (
            "whole" if whole else "elided", 100 * mismatch, ABOUT_CAPTION)
        assert not buttons and whole, report
        return report
    finally:
        close_about(s)


DRAG = (40, 30)


def check_about_dragged(s, ctx):
    """A press on the about window's caption and a drag move the window with the
    pointer, whoever draws the caption (KWin, or the window where KWin draws none)."""
    open_about(s)
    try:
        before = s.window(ABOUT_TITLE)
        fx, fy, fw, fh = before.frame
        cx, cy, cw, ch = before.client
        # The middle of KWin's title bar, or of the window's own caption strip: clear of
        # the window icon and buttons either way.
        x, y = fx + 80, (fy + cy) // 2 if cy > fy else cy + 9
        s.drag(x, y, x + DRAG[0], y + DRAG[1])
        after = s.window(ABOUT_TITLE)
        moved = (after.frame[0] - fx, after.frame[1] - fy)
        assert moved == DRAG, "the drag moved the window by %s, not %s" % (moved, DRAG)
        assert after.active, "the about window lost the focus"
        drive.wait_for(lambda: drive.is_active(s, ABOUT), 1.0, "the about window to be active")
    finally:
        close_about(s)
    return "pressed at (%d, %d), dragged by %s: the window followed, still active" % (
        x, y, DRAG)


def check_about_from_behind(s, ctx):
    open_about(s)
    try:
        # The user activates the main window (a click, or its task bar entry): the
        # desktop raises it over the about window, which stays open behind it.
        s.focus(MAIN_TITLE)
        drive.wait_for(lambda: drive.is_active(s, MAIN), 1.0, "the main window to be active")
        main, about = s.window(MAIN_TITLE), s.window(ABOUT_TITLE)
        assert about and not about.minimized, "the about window went away"
        assert main.stacking > about.stacking, "main window not on top: %s" % s.stacking()
        s.key("F9")
        drive.wait_for(lambda: s.active_title() == ABOUT_CAPTION, 2.0,
                       "F9 to bring the open about window to the front (the desktop "
                       "activates %r)" % s.active_title())
        drive.wait_for(lambda: drive.is_active(s, ABOUT), 1.0, "the about window to be active")
        main, about = s.window(MAIN_TITLE), s.window(ABOUT_TITLE)
        assert about.stacking > main.stacking, "about window not on top: %s" % s.stacking()
        titles = [w.title for w in s.windows()]
        assert titles.count(ABOUT_CAPTION) == 1, "windows %r" % titles
    finally:
        close_about(s)
    return "activated behind the main window, F9 brought it to the front, on top"


def check_ime_ready(s, ctx):
    s.set_engine(s.im.kana)
    return test_input_method.check_ime_ready(s, ctx.shared["inst"])


def check_ime_through_compositor(s, ctx):
    """Started as Plasma starts programs when the user sets no QT_IM_MODULE: Qt then
    reaches fcitx5 through KWin (the Wayland text-input protocol and KWin's input
    method protocol) rather than over D-Bus."""
    s.set_engine(s.im.kana)
    saved = s.env.pop("QT_IM_MODULE")
    try:
        detail = test_input_method.check_ime_ready(s, ctx.shared["inst"])
    finally:
        s.env["QT_IM_MODULE"] = saved
    with open("/proc/%d/environ" % s.program.pid, "rb") as f:
        assert b"\0QT_IM_MODULE=" not in b"\0" + f.read(), "the program got QT_IM_MODULE"
    # Qt's fcitx plugin (the D-Bus way) must not be what composes here.
    with open("/proc/%d/maps" % s.program.pid) as f:
        plugins = sorted({line.split("/")[-1].strip() for line in f
                          if "platforminputcontexts" in line
                          and ("fcitx" in line or "ibus" in line)})
    assert not plugins, "the program loaded input context plugins %s" % plugins
    return detail + ", with QT_IM_MODULE unset and neither Qt's fcitx nor ibus plugin loaded"


# The input method checks run where the desktop changes how keys reach Mozc: on Wayland, and
# where the desktop starts the input method itself; under an X window manager they would repeat
# e2e_input_method's.
IME = {"kwin": {}, "sway": {}, "gnome": {}}
# Every desktop that raises the window it activates (without a window manager nothing does).
RAISING = {name: {} for name in desktop.DESKTOPS if name != "xvfb"}
# What each desktop's session starts besides the desktop.
SESSION_OPTIONS = {"sway": {"ime": True}}
TABLE = desktop.Table("e2e desktops")
TABLE.add("the desktop's title bar draws both captions, given room", check_references,
          rows={"kwin": {}})
TABLE.add("the window as the desktop sees it, its captions", check_start)
TABLE.add("F5 F6 F7 F8 step the selectors, modifiers ignored", plain(test_keys.check_selectors),
          needs=["the window as the desktop sees it, its captions"])
TABLE.add("F1 run typed from keys at 1 s per item scores 100点",
          ascii_keys(test_keys.check_perfect_run),
          needs=["the window as the desktop sees it, its captions"])
TABLE.add("main window title bar: minimise and close, no maximise, caption whole",
          check_main_title_bar, rows={"kwin": {"buttons": ["minimise", "close"]}},
          needs=["the window as the desktop sees it, its captions",
                 "the desktop's title bar draws both captions, given room"])
TABLE.add("about window title bar: whole caption, no buttons", check_about_title_bar,
          rows={"kwin": {}}, needs=["the window as the desktop sees it, its captions",
                                    "the desktop's title bar draws both captions, given room"])
TABLE.add("about window dragged by its caption follows the pointer", check_about_dragged,
          rows={"kwin": {}}, needs=["the window as the desktop sees it, its captions"])
TABLE.add("F9 about window beside a running drill, Return presses OK",
          ascii_keys(test_keys.check_about_beside_run),
          needs=["the window as the desktop sees it, its captions"])
TABLE.add("about window: o, space, keypad Enter press OK", plain(test_keys.check_about_keys),
          needs=["the window as the desktop sees it, its captions"])
TABLE.add("F9 brings the open about window from behind the main window",
          check_about_from_behind, rows=RAISING, needs=["the window as the desktop sees it, its captions"])
TABLE.add("F10 ends the program at once", plain(test_keys.check_f10),
          needs=["the window as the desktop sees it, its captions"])
TABLE.add("started again, composes with Mozc", check_ime_ready, rows=IME)
TABLE.add("kana run typed as romaji scores 100点", plain(test_input_method.check_kana_run),
          rows=IME, needs=["started again, composes with Mozc"])
TABLE.add("kanji run converted with space scores 100点", plain(test_input_method.check_kanji_run),
          rows=IME, needs=["started again, composes with Mozc"])
TABLE.add("F10 after the kanji run", plain(test_keys.check_f10), rows=IME,
          needs=["started again, composes with Mozc"])
# Plasma on Wayland leaves QT_IM_MODULE unset when fcitx5 is KWin's virtual keyboard.
TABLE.add("without QT_IM_MODULE: composes with Mozc through the compositor's text input",
          check_ime_through_compositor, rows={"kwin-wayland": {}})
TABLE.add("without QT_IM_MODULE: kana run typed as romaji scores 100点",
          plain(test_input_method.check_kana_run), rows={"kwin-wayland": {}},
          needs=["without QT_IM_MODULE: composes with Mozc through the compositor's text input"])
TABLE.add("F10 after the kana run", plain(test_keys.check_f10), rows={"kwin-wayland": {}},
          needs=["without QT_IM_MODULE: composes with Mozc through the compositor's text input"])


def check_left_nothing(s, ctx):
    """Once the session has ended: none of its processes, its folder (HOME, the
    runtime folder with the Wayland and bus sockets) and the X servers' sockets and
    locks are gone.  A display's lock counts when its server was the session's (it
    carried the marker) or is gone; another run may hold the number by now."""
    from session import _pids_with_marker, _proc_alive, _session_token
    numbers = {d.lstrip(":") for d in (getattr(s, "x_display", None),
                                        getattr(s, "host_display", None), s.display) if d}

    def lock_ours(number):
        try:
            with open("/tmp/.X%s-lock" % number) as f:
                pid = int(f.read().strip())
        except (OSError, ValueError):
            return False
        return not _proc_alive(pid) or _session_token(pid) == s.token

    def left():
        found = [s.tmp] if os.path.exists(s.tmp) else []
        for number in sorted(numbers):
            if lock_ours(number):
                found += ["/tmp/.X%s-lock" % number]
                if os.path.exists("/tmp/.X11-unix/X" + number):
                    found += ["/tmp/.X11-unix/X" + number]
        return found + ["process %d" % pid for pid in _pids_with_marker(s.token)]
    # An X server takes its socket and lock away as it ends, which may be a moment after
    # the session has seen it go.
    deadline = time.monotonic() + 5
    while left() and time.monotonic() < deadline:
        time.sleep(0.1)
    assert not left(), "left behind: %s" % ", ".join(left())
    return "no process, folder, X socket or lock left (displays %s)" % (
        ", ".join(":" + n for n in sorted(numbers)) or "none")


TABLE.add_after("the session left no process, folder, X socket or lock behind",
                check_left_nothing)


def main():
    args = TABLE.parse_args()
    out_dir = os.path.abspath(os.path.join("e2e-pictures", "desktops"))
    os.makedirs(out_dir, exist_ok=True)
    if args.list:
        return TABLE.main(args, None)
    with drive.Installed(args.build_dir) as inst:
        def session(name):
            return desktop.session_class(name)(verbose=args.verbose,
                                               **SESSION_OPTIONS.get(name, {}))

        def setup(s, shared):
            shared.update(inst=inst, out=out_dir)
        return TABLE.main(args, session, setup)


if __name__ == "__main__":
    sys.exit(main())
