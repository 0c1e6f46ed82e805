#!/usr/bin/python3
"""The installed program under a real X window manager (openbox) on Xvfb: the
borders and title-bar functions of both windows, the about window beside a
running drill, a click on the main window bringing it back in front, OK, and
the window manager's own minimise and close, all in one session.  The checks
every desktop shares (the keys suite's about window beside a run and its keys,
the about window from behind) run on openbox in test_desktops.py."""
import os
import sys
import time

# The harness (drive, session, sound and the rest) lives in harness/.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
import drive
from drive import ABOUT_TITLE, ANSWER, MAIN_TITLE, QUESTION

from window_manager import WindowManagerSession

# Frame positions on screen (the window with its border and title bar), and client sizes.
MAIN_FRAME_AT = (241, 92)
MAIN_SIZE = (205, 100)
ABOUT_FRAME_AT = (210, 65)
ABOUT_SIZE = (221, 107)

NO_RESIZING = {"MAXIMIZE_HORZ", "MAXIMIZE_VERT", "RESIZE"}
TITLE_BUTTONS = {"MINIMIZE", "MAXIMIZE", "CLOSE"}


def main_window(s):
    return int(s.wait_window(MAIN_TITLE))


def about_window(s):
    return int(s.wait_window(ABOUT_TITLE, timeout=2.0))


def border_report(s, wid):
    hints = s.motif_hints(wid)
    return "Motif hints %s, allowed actions %s" % (
        ", ".join("0x%x" % v for v in hints["raw"]) if hints else "none",
        " ".join(sorted(s.allowed_actions(wid))))


def check_main_border(s, inst):
    s.program = drive.start_program(s, inst)
    main = main_window(s)
    s.wait_active(main)
    hints = s.motif_hints(main)
    assert hints, "the main window sets no Motif hints"
    assert {"MINIMIZE", "CLOSE"} <= hints["functions"], "functions %s" % hints["functions"]
    assert "MAXIMIZE" not in hints["functions"], "functions %s" % hints["functions"]
    assert {"TITLE", "MINIMIZE"} <= hints["decorations"] and \
        "MAXIMIZE" not in hints["decorations"], "decorations %s" % hints["decorations"]
    actions = s.allowed_actions(main)
    assert {"MINIMIZE", "CLOSE", "MOVE"} <= actions, "allowed actions %s" % actions
    assert not actions & NO_RESIZING, "allowed actions %s" % actions
    assert s.window_property(main, "WM_TRANSIENT_FOR") is None
    frame, client = s.frame_geometry(main), s.client_geometry(main)
    assert frame[:2] == MAIN_FRAME_AT, "main frame at %s" % (frame[:2],)
    assert client[2:] == MAIN_SIZE, "main window %s" % (client[2:],)
    return "%s, frame %s under %s" % (border_report(s, main), frame, s.wm_name)


def check_about_beside_run(s):
    s.key("F1")
    t, text = drive.poll(s, QUESTION, lambda x: x == drive.COUNTDOWN[0], 2.5)
    assert t, "no countdown after F1: %r" % text
    s.key("F9")
    about = about_window(s)
    s.wait_active(about)
    stack = s.client_stacking()
    assert stack and stack[-1] == about, "about window not on top: %s" % stack
    frame, client = s.frame_geometry(about), s.client_geometry(about)
    assert frame[:2] == ABOUT_FRAME_AT, "about frame at %s" % (frame[:2],)
    assert client[2:] == ABOUT_SIZE, "about window %s" % (client[2:],)
    assert drive.window_visible(s, MAIN_TITLE)
    # The run goes on behind it: the countdown steps on.
    seen = [text]
    while len(seen) < 3:
        t, text = drive.poll(s, QUESTION, lambda x, last=seen[-1]: x != last, 2.5)
        assert t, "the run stopped behind the about window at %r" % seen[-1]
        seen.append(text)
    assert s.active_window() == about, "the about window lost the focus"
    return "frame %s; question %s" % (frame, " → ".join(seen))


def check_about_border(s):
    about = about_window(s)
    transient = s.window_property(about, "WM_TRANSIENT_FOR")
    assert transient is None, "the about window is transient for 0x%x" % transient[0]
    # Openbox stacks a dialog-type window over the rest of its application, like a transient.
    types = s.window_property(about, "_NET_WM_WINDOW_TYPE")
    assert types == ["_NET_WM_WINDOW_TYPE_NORMAL"], "window type %s" % types
    hints = s.motif_hints(about)
    assert hints and not hints["functions"] & TITLE_BUTTONS, \
        "the about window's functions %s" % (hints and hints["functions"])
    assert "TITLE" in hints["decorations"], "no title bar: %s" % hints["decorations"]
    actions = s.allowed_actions(about)
    assert not actions & NO_RESIZING, "allowed actions %s" % actions
    return border_report(s, about)


def button_point(s, caption, avoid):
    """A point on the main-window button showing caption that the window avoid does not cover."""
    button = s.find_one(role="push button", name=caption)
    x, y, w, h = s.to_screen(button["extents"])
    fx, fy, fw, fh = avoid
    for px, py in ((x + w // 2, y + h - 4), (x + w // 2, y + h // 2), (x + w // 2, y + 4)):
        if not (fx <= px < fx + fw and fy <= py < fy + fh):
            return px, py
    raise AssertionError("the about window covers the whole %s button" % caption)


def check_click_brings_main_back(s):
    main, about = main_window(s), about_window(s)
    assert s.active_window() == about
    before = drive.captions(s)
    x, y = button_point(s, before[2], s.frame_geometry(about))
    s.click_at(x, y)
    s.wait_active(main)
    stack = s.client_stacking()
    assert stack.index(main) > stack.index(about), \
        "main window still beneath the about window: %s" % stack
    drive.wait_for(lambda: drive.captions(s)[2] != before[2], 1.0,
                   "the click at (%d, %d) to step the question count" % (x, y))
    assert drive.captions(s)[2] == "20問", "captions %s" % drive.captions(s)
    drive.wait_for(lambda: "focused" in s.find_one(**ANSWER)["states"], 1.0,
                   "the answer box to take the keyboard")
    assert drive.window_visible(s, ABOUT_TITLE), "the about window went away"
    return "click at (%d, %d): %s → %s, stacking %s" % (
        x, y, before[2], drive.captions(s)[2], " ".join("0x%x" % w for w in stack))


def check_f9_brings_about_back(s):
    about = about_window(s)
    s.key("F9")
    s.wait_active(about)
    assert s.client_stacking()[-1] == about, "stacking %s" % s.client_stacking()
    return "stacking %s" % " ".join("0x%x" % w for w in s.client_stacking())


def check_ok_brings_main_to_front(s):
    main, about = main_window(s), about_window(s)
    # Another program's window over the main window, and the about window above both.
    cover = s.spawn(["xmessage", "-geometry", "300x160+%d+%d" % MAIN_FRAME_AT, "cover"],
                    name="xmessage")
    try:
        other = int(s.wait_window("^xmessage$", proc=cover))
        s.focus(other)
        s.focus(about)
        s.wait_active(about)
        stack = s.client_stacking()
        assert stack.index(main) < stack.index(other) < stack.index(about), "stacking %s" % stack
        s.key("Return")
        drive.wait_for(lambda: not drive.window_visible(s, ABOUT_TITLE), 1.0,
                       "OK to hide the about window")
        s.wait_active(main)
        stack = s.client_stacking()
        assert stack[-1] == main and other in stack, "main window not in front: %s" % stack
        assert s.wm_state(about) in (None, "Withdrawn"), s.wm_state(about)
    finally:
        cover.terminate()
        cover.wait(2)
    drive.wait_for(lambda: "focused" in s.find_one(**ANSWER)["states"], 1.0,
                   "the answer box to take the keyboard")
    return "stacking after OK %s" % " ".join("0x%x" % w for w in stack)


def settled_frame(s, wid, timeout=1.0):
    """The window's frame once it stops moving (or after timeout)."""
    last = s.frame_geometry(wid)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        time.sleep(0.05)
        now = s.frame_geometry(wid)
        if now == last:
            return now
        last = now
    return last


def check_minimised_comes_back(s):
    main = main_window(s)
    s.key("F9")
    about = about_window(s)
    s.wait_active(about)
    s.xdotool("windowminimize", "--sync", str(about))
    drive.wait_for(lambda: s.wm_state(about) == "Iconic", 2.0, "the about window to minimise")
    s.wait_active(main)
    s.key("F9")
    drive.wait_for(lambda: s.wm_state(about) == "Normal", 2.0, "F9 to restore the about window")
    s.wait_active(about)
    assert s.client_stacking()[-1] == about, "stacking %s" % s.client_stacking()
    # Openbox animates the way back from the icon.
    frame = settled_frame(s, about)
    assert frame[:2] == ABOUT_FRAME_AT, "about frame at %s" % (frame[:2],)
    return "minimised, then back with F9 at %s" % (frame[:2],)


def check_window_manager_close(s):
    main, about = main_window(s), about_window(s)
    s.wait_active(about)
    s.key("alt+F4")
    drive.wait_for(lambda: not drive.window_visible(s, ABOUT_TITLE), 2.0,
                   "Alt+F4 to close the about window")
    s.wait_active(main)
    drive.wait_for(lambda: "focused" in s.find_one(**ANSWER)["states"], 1.0,
                   "the answer box to take the keyboard")
    s.key("F9")
    about = about_window(s)
    s.wait_active(about)
    frame = s.frame_geometry(about)
    assert frame[:2] == ABOUT_FRAME_AT, "about frame at %s" % (frame[:2],)
    drive.wait_for(lambda: "focused" in s.find_one(role="push button", name="OK")["states"],
                   1.0, "OK to hold the focus")
    s.key("space")
    drive.wait_for(lambda: not drive.window_visible(s, ABOUT_TITLE), 1.0, "space to press OK")
    s.wait_active(main)
    return "closed by openbox, opened again at %s with OK focused" % (frame[:2],)


def stop_run(s):
    drive.stop_if_running(s)
    drive.wait_for(lambda: drive.captions(s)[0] == "スタート", 1.0, "the run to stop")
    drive.set_captions(s, "F6", "10問", 2)
    drive.set_captions(s, "F5", "1秒", 1)
    return "idle, 1秒 10問"


def main():
    args = drive.parse_args()
    checks = drive.Checks("e2e window manager")
    with drive.Installed(args.build_dir) as inst, \
            WindowManagerSession(verbose=args.verbose) as s:
        checks.run("main window under openbox: minimise and close, no maximise",
                   check_main_border, s, inst)
        up = [check_main_border]
        checks.run("F9 beside a running drill: about window on top, active, at its place",
                   check_about_beside_run, s, needs=up)
        beside = [check_about_beside_run]
        checks.run("about window: a window of its own, title bar without buttons, fixed size",
                   check_about_border, s, needs=beside)
        checks.run("a click on a main-window button brings it in front, active, and works at once",
                   check_click_brings_main_back, s, needs=beside)
        checks.run("F9 brings the about window in front again", check_f9_brings_about_back, s,
                   needs=beside)
        checks.run("OK brings the main window in front of other windows and hides the about window",
                   check_ok_brings_main_to_front, s, needs=beside)
        checks.run("F9 brings back an about window the window manager minimised",
                   check_minimised_comes_back, s, needs=up)
        checks.run("Alt+F4 hides the about window; F9 opens it again with OK focused",
                   check_window_manager_close, s, needs=up)
        checks.run("the run stopped, settings back", stop_run, s, needs=up)
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
